#!/usr/bin/env bash
# Builds the TOML benchmark in the release configuration and runs it: our
# parse + print against toml++'s parse of the same input, for a generated
# 4 MiB document and a 1 KiB configuration. Prints figures only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/setup"
cmake --preset release >/dev/null
cmake --build build-release --target toml_bench >/dev/null
exec build-release/bin/toml_bench "$@"
