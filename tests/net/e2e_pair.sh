#!/usr/bin/env bash
# One pair of test clients end to end: the relay on a free port, the pair's host-side and
# guest-side roles as two headless games in the room "nettest", each with a wall-clock limit;
# passes only when both exit 0 (their own verdicts held), no error line is printed and the
# pair's cross checks below hold. Usage: e2e_pair.sh RELAY GAME PAIR [SECONDS]
# A new pair: a line in `roles` and `length` and a function check_<pair>. E2E_KEEP=DIR keeps
# the run's outputs there.
set -u
relay="$1"; game="$2"; pair="$3"
declare -A roles=([jeep]="host guest" [heli]="heli gunner" [plane]="pilot rider" [lift]="lifter lifted")
declare -A length=([jeep]=20 [heli]=39 [plane]=30 [lift]=24)
[ -n "${roles[$pair]:-}" ] || { echo "unknown pair $pair"; exit 1; }
secs="${4:-${length[$pair]}}"
read -r first second <<<"${roles[$pair]}"
work=$(mktemp -d)
rpid=""; apid=""; bpid=""
trap 'kill $rpid $apid $bpid 2>/dev/null; [ -n "${E2E_KEEP:-}" ] && cp -r "$work" "$E2E_KEEP"; rm -rf "$work"' EXIT
"$relay" --port=0 --db="$work/relay.db" --hash-cost=min >"$work/relay.out" 2>&1 &
rpid=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\)\/ws.*/\1/p' "$work/relay.out")
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { echo "relay did not report its port"; cat "$work/relay.out"; exit 1; }
export KOLBRANT_TEST_PASS="pair-$$-$RANDOM"
common="--server=ws://127.0.0.1:$port/ws --mode=real --side=0 --noveg --nojungle"
mkdir -p "$work/$first" "$work/$second"
# E2E_SHOT=FILE.png: the guest-side role draws (under the caller's X display) and saves its
# "botshot" picture there.
run() {  # role [switches...] -> the game in the background, its pid in $!
  local r="$1"; shift
  KOLBRANT_USER_DIR="$work/$r" timeout $((secs + 60)) "$game" $common "$@" --bot="$r:e2e_$r$$:E2e_$r:$secs" \
    >"$work/$r.out" 2>&1 &
}
# No picture of an earlier run may pass for this one's.
[ -z "${E2E_SHOT:-}" ] || { mkdir -p "$(dirname "$E2E_SHOT")"; rm -f "$E2E_SHOT"; }
run "$first" --headless; apid=$!
sleep 1
if [ -n "${E2E_SHOT:-}" ]; then run "$second" --botshot="$E2E_SHOT"; else run "$second" --headless; fi
bpid=$!
wait $apid; arc=$?
wait $bpid; brc=$?
apid=""; bpid=""
grep "^BOT " "$work/$first.out" | grep -v TRACE; grep "^BOT " "$work/$second.out" | grep -v TRACE
fail() { echo "FAIL: $*"; exit 1; }
[ $arc -eq 0 ] || fail "$first exit $arc"
[ $brc -eq 0 ] || fail "$second exit $brc"
! grep -q "ОШИБКА" "$work/$first.out" "$work/$second.out" || fail "an error line"

# The value of key= on the line "BOT <nick>: <what> ..." of a role's output.
val() {  # role what key
  grep "^BOT [^:]*: $2 " "$work/$1.out" | head -1 | tr ' ' '\n' | sed -n "s/^$3=//p" | head -1
}
items() {  # role what -> the line's items after the keyword, one a line, sorted
  grep "^BOT [^:]*: $2\( \|$\)" "$work/$1.out" | head -1 | cut -d' ' -f4- | tr ' ' '\n' | sed '/^$/d' | sort
}
is() {  # awk condition over v (the value) -> status
  awk -v v="$1" "BEGIN { exit !($2) }"
}
need() {  # role what key condition
  local v; v=$(val "$1" "$2" "$3")
  [ -n "$v" ] || fail "$1: no $3 on its $2 line"
  is "$v" "$4" || fail "$1: $2 $3=$v, wanted $4"
}

check_jeep() {
  for r in host guest; do
    need $r CHECK players 'v == 2'
    [ "$(val $r CHECK transport)" = UDP ] || fail "$r: transport"
    need $r CHECK jeep_hp 'v >= 0 && v <= 70'
    need $r CHECK rtt 'v < 50'
    need $r CHECK buffer 'v >= 80 && v <= 200'
  done
  [ "$(val host CHECK jeep_hp)" = "$(val guest CHECK jeep_hp)" ] || fail "jeep_hp differs between the peers"
  need host CHECK speed 'v > 4'
  # The moving jeep goes 30 times a second; a resting player once a second.
  need host CHECK sent "v >= 15 * $secs"
  need guest CHECK recv "v >= 15 * $secs"
  need guest CHECK sent "v >= 0.5 * $secs"
  local speed steps ticks; speed=$(val host CHECK speed); steps=$(val guest CHECK steps); ticks=$(val guest CHECK ticks)
  need guest CHECK steps "v >= 0.5 * $ticks && v > 0"
  need guest CHECK step "v >= 0.75 * $speed / 60 && v <= 1.25 * $speed / 60"
  need guest CHECK jitter 'v + 0 < 25'
  need guest CHECK spikes "v <= 0.01 * $steps"
  need guest CHECK extra "v <= 0.02 * $ticks"
  # The bots: the host runs them all, the guest shows them all as puppets, and the guest's
  # marked guard order is in the host's brain.
  [ "$(val host CHECK bots)" = "$(val guest CHECK bots)" ] || fail "bots differ between the peers"
  need host CHECK bots 'v > 0'
  [ "$(val host CHECK puppets)" = 0/0 ] || fail "host: its bots are puppets"
  [ "$(val guest CHECK puppets)" = "$(val guest CHECK bots)/$(val guest CHECK bots)" ] || fail "guest: not every bot a puppet"
  need host CHECK ordered 'v >= 1'
  # The guest's one rocket: passed on to the host, fired there, its rack's count the same here.
  grep -q "залп установки 1 (кукла): пущено 1," "$work/guest.out" || fail "guest: the rocket order did not go"
  need host CHECK art "v == $(val host CHECK art_total) - 1"
  [ "$(val host CHECK art)" = "$(val guest CHECK art)" ] || fail "art differs between the peers"
  [ "$(val guest CHECK chat)" = да ] || fail "guest: chat"
  [ "$(val guest CHECK seated)" = да ] || fail "guest: seated"
  # The same entities on both; all but the jeep within 1 m, the jeep within the distance its
  # copy runs behind and it goes between the two reports.
  diff <(items host POSITIONS | cut -d: -f1) <(items guest POSITIONS | cut -d: -f1) >/dev/null \
    || fail "POSITIONS: the peers list different entities"
  local jeep lag
  jeep=$(val host CHECK jeep_eid)
  lag=$(awk -v s="$speed" -v b="$(val guest CHECK buffer)" -v r="$(val guest CHECK rtt)" \
    -v a="$(val host CHECK at)" -v g="$(val guest CHECK at)" 'BEGIN { d = a - g; if (d < 0) d = -d; print s * (b + r + d) / 1000 + 2 }')
  join -t: <(items host POSITIONS) <(items guest POSITIONS) | awk -F'[:,]' -v jeep="$jeep" -v lag="$lag" '
    { d = sqrt(($2 - $4)^2 + ($3 - $5)^2); lim = $1 == jeep ? lag : 1.0
      if (d > lim) { printf "entity %s %.1f m apart (limit %.1f)\n", $1, d, lim; bad = 1 } }
    END { exit bad }' || fail "POSITIONS differ"
  # The same helicopters and owners; the host owns them, the guest shows puppets.
  diff <(items host HELIS | sed 's|/[^/]*/[^/]*/\(eid\)|/\1|; s|^[^:]*:[^/]*||') \
       <(items guest HELIS | sed 's|/[^/]*/[^/]*/\(eid\)|/\1|; s|^[^:]*:[^/]*||') >/dev/null || fail "HELIS differ"
  ! items host HELIS | grep -q кукла || fail "host: a puppet helicopter"
  ! items guest HELIS | grep -q своя || fail "guest: a helicopter of its own"
}

check_heli() {
  for r in heli gunner; do
    need $r CHECK players 'v == 2'
    [ "$(val $r CHECK transport)" = UDP ] || fail "$r: transport"
    [ "$(val $r CHECK seated)" = да ] || fail "$r: never seated"
    [ "$(val $r CHECK heli_dead)" = true ] || fail "$r: the helicopter was not seen wrecked"
    [ "$(val $r CHECK dead)" = true ] || fail "$r: survived the crash"
    need $r CHECK died_t 'v > 0'
    need $r CHECK alt 'v > 5'
    need $r CHECK_BURN burn 'v >= 0'
    [ -n "$(val $r CHECK_GEAR back)" ] || fail "$r: no CHECK_GEAR line"
  done
  # The heavy missile burst by the first home jeep (its copy flew on the gunner's peer too): the
  # vehicles it met are wrecks on both.
  grep -q "взрыв REZA" "$work/gunner.out" || fail "gunner: the missile's copy never burst here"
  for r in heli gunner; do
    need $r CHECK_ZIZO near 'v >= 1'
    [ "$(val $r CHECK_ZIZO dead)" = "$(val $r CHECK_ZIZO near)" ] || fail "$r: a vehicle by the burst survived"
  done
  grep -q "забрал предмет склада 1001" "$work/gunner.out" || fail "gunner: cache item 1001 not taken"
  grep -q "постройка .* обрушение" "$work/heli.out" || fail "heli: no building brought down"
}

check_plane() {
  for r in pilot rider; do
    need $r CHECK_PLANE alt 'v > 100'
    need $r CHECK_PLANE ramp 'v > 0.9'
    need $r CHECK_PLANE ramp_target 'v == 1'
    need $r CHECK_PLANE jeep_drift 'v < 0.1'
    need $r CHECK_PLANE wheel_turn 'v < 10'
    need $r CHECK_PLANE rider_max_step 'v < 0.15'
    need $r CHECK_PLANE rider_jumps 'v == 0'
    [ "$(val $r CHECK_PLANE in_cabin)" = true ] || fail "$r: the rider is not in the cabin"
  done
  grep -q "самолёт в воздухе" "$work/pilot.out" || fail "pilot: the plane never took to the air"
}

check_lift() {
  for r in lifter lifted; do
    [ "$(val $r CHECK_LIFT hooked)" = true ] || fail "$r: nobody on the hook"
  done
  need lifter CHECK_LIFT max_alt 'v == 0'
  need lifter CHECK_LIFT heli_alt 'v >= 12 && v <= 16'
  need lifted CHECK_LIFT max_alt 'v > 1'
  [ "$(val lifted CHECK_LIFT inside)" = true ] || fail "lifted: not reeled into the cabin"
  [ "$(val lifted CHECK_LIFT carrier)" = true ] || fail "lifted: not riding the helicopter"
}

# The guest's picture: written, not one flat colour (a flat 1280x720 PNG packs into a few KB),
# taken facing the jeep's copy. A drawing guest runs slowly, so its copy's timing is not judged.
check_shot() {
  local d
  d=$(sed -n 's/^BOT [^:]*: снимок .*, до куклы джипа \([0-9]*\) м$/\1/p' "$work/$second.out" | head -1)
  [ -n "$d" ] || fail "$second: no picture line"
  is "$d" 'v < 150' || fail "$second: the jeep's copy $d m away"
  [ -s "$E2E_SHOT" ] || fail "no picture at $E2E_SHOT"
  is "$(stat -c %s "$E2E_SHOT")" 'v > 20000' || fail "the picture is flat"
}

if [ -n "${E2E_SHOT:-}" ]; then check_shot; else "check_$pair"; fi
echo "OK"
