#!/bin/sh
# Our relay against the plain Node.js baseline (bench/relay_node.js), side by side on the relay's
# cores: the same clients and rooms (bench/relay_load), UDP first, then the WebSocket path, and
# the ratio of their CPU per delivered record and per offered record (the full fan-out's count,
# the same for both: with far records thinned ours delivers fewer, and that ratio is the one of
# their whole CPU under the same players). Ours per snapshot is set beside the kernel's floor of
# the minimal traffic (bench/relay_udp_floor, one datagram in and one out a member a tick) run on
# the same cores in the same run. Run on demand; needs a built build/bench/relay_load.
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

floor_bin="$build/bench/relay_udp_floor"
# The kernel's own cost of the minimal traffic (relay_udp_floor: one datagram in and one out a
# member a tick), on the same cores, in the same run; $1 is the clients' mode.
floor_of() {
    [ -x "$floor_bin" ] || { echo "?"; return; }
    flag=""
    [ "$1" = polling ] && flag="--poll"
    out=$(taskset -c "$cores" "$floor_bin" $flag 430 "$seconds")
    printf '%s\n' "$out" >&2
    printf '%s\n' "$out" | sed -n 's/^RESULT floor_us_per_datagram=\([0-9.]*\).*/\1/p'
}

run() {
    echo "== uptime: $(uptime)" >&2
    out=$(taskset -c "$cores" "$load" --case="$case" --seconds="$seconds" "$@")
    printf '%s\n' "$out" >&2
    printf '%s\n' "$out" | sed -n 's/^RESULT.* us_per_record=\([0-9.]*\) us_per_offered=\([0-9.]*\) us_per_snapshot=\([0-9.]*\).*/\1 \2 \3/p'
}

# The median of each column of "a b c" lines.
median() {
    a=$(printf '%s' "$1" | awk 'NF' | cut -d' ' -f1 | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    b=$(printf '%s' "$1" | awk 'NF' | cut -d' ' -f2 | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    c=$(printf '%s' "$1" | awk 'NF' | cut -d' ' -f3 | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    echo "$a $b $c"
}

summary=""
for mode in $modes; do
floor=$(floor_of "$mode")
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
    line=$(printf '%s %s\n' "$(median "$ours")" "$(median "$base")" | awk -v path="$path" -v mode="$mode" -v floor="$floor" '{
        d = $1 > 0 ? sprintf("%.2f", $4 / $1) : "?"; o = $2 > 0 ? sprintf("%.2f", $5 / $2) : "?"
        f = floor + 0 > 0 ? sprintf("%.2f", $3 / floor) : "?"
        if (path == "ws") f = f "; the UDP floor: a WebSocket floor of its own is not measured"
        printf "%s, clients %s (medians of '"$repeat"'): per delivered record ours %s us, Node.js %s us (%sx); per offered record ours %s us, Node.js %s us (%sx); per snapshot ours %s us against the kernel floor %s us (%sx); goals: 2x below Node.js per delivered record, within 1.05x (UDP) or 1.10x (WebSocket) of the floor",
               path, mode, $1, $4, d, $2, $5, o, $3, floor, f }')
    summary="$summary$line
"
done
done
echo "== relay_compare [$case] on cores $cores, load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%s' "$summary"
