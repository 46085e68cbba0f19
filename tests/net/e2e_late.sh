#!/usr/bin/env bash
# The relay on a free port and two headless games with their trees: the host holes a building
# and fells a tree, and a player who joins afterwards finds both in his world.
set -u
relay="$1"; game="$2"
work=$(mktemp -d)
hpid=""; lpid=""
trap 'kill $rpid $hpid $lpid 2>/dev/null; rm -rf "$work"' EXIT
"$relay" --port=0 --db="$work/relay.db" --hash-cost=min >"$work/relay.out" 2>&1 &
rpid=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\)\/ws.*/\1/p' "$work/relay.out")
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { echo "relay did not report its port"; cat "$work/relay.out"; exit 1; }
export KOLBRANT_TEST_PASS="late-$$-$RANDOM"
common="--headless --server=ws://127.0.0.1:$port/ws --mode=real --side=0 --nojungle"
mkdir -p "$work/host" "$work/late"
KOLBRANT_USER_DIR="$work/host" timeout 150 "$game" $common --bot=host:nt_host$$:NtHost:40 >"$work/host.out" 2>&1 &
hpid=$!
for _ in $(seq 240); do
  grep -q "CHANGE" "$work/host.out" && break
  sleep 0.5
done
sleep 1
KOLBRANT_USER_DIR="$work/late" timeout 120 "$game" $common --bot=late:nt_late$$:NtLate:6 >"$work/late.out" 2>&1 &
lpid=$!
wait $lpid; lrc=$?
lpid=""
kill $hpid 2>/dev/null; wait $hpid 2>/dev/null; hpid=""
grep -v TRACE "$work/host.out"; grep -v TRACE "$work/late.out"
fail() { echo "FAIL: $*"; exit 1; }
grep "CHANGE" "$work/host.out" | grep -q "building=" || fail "the host holed no building"
grep "CHANGE" "$work/host.out" | grep -q "tree=" || fail "the host felled no tree"
[ $lrc -eq 0 ] || fail "late entrant exit $lrc"
! grep -q "ОШИБКА" "$work/late.out" || fail "an error line"
line=$(grep "CHECK " "$work/late.out") || fail "no report"
echo "$line" | grep -q " players=2 " || fail "not in the host's room"
holes=$(echo "$line" | sed -n 's/.* holes=\([0-9]*\).*/\1/p')
fallen=$(echo "$line" | sed -n 's/.* fallen=\([0-9]*\).*/\1/p')
[ "${holes:-0}" -ge 1 ] || fail "the late entrant sees no hole"
[ "${fallen:-0}" -ge 1 ] || fail "the late entrant sees no felled tree"
burns=$(echo "$line" | sed -n 's/.* burns=\([0-9]*\).*/\1/p')
[ "${burns:-0}" -ge 1 ] || fail "the late entrant sees no scorch"
echo "OK"
