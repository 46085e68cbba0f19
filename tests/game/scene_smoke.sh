#!/usr/bin/env bash
# Starts the real game headless once per test scene of the developer page, all at once: each
# must build its world, log its own line within a few seconds and end with status 0 on SIGINT
# (the reload test quits by itself).
set -u
bin="$1"
work="${2:-$(mktemp -d)}"
rm -rf "$work"
mkdir -p "$work"
limit=20

# name | switches | the line it must log (an extended regular expression)
scenes=(
  "boom|--boom=300,-200|VOZO разрыв в 300, 0, -200"
  "droptest|--droptest|ПАДЕНИЕ: груз с 40 м"
  "drop|--drop=200|ПАРАШЮТ: прыжок с 200 м"
  "drive|--drive|СЦЕНА drive: за рулём"
  "touch_drive|--touch --drive|СЦЕНА drive: за рулём"
  "autodrive|--autodrive=40,60,brake|СЦЕНА autodrive: .* кружит у \(40, 60\)"
  "heli|--heli=attack|СЦЕНА heli: за штурвалом HeliAttack"
  "fly|--fly|СЦЕНА fly: за штурвалом CargoPlane"
  "air|--air|СЦЕНА fly: за штурвалом CargoPlane в воздухе"
  "bullets|--bullets=10,2,-20,12|СЦЕНА bullets: 12 выстрелов в \(10, 2, -20\)"
  "rocket|--rocket=40,0,-80,2|СЦЕНА rocket: ракета 2 из 2 в \(40, 0, -80\)"
  "gear_poses|--gear --gear_poses=reload|СЦЕНА gear_poses: 8 фигур"
  "map|--map|СЦЕНА map: карта открыта"
  "aa|--aa --aasight|СЦЕНА aa: за зенитным орудием"
  "aafire|--aa --aafire|СЦЕНА aafire: огонь по небу"
  "watch|--watch --salvo|залп: пущено 5,"
  "botmove|--bots=8 --botlog --botmove=60,780|БОТЫ поездка: отряд 0:1 берёт Jeep"
  "reloadtest|--reloadtest|ПЕРЕЗАПУСК: мир собран заново, разрушено построек 0"
)

declare -A pids
for s in "${scenes[@]}"; do
  IFS='|' read -r name args marker <<<"$s"
  mkdir -p "$work/$name"
  # shellcheck disable=SC2086
  KOLBRANT_USER_DIR="$work/$name" "$bin" --headless --noveg --mode=real $args >"$work/$name.log" 2>&1 &
  pids[$name]=$!
done

fail=0
for s in "${scenes[@]}"; do
  IFS='|' read -r name args marker <<<"$s"
  pid=${pids[$name]}
  log="$work/$name.log"
  # A scene may log its line before the last stages end: wait for both, or the stop would
  # come before the world was whole.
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
  rc=$?
  problem=""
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
done
exit $fail
