#!/usr/bin/env bash
# Prints the cost of get_tool_statuses next to a plain spawn loop (release build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/setup"
cmake --preset release >/dev/null
cmake --build build-release --target bench-tool-statuses >/dev/null
exec build-release/bin/bench-tool-statuses "${1:-200}"
