#!/bin/sh
# Prints the vault's timings against a private gnome-keyring and without any
# Secret Service. Run by hand after building (not part of the tests):
#   tests/vault/bench.sh [BUILD_DIR] [ROUNDS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
rounds=${2:-50}
cmake --build "$build" --target vault_bench >/dev/null
echo "== private gnome-keyring"
"$here/run-with-keyring.sh" "$build/bin/vault_bench" "$rounds" 2>/dev/null
echo "== a bus without a Secret Service"
"$here/run-with-keyring.sh" --without-keyring "$build/bin/vault_bench" "$rounds" 2>/dev/null
echo "== no session bus"
"$here/run-with-keyring.sh" --without-bus "$build/bin/vault_bench" "$rounds" 2>/dev/null
