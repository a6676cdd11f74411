#!/usr/bin/env bash
# Installs the Node package's locked dependencies (koffi; winston, pino,
# TypeScript and Node's types for the tests) from the registry, once per
# test run, into DEPS_DIR/node_modules, with npm's cache in DEPS_DIR/cache
# for the install test to reuse; then links the package's own source there
# as mervakloglib, so that the tests and samples require it by its name.
#   npm_ci.sh DEPS_DIR
set -euo pipefail
deps=${1:?usage: npm_ci.sh DEPS_DIR}
here=$(cd -- "$(dirname -- "$0")" && pwd)
mkdir -p -- "$deps"
cp -- "$here/../package.json" "$here/../package-lock.json" "$deps/"
cd -- "$deps"
npm ci --no-audit --no-fund --prefer-offline --cache "$deps/cache" --loglevel=error
ln -sfn -- "$(cd -- "$here/.." && pwd)" node_modules/mervakloglib
npm ls --depth=0 --cache "$deps/cache"
