#!/usr/bin/env bash
# The relay executable on a free port and two headless demo players: one on UDP, one on the
# WebSocket fallback. Both must see the other's chat and states.
set -u
relay="$1"; demo="$2"
work=$(mktemp -d)
trap 'kill $rpid 2>/dev/null; rm -rf "$work"' EXIT
"$relay" --port=0 --db="$work/relay.db" --hash-cost=min >"$work/relay.out" 2>&1 &
rpid=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\)\/ws.*/\1/p' "$work/relay.out")
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { echo "relay did not report its port"; cat "$work/relay.out"; exit 1; }
export KOLBRANT_DEMO_PASS="pair-$$-$RANDOM"
url="ws://127.0.0.1:$port/ws"
"$demo" --server="$url" --role=host --seconds=2 >"$work/host.out" 2>&1 &
hpid=$!
"$demo" --server="$url" --role=guest --seconds=2 --no-udp >"$work/guest.out" 2>&1
grc=$?
wait $hpid
hrc=$?
cat "$work/host.out" "$work/guest.out"
grep -q "ИТОГ transport=UDP .* OK" "$work/host.out" || { echo "host did not finish on UDP"; exit 1; }
grep -q "ИТОГ transport=WS .* OK" "$work/guest.out" || { echo "guest did not finish on the fallback"; exit 1; }
[ $grc -eq 0 ] && [ $hrc -eq 0 ]
