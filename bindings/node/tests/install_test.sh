#!/usr/bin/env bash
# The npm package as a user installs it: docs/node.md's install command in a
# new project, from the release's tarball, with winston and pino beside it
# (from the cache DEPS_DIR's npm ci filled). Installed, it holds both DLLs of
# PACKAGE_DIR byte for byte and depends on koffi alone; require and import
# give the same module; TypeScript checks a typed sample against its
# declarations, and refuses a wrong call; the winston and pino samples run
# off Windows with one warning each, and exit 0.
#   install_test.sh DIST_DIR DEPS_DIR PACKAGE_DIR
set -euo pipefail
if [ $# -ne 3 ]; then
    echo "usage: install_test.sh DIST_DIR DEPS_DIR PACKAGE_DIR" >&2
    exit 2
fi
dist=$(realpath -e -- "$1")
deps=$(realpath -e -- "$2")
package=$(realpath -e -- "$3")
root=$(cd -- "$(dirname -- "$0")/../../.." && pwd)
version=1.0.0
tarball=mervakloglib-$version.tgz
work=$(mktemp -d "${TMPDIR:-/tmp}/mervak-npm.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
# npm's settings for every command below: the run's cache, no network where
# the cache has the package, nothing else asked of the registry. The tests'
# hook stays out: this is the package as shipped.
export npm_config_cache=$deps/cache npm_config_prefer_offline=true npm_config_audit=false npm_config_fund=false \
    npm_config_update_notifier=false npm_config_loglevel=error
unset NODE_OPTIONS NODE_PATH

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

project=$work/app
mkdir -p "$project"
cp -- "$dist/$tarball" "$project/"
command=$(python3 "$root/tests/docs/doc_blocks.py" extract "$root/docs/node.md" npm-install)
if [ "$command" != "npm install ./$tarball winston pino" ]; then
    fail "the page's install command is: $command"
    exit 1
fi
(cd "$project" && npm init -y >/dev/null && bash -euo pipefail -c "$command") >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "the page's install command failed"; exit 1; }
echo "docs/node.md: $command: installed"

installed=$project/node_modules/mervakloglib
for arch in x64 arm64; do
    cmp -s "$installed/$arch/MervakLogLib.dll" "$package/$arch/bin/MervakLogLib.dll" ||
        fail "the installed $arch/MervakLogLib.dll is not the package's $arch DLL"
done
dependencies=$(node -p 'JSON.stringify(require(process.argv[1]).dependencies)' "$installed/package.json")
[ "$dependencies" = '{"koffi":"3.5.1"}' ] || fail "the package depends on: $dependencies"
(cd "$project" && npm ls koffi winston pino >/dev/null) || fail "npm ls finds a missing or invalid dependency"

why='mervakloglib runs only on 64-bit Windows (x64 and ARM64), and this process runs on linux'
# Checks that print nothing when they pass.
cat >"$project/check.cjs" <<'JS'
const assert = require('node:assert/strict');
const mervak = require('mervakloglib');
assert.deepEqual(Object.keys(mervak).sort(), ['LogType', 'isEnabled', 'setDllPath', 'write']);
assert.equal(mervak.LogType.Debug, 4);
assert.equal(mervak.isEnabled(mervak.LogType.Always), false);
assert.throws(() => mervak.write('x'), { message: process.argv[2] });
assert.equal(typeof require('mervakloglib/winston').MervakTransport, 'function');
assert.equal(typeof require('mervakloglib/pino'), 'function');
assert.throws(() => require('mervakloglib/lib/native.js'), { code: 'ERR_PACKAGE_PATH_NOT_EXPORTED' });
JS
cat >"$project/check.mjs" <<'JS'
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import mervak, { LogType, isEnabled, setDllPath, write } from 'mervakloglib';
import { MervakTransport } from 'mervakloglib/winston';
import pinoTransport from 'mervakloglib/pino';
const require = createRequire(import.meta.url);
// One module for both: one DLL, one registration.
assert.equal(write, require('mervakloglib').write);
assert.equal(mervak, require('mervakloglib'));
assert.equal(MervakTransport, require('mervakloglib/winston').MervakTransport);
assert.equal(pinoTransport, require('mervakloglib/pino'));
assert.equal(typeof isEnabled, 'function');
assert.equal(typeof setDllPath, 'function');
assert.equal(LogType.Info, 3);
JS
(cd "$project" && node check.cjs "$why") >"$work/cjs.log" 2>&1 || { cat "$work/cjs.log"; fail "require('mervakloglib') as installed"; }
(cd "$project" && node check.mjs) >"$work/esm.log" 2>&1 || { cat "$work/esm.log"; fail "import from 'mervakloglib' as installed"; }
[ "$failures" -ne 0 ] || echo "require and import: the same module; write says why it cannot load here"

# TypeScript, strict, as a Node16 project reads the declarations.
(cd "$project" && npm install --no-save typescript@5.9.3 @types/node@20.19.43 >/dev/null 2>&1) ||
    fail "TypeScript did not install from the cache"
cp -- "$root/samples/node/typed.ts" "$project/"
printf '%s\n' '{"compilerOptions": {"strict": true, "module": "node16", "moduleResolution": "node16", "noEmit": true,' \
    '"types": ["node"]}, "files": ["typed.ts"]}' >"$project/tsconfig.json"
if ! (cd "$project" && node_modules/.bin/tsc -p .) >"$work/tsc.log" 2>&1; then
    cat "$work/tsc.log"
    fail "tsc --strict refused samples/node/typed.ts"
fi
echo "write('x', '3');" >>"$project/typed.ts"
if (cd "$project" && node_modules/.bin/tsc -p .) >"$work/tsc-wrong.log" 2>&1 || ! grep -q "error TS2345" "$work/tsc-wrong.log"; then
    cat "$work/tsc-wrong.log"
    fail "tsc did not refuse a string log type"
fi
[ "$failures" -ne 0 ] || echo "tsc --strict: samples/node/typed.ts checks; a string log type is refused"

# The transports' samples off Windows: one warning, and the program goes on.
for sample in winston.js pino.js; do
    cp -- "$root/samples/node/$sample" "$project/$sample"
    status=0
    (cd "$project" && node "$sample") >"$work/$sample.out" 2>"$work/$sample.err" || status=$?
    warnings=$(grep -c "Warning: $why: its records are not written" "$work/$sample.err" || true)
    # Beside it, at most Node's hint of --trace-warnings.
    others=$(grep -v -e "Warning: $why: its records are not written" -e '^(Use `node --trace-warnings' \
        "$work/$sample.err" | grep -c . || true)
    if [ "$status" -ne 0 ] || [ "$warnings" -ne 1 ] || [ "$others" -ne 0 ]; then
        cat "$work/$sample.err"
        fail "$sample on the installed package exited $status with $warnings warning(s)"
    else
        echo "$sample on the installed package: one warning, exit 0"
    fi
done

if [ "$failures" -ne 0 ]; then
    echo "install_test: $failures failure(s)"
    exit 1
fi
echo "install_test: the tarball installs as docs/node.md says, for require, import and TypeScript"
