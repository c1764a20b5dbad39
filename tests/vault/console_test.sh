#!/bin/sh
# logout_local through the command console. Run inside run-with-keyring.sh:
#   console_test.sh CONSOLE                      a private gnome-keyring
#   console_test.sh --without-keyring CONSOLE    a bus without any Secret Service
set -u
mode=keyring
if [ "${1:-}" = "--without-keyring" ]; then mode=no-keyring; shift; fi
console=$1
failures=0

check() {  # NAME EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then
    echo "ok: $1"
  else
    echo "FAILED: $1"
    echo "  expected: $2"
    echo "  actual:   $3"
    failures=$((failures + 1))
  fi
}

lookup() { secret-tool lookup service com.corvane.deruzev account velmar-session 2>/dev/null; }

if [ "$mode" = no-keyring ]; then
  out=$(printf '%s\n' '{"id":1,"command":"logout_local"}' | "$console")
  case "$out" in
    '{"id":1,"error":"清除会话失败：'?*'"}') echo "ok: logout_local fails with its prefix: $out" ;;
    *) echo "FAILED: logout_local without a Secret Service answered: $out"; failures=$((failures + 1)) ;;
  esac
  exit "$failures"
fi

# Nothing stored: null, and null again.
out=$(printf '%s\n' '{"id":1,"command":"logout_local"}' '{"id":2,"command":"logout_local"}' | "$console")
check "logout_local twice without a session" '{"id":1,"ok":null}
{"id":2,"ok":null}' "$out"

# An item another program left with data that is no session at all (not even
# UTF-8) is removed; an item of another account stays.
printf '\377\376 not a session' | secret-tool store --label=planted service com.corvane.deruzev account velmar-session
printf 'keep' | secret-tool store --label=other service com.corvane.deruzev account someone-else
check "the planted item is there" "1" "$(lookup >/dev/null && echo 1 || echo 0)"
out=$(printf '%s\n' '{"id":"x","command":"logout_local","args":{}}' '{"id":"y","command":"logout_local"}' | "$console")
check "logout_local removes an invalid item, then answers null again" '{"id":"x","ok":null}
{"id":"y","ok":null}' "$out"
check "the planted item is gone" "0" "$(lookup >/dev/null && echo 1 || echo 0)"
check "another account's item stays" "keep" \
  "$(secret-tool lookup service com.corvane.deruzev account someone-else 2>/dev/null)"

# A valid session is removed the same way.
printf '%s' '{"access_token":"a","refresh_token":"r"}' |
  secret-tool store --label=planted service com.corvane.deruzev account velmar-session
out=$(printf '%s\n' '{"id":3,"command":"logout_local"}' | "$console")
check "logout_local removes a session" '{"id":3,"ok":null}' "$out"
check "the session is gone" "" "$(lookup)"

exit "$failures"
