#!/bin/sh
# Starts the local sign-in service, waits until it listens, runs the program
# against it and stops the service when the program ends.
#   run_with_local_service.sh <service> <port> <key> <program> [args…]
set -eu
service=$1 port=$2 key=$3 program=$4
shift 4
data="${XDG_DATA_HOME:-$HOME/.local/share}/vantorell-sign-in"
mkdir -p "$data"
ready=$(mktemp -d)
mkfifo "$ready/out"
"$service" --port "$port" --key "$key" --db "$data/accounts.db" >"$ready/out" &
pid=$!
trap 'kill "$pid" 2>/dev/null; rm -rf "$ready"' EXIT INT TERM
read -r line <"$ready/out" || line=""
case $line in
  "listening on "*) ;;
  *) echo "The local sign-in service did not start (is port $port taken? try make run AUTH_PORT=…)." >&2; exit 1 ;;
esac
echo "Local sign-in service ${line#listening on }: sign-up and password-reset codes appear below." >&2
"$program" "$@"
