#!/bin/sh
# The whole war drawn on software GL at 3D scale 50 % (Xvfb 1280x720, Mesa's software driver),
# beside the empty base in the same run: the same view from the base's player spawn (east, the
# lines and the jeeps ahead on the left), first with no bots and nothing moving, then with
# `--bots=100 --war`. Prints each `ЗАМЕР` line, the ratio of their frame rates (goal at least
# 0.7) and the war's draw calls with shadows (goal at most 400). Run on demand; needs build/bin/kolbrant2.
#   bench/war_draw.sh [seconds = 10]
# BUILD (default build) and REPEAT (default 2: the two scenes in turn, medians compared) may be set.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build}
seconds=${1:-10}
repeat=${REPEAT:-2}
game="$build/bin/kolbrant2"
[ -x "$game" ] || { echo "war_draw: no $game" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
view="--mode=real --scale3d=50 --bench=$seconds"

run() { # name, switches...
    name=$1
    shift
    HOME="$work/home" LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1280x720x24" \
        "$game" $view "$@" >"$work/$name.log" 2>&1 || true
    line=$(grep -a 'ЗАМЕР:' "$work/$name.log" | tail -n 1)
    [ -n "$line" ] || { echo "war_draw: $name printed no figure" >&2; tail -n 5 "$work/$name.log" >&2; exit 1; }
    echo "$name: $line"
    echo "$line" | sed -n 's/.*ЗАМЕР: \([0-9.]*\) к\/с.*вызовов \([0-9]*\) (+тени \([0-9]*\)).*/\1 \2 \3/p' >>"$work/$name.fig"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

echo "load $(cut -d' ' -f1 /proc/loadavg)"
i=0
while [ $i -lt "$repeat" ]; do
    run empty --bots=0
    run war --bots=100 --war
    i=$((i + 1))
done
empty=$(cut -d' ' -f1 "$work/empty.fig" | median)
war=$(cut -d' ' -f1 "$work/war.fig" | median)
calls=$(awk '{print $2 + $3}' "$work/war.fig" | sort -n | tail -n 1)
echo "frame rate: empty base $empty, war $war, ratio $(awk -v a="$war" -v b="$empty" 'BEGIN {printf "%.2f", a / b}') (goal >= 0.7)"
echo "war draw calls with shadows: at most $calls (goal <= 400)"
echo "load $(cut -d' ' -f1 /proc/loadavg)"
