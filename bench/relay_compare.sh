#!/bin/sh
# Our relay against the plain Node.js baseline (bench/relay_node.js), side by side on the relay's
# cores: the same clients and rooms (bench/relay_load), UDP first, then the WebSocket path, and
# the ratio of their CPU per delivered record and per offered record (the full fan-out's count,
# the same for both: with far records thinned ours delivers fewer, and that ratio is the one of
# their whole CPU under the same players). Run on demand; needs a built build/bench/relay_load.
#   bench/relay_compare.sh [case = load] [seconds = 10]
# Each relay runs REPEAT times (default 3), the two in turn, and the medians are compared.
# Two readings by default: with the bench's clients sleeping in their wait (each burst of
# snapshots wakes them, and on loopback the relay's sends pay for that), and with clients that
# poll on a core of their own (relay_load --polling), closer to clients on other machines.
# BUILD (default build), CORES (default 8-10), NODE (default /usr/bin/node), REPEAT and CLIENTS
# (sleeping, polling or both; default both) may be set.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build}
cores=${CORES:-8-10}
node=${NODE:-/usr/bin/node}
case=${1:-load}
seconds=${2:-10}
repeat=${REPEAT:-3}
clients=${CLIENTS:-both}
case "$clients" in
    both) modes="sleeping polling" ;;
    sleeping|polling) modes=$clients ;;
    *) echo "relay_compare: CLIENTS is sleeping, polling or both" >&2; exit 2 ;;
esac
load="$build/bench/relay_load"
[ -x "$load" ] || { echo "relay_compare: $load is not built" >&2; exit 2; }
[ -x "$node" ] || { echo "relay_compare: no Node.js at $node" >&2; exit 2; }

run() {
    echo "== uptime: $(uptime)" >&2
    out=$(taskset -c "$cores" "$load" --case="$case" --seconds="$seconds" "$@")
    printf '%s\n' "$out" >&2
    printf '%s\n' "$out" | sed -n 's/^RESULT.* us_per_record=\([0-9.]*\) us_per_offered=\([0-9.]*\).*/\1 \2/p'
}

# The median of each column of "a b" lines.
median() {
    a=$(printf '%s' "$1" | awk 'NF' | cut -d' ' -f1 | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    b=$(printf '%s' "$1" | awk 'NF' | cut -d' ' -f2 | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    echo "$a $b"
}

summary=""
for mode in $modes; do
for path in udp ws; do
    flag=""
    [ "$path" = ws ] && flag="--ws"
    [ "$mode" = polling ] && flag="$flag --polling"
    ours=""; base=""
    i=0
    while [ $i -lt "$repeat" ]; do
        ours="$ours$(run $flag)
"
        base="$base$(run $flag --node="$here/bench/relay_node.js" --node-bin="$node")
"
        i=$((i + 1))
    done
    line=$(printf '%s %s\n' "$(median "$ours")" "$(median "$base")" | awk -v path="$path" -v mode="$mode" '{
        d = $1 > 0 ? sprintf("%.2f", $3 / $1) : "?"; o = $2 > 0 ? sprintf("%.2f", $4 / $2) : "?"
        printf "%s, clients %s (medians of '"$repeat"'): per delivered record ours %s us, Node.js %s us (%sx); per offered record ours %s us, Node.js %s us (%sx); goal 3x",
               path, mode, $1, $3, d, $2, $4, o }')
    summary="$summary$line
"
done
done
echo "== relay_compare [$case] on cores $cores, load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%s' "$summary"
