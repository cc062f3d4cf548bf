#!/bin/sh
# The real window under Xvfb: it must load the embedded interface, whose
# commands must be answered.
set -u
prog="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# No accessibility bus: its daemon outlives the session and holds an inotify
# instance, a per-user resource other tests need.
export NO_AT_BRIDGE=1
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config"
mkdir -p "$HOME"
VANTORELL_LOG_IPC=1 xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$prog" >"$tmp/out" 2>"$tmp/err" &
pid=$!
i=0
while [ $i -lt 120 ]; do
  if grep -q "^ipc [^ ]* 200" "$tmp/err"; then
    grep -m1 "^ipc [^ ]* 200" "$tmp/err"
    pkill -TERM -P $pid 2>/dev/null; kill $pid 2>/dev/null; wait $pid 2>/dev/null
    exit 0
  fi
  if ! kill -0 $pid 2>/dev/null; then break; fi
  sleep 1; i=$((i + 1))
done
echo "the window did not answer a command"; cat "$tmp/err"
pkill -KILL -P $pid 2>/dev/null; kill -9 $pid 2>/dev/null
exit 1
