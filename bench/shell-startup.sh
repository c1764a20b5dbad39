#!/usr/bin/env bash
# Prints the app's start-up time and memory next to a bare WebKitGTK window
# (release builds, under Xvfb in a private D-Bus session), and the size of the
# stripped app. ROUNDS defaults to 10.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/setup"
cmake --preset release >/dev/null
cmake --build build-release --target velmar-toolbox bench-velmar-toolbox bench-webview-baseline >/dev/null
stripped=$(mktemp)
trap 'rm -f "$stripped"' EXIT
strip -o "$stripped" build-release/bin/velmar-toolbox
echo "stripped velmar-toolbox: $(stat -c %s "$stripped") bytes"
VELMAR_BENCH_APP=$root/build-release/bin/bench-velmar-toolbox \
VELMAR_BENCH_BASELINE=$root/build-release/bin/bench-webview-baseline \
  "$root/tests/app/run-in-display" python3 "$root/bench/shell-startup.py" "${1:-10}"
