#!/usr/bin/env bash
# Prints the app's start-up time and memory, per process, next to bare
# WebKitGTK windows (the one-paragraph page, the same with the sandbox, the
# built interface with a stand-in bridge), and the size of the stripped app.
# Release builds, under Xvfb in a private D-Bus session with a keyring (an
# empty one: the app starts signed out). ROUNDS defaults to 10.
#
#   bench/shell-startup.sh [--costs] [ROUNDS]
#
# --costs prices the parts of the app's start one by one instead (see
# shell-startup.py).
#
# VELMAR_BENCH_COMPARE adds programs to the table, one "LABEL=COMMAND [ARG...]"
# a line (see shell-startup.py).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
VELMAR_PRESET=release "$root/scripts/build" velmar-toolbox bench-velmar-toolbox bench-webview-baseline \
  bench-webview-interface >/dev/null
stripped=$(mktemp)
trap 'rm -f "$stripped"' EXIT
strip -o "$stripped" build-release/bin/velmar-toolbox
echo "stripped velmar-toolbox: $(stat -c %s "$stripped") bytes"
VELMAR_BENCH_APP=$root/build-release/bin/bench-velmar-toolbox \
VELMAR_BENCH_BASELINE=$root/build-release/bin/bench-webview-baseline \
VELMAR_BENCH_INTERFACE=$root/build-release/bin/bench-webview-interface \
  "$root/tests/app/run-in-display" --keyring python3 "$root/bench/shell-startup.py" "$@"
