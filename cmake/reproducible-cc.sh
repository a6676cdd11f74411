#!/usr/bin/env bash
# Compiler and linker launcher for the DLL: runs the command with the
# checkout's absolute path made relative to the build folder, and without the
# environment's search paths, so that nothing of this checkout's place or of
# this machine reaches the debug records. lld makes the PDB's GUID a hash of
# the PDB's content, and the DLL carries that GUID: one absolute path would
# make the DLL differ from one checkout to the next.
#   reproducible-cc.sh SOURCE_DIR COMMAND [ARGS...]
set -euo pipefail
source_dir=$1
shift
relative=$(realpath --relative-to="$PWD" "$source_dir")
command=()
for arg in "$@"; do
    if [ "$arg" = "$source_dir" ]; then
        command+=("$relative")
    else
        command+=("${arg//"$source_dir/"/"$relative/"}")
    fi
done
exec env -u SOURCE_DATE_EPOCH -u LIBRARY_PATH -u CPATH -u C_INCLUDE_PATH -u CPLUS_INCLUDE_PATH "${command[@]}"
