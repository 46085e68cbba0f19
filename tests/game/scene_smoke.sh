#!/usr/bin/env bash
# Starts the real game headless once per test scene of the developer page, a few at a time:
# each must build its world, log its own line within a few seconds and end with status 0 on
# SIGINT (the reload test quits by itself). Every scene of the page's table must be here.
set -u
bin="$1"
work="${2:-$(mktemp -d)}"
page="$(dirname "$0")/../../docs/DEVELOPERS.md"
rm -rf "$work"
mkdir -p "$work"
limit=30
batch=8

# name | switches | the line it must log (an extended regular expression)
scenes=(
  "boom|--boom=300,-200|VOZO разрыв в 300, 0, -200"
  "droptest|--droptest|ПАДЕНИЕ: груз с 40 м"
  "drop|--drop=200|ПАРАШЮТ: прыжок с 200 м"
  "airdrop|--airdrop|СЦЕНА airdrop: джип с 300 м"
  "drive|--drive|СЦЕНА drive: за рулём"
  "touch_drive|--touch --drive|СЦЕНА drive: за рулём"
  "autodrive|--autodrive=40,60,brake|СЦЕНА autodrive: .* кружит у \(40, 60\)"
  "heli|--heli=attack|СЦЕНА heli: за штурвалом HeliAttack"
  "fly|--fly|СЦЕНА fly: за штурвалом CargoPlane"
  "air|--air|СЦЕНА fly: за штурвалом CargoPlane в воздухе"
  "helifire|--heli=attack --helifire|СЦЕНА helifire: ракеты по постройке в [0-9]+ м"
  "bullets|--bullets=10,2,-20,12|СЦЕНА bullets: 12 выстрелов в \(10, 2, -20\)"
  "rocket|--rocket=40,0,-80,2|СЦЕНА rocket: ракета 2 из 2 в \(40, 0, -80\)"
  "gear_poses|--gear --gear_poses=reload|СЦЕНА gear_poses: 8 фигур"
  "map|--map|СЦЕНА map: карта открыта"
  "sat|--sat|СЦЕНА sat: вид сверху, высота 600 м"
  "squadui|--squadui|СЦЕНА squadui: панель отрядов открыта"
  "aa|--aa --aasight|СЦЕНА aa: за зенитным орудием"
  "aafire|--aa --aafire|СЦЕНА aafire: огонь по небу"
  "aatruck|--aa=truck --aafire|СЦЕНА aa: за зенитным орудием грузовика"
  "watch|--watch --salvo|залп: пущено 5,"
  "war|--bots=8 --war|СЦЕНА war: бойцов 16, машин в пути [0-9]+"
  "heli_bare|--heli|СЦЕНА heli: за штурвалом HeliTransport"
  "tank|--tank=look|СЦЕНА tank: вид на .* с 9 м"
  "tanksmoke|--tank=look --tanksmoke|СЦЕНА tanksmoke: .* ставит дымовую завесу"
  "tank_gunner|--tank=gunner --tanksight|СЦЕНА tank: .*, место gunner, прицел"
  "tank_driver|--tank=driver|СЦЕНА tank: .*, место driver"
  "gear|--gear|СЦЕНА gear: предметов [0-9]+, в руках primary1"
  "gear_lock|--gear --gear_lock --gear_aim|СЦЕНА gear: .*, наведение на цель"
  "gear_inv|--gear --gear_inv|СЦЕНА gear_inv: инвентарь открыт"
  "carry|--carry=ammo_crate|ПЕРЕНОСКА: ammo_crate в руках"
  "botfight|--bots=8 --botfight|СЦЕНА botfight: бойцов 16"
  "botlog|--bots=4 --botlog|БОТЫ такт:"
  "msl|--msl=0,-2500|VOZO: пущено 1,"
  "botmove|--bots=8 --botlog --botmove=60,780|БОТЫ поездка: отряд 0:1 берёт Jeep"
  "alarmshot|--msl=0,-2500 --alarmshot=alarm|ТРЕВОГА кадр 1: серость"
  "botattack|--bots=20 --botattack=transport|СЦЕНА botattack: отряд 5 \(4\) берёт heli_transport"
  "reloadtest|--reloadtest|ПЕРЕЗАПУСК: мир собран заново, разрушено построек 0"
)

fail=0
# A scene of the page's table that no entry here starts.
for key in $(sed -n '/^## Test scenes/,/^## /p' "$page" | grep -o '^| `--[a-z_]*' | sed 's/^| `--//'); do
  found=0
  re=" --${key}[= ]"
  for s in "${scenes[@]}"; do
    IFS='|' read -r name args marker <<<"$s"
    [[ " $args " =~ $re ]] && found=1
  done
  if [ $found -eq 0 ]; then
    echo "FAIL --$key: in the developer page's test scenes but not started here" >&2
    fail=1
  fi
done

declare -A pids
start() {
  local name="$1" args="$2"
  mkdir -p "$work/$name"
  # shellcheck disable=SC2086
  KOLBRANT_USER_DIR="$work/$name" "$bin" --headless --noveg --mode=real $args >"$work/$name.log" 2>&1 &
  pids[$name]=$!
}

check() {
  local name="$1" args="$2" marker="$3"
  local pid=${pids[$name]}
  local log="$work/$name.log"
  for ((i = 0; i < limit * 10; i++)); do
    grep -Eq "$marker" "$log" && grep -q "мир собран за" "$log" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ "$name" != reloadtest ]; then
    kill -INT "$pid" 2>/dev/null
  fi
  # A game that does not stop within the limit after SIGINT counts as hung.
  for ((i = 0; i < limit * 10; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid"
  local rc=$?
  local problem=""
  grep -q "мир собран за" "$log" || problem="the world was never built"
  [ -z "$problem" ] && ! grep -Eq "$marker" "$log" && problem="no line matching '$marker'"
  [ -z "$problem" ] && [ "$rc" -ne 0 ] && problem="exit status $rc"
  if [ -n "$problem" ]; then
    echo "FAIL $name ($args): $problem; its log:" >&2
    tail -n 30 "$log" >&2
    fail=1
  else
    echo "ok   $name ($args)"
  fi
}

for ((b = 0; b < ${#scenes[@]}; b += batch)); do
  part=("${scenes[@]:b:batch}")
  for s in "${part[@]}"; do
    IFS='|' read -r name args marker <<<"$s"
    start "$name" "$args"
  done
  for s in "${part[@]}"; do
    IFS='|' read -r name args marker <<<"$s"
    check "$name" "$args" "$marker"
  done
done
exit $fail
