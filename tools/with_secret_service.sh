#!/bin/sh
# Runs a program where a Secret Service keeps its secrets. On a desktop the
# session's own service answers and nothing changes. Where none answers (a
# fresh or headless machine: no session bus, or nothing on it), this run gets
# a private session bus with gnome-keyring-daemon on it. Its keyring lives in
# a private temporary folder, never in the trader's own keyring folder, is
# encrypted with a random password that only the daemon ever sees, and is
# removed when the program ends, so a sign-in lasts for this run.
#   with_secret_service.sh <program> [args…]
set -eu

answers() {
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] &&
    dbus-send --session --print-reply --reply-timeout=5000 --dest=org.freedesktop.secrets \
      /org/freedesktop/secrets org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1
}

if [ "${1:-}" = "--on-private-bus" ]; then
  # Inside the private bus: start the keyring, wait until it owns its name,
  # then run the program. The daemon ends with the bus.
  shift
  dir=$1
  shift
  mkdir -m 700 "$dir/data" "$dir/run"
  head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' |
    XDG_DATA_HOME="$dir/data" XDG_RUNTIME_DIR="$dir/run" \
      gnome-keyring-daemon --unlock --components=secrets --foreground >/dev/null 2>&1 &
  tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ]; then
      echo "The private keyring did not start; signing in will not work in this run." >&2
      break
    fi
    sleep 0.1
  done
  exec "$@"
fi

if answers; then exec "$@"; fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/vantorell-keyring.XXXXXX")
trap 'rm -rf "$dir"' EXIT
trap 'exit 130' INT TERM
echo "No keyring answers on this computer: a private one keeps your sign-in for this run only." >&2
status=0
dbus-run-session -- "$0" --on-private-bus "$dir" "$@" || status=$?
exit $status
