#!/usr/bin/env bash
# The relay and two headless games in one room with their bots: the host simulates them, the
# guest shows them as puppets that walk, sees the one the host fells lie down and writes its kill
# line, and the guest's order for his side's first bot reaches the host's brain.
set -u
relay="$1"; game="$2"; secs="${3:-20}"
work=$(mktemp -d)
trap 'kill $rpid $hpid $gpid 2>/dev/null; rm -rf "$work"' EXIT
hpid=""; gpid=""
"$relay" --port=0 --db="$work/relay.db" --hash-cost=min >"$work/relay.out" 2>&1 &
rpid=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\)\/ws.*/\1/p' "$work/relay.out")
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { echo "relay did not report its port"; cat "$work/relay.out"; exit 1; }
export KOLBRANT_TEST_PASS="e2e-$$-$RANDOM"
url="ws://127.0.0.1:$port/ws"
common="--headless --server=$url --mode=real --side=0 --noveg --nojungle"
mkdir -p "$work/host" "$work/guest"
KOLBRANT_USER_DIR="$work/host" timeout $((secs + 60)) "$game" $common --bot=host:nb_host$$:NbHost:$secs \
  >"$work/host.out" 2>&1 &
hpid=$!
sleep 1
KOLBRANT_USER_DIR="$work/guest" timeout $((secs + 60)) "$game" $common --bot=guest:nb_guest$$:NbGuest:$secs \
  >"$work/guest.out" 2>&1 &
gpid=$!
wait $hpid; hrc=$?
wait $gpid; grc=$?
hpid=""; gpid=""
grep -v TRACE "$work/host.out" | grep "BOT "; grep -v TRACE "$work/guest.out" | grep "BOT "
fail() { echo "FAIL: $*"; exit 1; }
[ $hrc -eq 0 ] || fail "host exit $hrc"
[ $grc -eq 0 ] || fail "guest exit $grc"
! grep -q "ОШИБКА" "$work/host.out" "$work/guest.out" || fail "an error line"
check() {  # file key -> value of key= on its CHECK line
  grep "CHECK " "$1" | sed -n 's/.* '"$2"'=\([^ ]*\).*/\1/p' | head -1
}
h="$work/host.out"; g="$work/guest.out"
[ "$(check "$h" bots)" = 40 ] || fail "host: not 20 bots a side"
[ "$(check "$h" bot_puppets)" = 0 ] || fail "host: its bots are puppets"
[ "$(check "$g" bot_puppets)" = 40 ] || fail "guest: not every bot is a puppet"
awk -v m="$(check "$g" bot_moved)" 'BEGIN { exit !(m > 20) }' || fail "guest: the puppets did not walk"
[ "$(check "$g" bot_down)" -ge 1 ] || fail "guest: the felled bot does not lie"
[ "$(check "$g" bot_lines)" -ge 1 ] || fail "guest: no kill line"
[ "$(check "$h" bot_lines)" -ge 1 ] || fail "host: no kill line"
[ "$(check "$h" bot_move)" = да ] || fail "host: the guest's order did not arrive"
echo "OK"
