#!/bin/sh
# Runs a command against a private Secret Service: a session bus of its own
# (dbus-run-session) with gnome-keyring's secrets component, started and
# unlocked with a random password. HOME, XDG_RUNTIME_DIR and the XDG data
# folders point into a temporary folder, so the user's own keyring and bus are
# never touched. Everything is removed afterwards; the exit code is the
# command's.
#
#   run-with-keyring.sh COMMAND [ARG...]
#   run-with-keyring.sh --without-keyring COMMAND [ARG...]   a bus, but nothing
#       on it provides or can start a Secret Service
#   run-with-keyring.sh --without-bus COMMAND [ARG...]       no session bus at all
#   run-with-keyring.sh --without-login-keyring COMMAND [ARG...]   gnome-keyring
#       started without a password: it has no collection at all, as for a user
#       whose keyring was never set up
#   run-with-keyring.sh --fake-keyring ANSWER COMMAND [ARG...]   instead of
#       gnome-keyring, tests/vault/fake-secret-service.py, whose unlock prompt
#       is answered ANSWER (accept, dismiss or ignore); the file it notes the
#       prompt calls in is VELMAR_FAKE_SECRETS_LOG
set -eu
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = "--inside-bus" ]; then
  login=$2
  shift 2
  if [ "$login" = fake ]; then
    answer=$1
    shift
    /usr/bin/python3 "$here/fake-secret-service.py" --prompt "$answer" --log "$VELMAR_FAKE_SECRETS_LOG" &
  elif [ "$login" = with-login ]; then
    # The password only has to be non-empty: an empty one makes the daemon ask
    # for a new password through a prompt, which cannot be shown here.
    password=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    printf '%s' "$password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  else
    gnome-keyring-daemon --start --components=secrets >/dev/null
  fi
  # The daemon forks (the fake runs in the background); wait until it owns
  # its bus name, so nothing races it (a call made earlier would make the bus
  # start a second daemon).
  tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
          org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ]; then
      echo "run-with-keyring: the Secret Service did not appear on the bus" >&2
      exit 1
    fi
    sleep 0.05
  done
  exec "$@"
fi

mode=keyring
case "${1:-}" in
  --without-keyring) mode=no-keyring; shift ;;
  --without-bus) mode=no-bus; shift ;;
  --without-login-keyring) mode=no-login; shift ;;
  --fake-keyring)
    mode=fake
    case "${2:-}" in
      accept | dismiss | ignore) answer=$2 ;;
      *) echo "$0: --fake-keyring needs accept, dismiss or ignore" >&2; exit 2 ;;
    esac
    shift 2
    ;;
esac
[ "$#" -gt 0 ] || {
  echo "usage: $0 [--without-keyring|--without-bus|--without-login-keyring|--fake-keyring ANSWER] COMMAND [ARG...]" >&2
  exit 2
}

top=$(mktemp -d "${TMPDIR:-/tmp}/velmar-keyring.XXXXXX")
trap 'rm -rf "$top"' EXIT INT TERM
mkdir -m 700 "$top/home" "$top/runtime"
export HOME="$top/home"
export XDG_RUNTIME_DIR="$top/runtime"
export XDG_DATA_HOME="$top/home/.local/share"
export XDG_CONFIG_HOME="$top/home/.config"
export XDG_CACHE_HOME="$top/home/.cache"
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL

# A bus that knows no activatable services at all.
write_bare_bus_config() {
  cat >"$top/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$top/runtime</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
}

status=0
case "$mode" in
  keyring | no-login)
    # The standard session configuration: services can be started on demand,
    # as on a desktop (the keyring's prompter included, which fails here for
    # want of a display).
    login=with-login
    [ "$mode" = keyring ] || login=without-login
    dbus-run-session -- "$0" --inside-bus "$login" "$@" || status=$?
    ;;
  fake)
    # Nothing on the bus can start gnome-keyring in the fake's place.
    write_bare_bus_config
    export VELMAR_FAKE_SECRETS_LOG="$top/fake-secrets.log"
    : >"$VELMAR_FAKE_SECRETS_LOG"
    dbus-run-session --config-file="$top/bus.conf" -- "$0" --inside-bus fake "$answer" "$@" || status=$?
    ;;
  no-keyring)
    write_bare_bus_config
    dbus-run-session --config-file="$top/bus.conf" -- "$@" || status=$?
    ;;
  no-bus)
    "$@" || status=$?
    ;;
esac
exit "$status"
