#!/usr/bin/env bash
# Builds the TOML benchmark in a release configuration (build-bench/) and runs
# it: our parse + print against toml++'s parse of the same input, for a
# generated 4 MiB document and a 1 KiB configuration. Prints figures only; it
# asserts nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
cmake -S "$root/bench" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target toml_bench >/dev/null
"$build/toml_bench"
