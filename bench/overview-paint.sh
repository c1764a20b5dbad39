#!/usr/bin/env bash
# Prints how soon the overview paints its tool list with versions, with five
# fake tools whose --version takes 600 ms each: launch -> list painted on the
# first start (nothing remembered) and on the second (versions remembered),
# refresh -> list painted, and get_tool_statuses and
# get_remembered_tool_statuses on their own (through velmar-console). The
# demo build (build-demo/) signed in to the demo gateway, under Xvfb in a
# private D-Bus session with a keyring. ROUNDS defaults to 5.
#
#   bench/overview-paint.sh [ROUNDS]
#
# The demo gateway's port (CMakePresets.json) must be free. See
# overview-paint.py for what each figure is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
rounds=${1:-5}
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "usage: bench/overview-paint.sh [ROUNDS]" >&2; exit 2; }

# shellcheck source=bench/demo-build.sh
. "$root/bench/demo-build.sh"
demo_build overview-paint bench-velmar-toolbox velmar-console

# The gateway runs inside the display's session and is stopped with it.
VELMAR_BENCH_APP=$demo/bin/bench-velmar-toolbox \
VELMAR_BENCH_CONSOLE=$demo/bin/velmar-console \
VELMAR_BENCH_ORIGIN=$origin \
VELMAR_BENCH_CA_FILE=$ca_file \
  "$root/tests/app/run-in-display" --keyring \
  "$root/tools/demo-gateway/with-gateway" --port "$port" --ca-out "$ca_file" --tls-dir "$demo/demo-gateway-tls" \
  -- python3 "$root/bench/overview-paint.py" "$rounds"
