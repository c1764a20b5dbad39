#!/usr/bin/env bash
# Prints what the app costs with its window closed and the account in the
# tray: the total PSS of its processes with the window open and closed, the
# processor time and wake-ups of its threads between two refreshes, and how
# soon the overview is painted when the window is shown again, beside the
# cold start's page ready. The demo build (build-demo/) signed in to the demo
# gateway with the tray mode on, under Xvfb in a private D-Bus session with
# a keyring. ROUNDS defaults to 3, IDLE_SECONDS (the idle window of each
# round) to 60.
#
#   bench/tray-idle.sh [ROUNDS [IDLE_SECONDS]]
#
# The demo gateway's port (CMakePresets.json) must be free. See tray-idle.py
# for what each figure is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
rounds=${1:-3}
idle=${2:-60}
[[ $rounds =~ ^[1-9][0-9]*$ && $idle =~ ^[1-9][0-9]*$ ]] || {
  echo "usage: bench/tray-idle.sh [ROUNDS [IDLE_SECONDS]]" >&2
  exit 2
}

# shellcheck source=bench/demo-build.sh
. "$root/bench/demo-build.sh"
demo_build tray-idle bench-velmar-toolbox velmar-console x-close-window

# The gateway runs inside the display's session and is stopped with it. The
# test harness's readers (the window, the tray) find the app through
# VELMAR_APP and close its window with VELMAR_X_CLOSE.
VELMAR_BENCH_APP=$demo/bin/bench-velmar-toolbox \
VELMAR_BENCH_CONSOLE=$demo/bin/velmar-console \
VELMAR_BENCH_ORIGIN=$origin \
VELMAR_BENCH_CA_FILE=$ca_file \
VELMAR_APP=$demo/bin/bench-velmar-toolbox \
VELMAR_X_CLOSE=$demo/bin/x-close-window \
  "$root/tests/app/run-in-display" --keyring \
  "$root/tools/demo-gateway/with-gateway" --port "$port" --ca-out "$ca_file" --tls-dir "$demo/demo-gateway-tls" \
  -- python3 "$root/bench/tray-idle.py" "$rounds" "$idle"
