# shellcheck shell=bash
# Sourced by the benchmarks that measure the demo build against the demo
# gateway (overview-paint.sh, tray-idle.sh), from the repository's root:
# `demo_build NAME TARGET...` builds the targets in the demo preset and sets
# `port` (the demo gateway's, fixed in the demo preset, as for scripts/run),
# `demo` (the build folder), `origin` and `ca_file` (the gateway's address
# and CA file the build trusts); a build configured for another port ends
# the benchmark, its messages prefixed with NAME.
# shellcheck disable=SC2034 # the variables are the caller's
demo_build() {
  local name=$1
  shift
  port=$(sed -n 's|.*"VELMAR_GATEWAY_ORIGIN": "https://127\.0\.0\.1:\([0-9]*\)".*|\1|p' CMakePresets.json)
  [[ $port =~ ^[0-9]+$ ]] || { echo "$name: the demo preset names no port on 127.0.0.1" >&2; exit 1; }
  VELMAR_PRESET=demo nice ./scripts/build "$@" >/dev/null
  demo=$PWD/build-demo
  origin=$(sed -n "s/^VELMAR_GATEWAY_ORIGIN:[A-Z]*=//p" "$demo/CMakeCache.txt")
  ca_file=$(sed -n "s/^VELMAR_EXTRA_CA_FILE:[A-Z]*=//p" "$demo/CMakeCache.txt")
  if [[ $origin != "https://127.0.0.1:$port" ]]; then
    echo "$name: build-demo is configured for $origin, not port $port" >&2
    exit 1
  fi
}
