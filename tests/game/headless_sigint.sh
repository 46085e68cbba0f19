#!/usr/bin/env bash
# Starts the game headless, interrupts it, and expects a clean exit.
set -u
bin="$1"
"$bin" --headless &
pid=$!
sleep 1
kill -INT "$pid"
wait "$pid"
rc=$?
if [ "$rc" -ne 0 ]; then
  echo "exit status $rc after SIGINT" >&2
  exit 1
fi
