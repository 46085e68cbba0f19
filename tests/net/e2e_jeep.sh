#!/usr/bin/env bash
# The relay on a free port and two headless games in one room: the host's jeep goes round under
# "autodrive", the guest's copy must follow it in time, the guest's hit of 30 must come back as
# the same hit points on both, the guest rides as passenger (seen so on the host) and its last
# hit wrecks the jeep on both. Before that the guest drives a jeep of its own round 60 m away,
# and the host sees its copy move.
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
KOLBRANT_USER_DIR="$work/host" timeout $((secs + 60)) "$game" $common --bot=host:nt_host$$:NtHost:$secs \
  --autodrive=900,900 >"$work/host.out" 2>&1 &
hpid=$!
sleep 1
KOLBRANT_USER_DIR="$work/guest" timeout $((secs + 60)) "$game" $common --bot=guest:nt_guest$$:NtGuest:$secs --autodrive=900,960 \
  >"$work/guest.out" 2>&1 &
gpid=$!
wait $hpid; hrc=$?
wait $gpid; grc=$?
hpid=""; gpid=""
grep -v TRACE "$work/host.out"; grep -v TRACE "$work/guest.out"
fail() { echo "FAIL: $*"; exit 1; }
[ $hrc -eq 0 ] || fail "host exit $hrc"
[ $grc -eq 0 ] || fail "guest exit $grc"
! grep -q "ОШИБКА" "$work/host.out" "$work/guest.out" || fail "an error line"
check() {  # file key -> value of key= on its CHECK line
  grep "CHECK " "$1" | sed -n 's/.* '"$2"'=\([^ ]*\).*/\1/p' | head -1
}
for who in host guest; do
  f="$work/$who.out"
  grep -q "CHECK " "$f" || fail "$who printed no report"
  [ "$(check "$f" players)" = 2 ] || fail "$who: players"
  [ "$(check "$f" transport)" = UDP ] || fail "$who: transport"
  [ "$(check "$f" hp_mid)" = 70 ] || fail "$who: the hit of 30 did not leave 70"
  [ "$(check "$f" jeep_dead)" = да ] || fail "$who: the jeep is not wrecked"
done
awk -v s="$(check "$work/host.out" speed)" 'BEGIN { exit !(s > 4) }' || fail "host: the jeep did not drive"
[ "$(check "$work/host.out" puppet)" = нет ] || fail "host: its jeep is a puppet"
[ "$(check "$work/host.out" rider)" = да ] || fail "host: the guest never rode"
[ "$(check "$work/guest.out" puppet)" = да ] || fail "guest: the jeep is not a puppet"
[ "$(check "$work/guest.out" seated)" = да ] || fail "guest: not seated"
[ "$(check "$work/guest.out" drove)" = да ] || fail "guest: never had a jeep of its own to drive"
awk -v m="$(check "$work/host.out" other_moved)" 'BEGIN { exit !(m > 20) }' || fail "host: the guest's jeep did not move"
awk -v m="$(check "$work/guest.out" copy_moved)" 'BEGIN { exit !(m > 20) }' || fail "guest: the copy did not move"
# The copy at the guest's render time against the jeep at the same relay time on the host: the
# two clocks' views of the relay's time and a frame on each side part them by a few hundredths
# of a second, so the worst pair stays within 0.15 s of travel and the median well under.
awk -v speed="$(check "$work/host.out" speed)" '
  /TRACE/ { match($0, /t=[0-9]+/); t = substr($0, RSTART + 2, RLENGTH - 2)
            match($0, /pos=[-0-9.,]+/); split(substr($0, RSTART + 4, RLENGTH - 4), p, ",")
            if (FILENAME ~ /host/) { hx[t] = p[1]; hy[t] = p[2]; hz[t] = p[3] }
            else { gx[t] = p[1]; gy[t] = p[2]; gz[t] = p[3] } }
  END { n = 0; worst = 0
        for (t in gx) if (t in hx) { d[++n] = sqrt((gx[t]-hx[t])^2 + (gy[t]-hy[t])^2 + (gz[t]-hz[t])^2); if (d[n] > worst) worst = d[n] }
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (d[j] < d[i]) { x = d[i]; d[i] = d[j]; d[j] = x }
        median = n ? d[int((n + 1) / 2)] : 99
        printf "trace: %d pairs, median %.2f m, worst %.2f m at %.1f m/s\n", n, median, worst, speed
        exit !(n >= 10 && worst < 0.15 * speed && median < 0.05 * speed) }' "$work/host.out" "$work/guest.out" || fail "the copy does not follow the jeep"
echo "OK"
