#!/usr/bin/env bash
# Kills a headless run with SIGKILL, starts again, and expects a crash report holding the
# dead run's status and engine log, whose path the second run logs; then a clean quit.
set -u
bin="$1"
export KOLBRANT_USER_DIR="$2"
rm -rf "$KOLBRANT_USER_DIR"
mkdir -p "$KOLBRANT_USER_DIR"
fail() { echo "$*" >&2; exit 1; }
# Waits until a run has written its lock (start-up may be slow on a loaded machine).
wait_lock() {
  for _ in $(seq 100); do
    [ -f "$KOLBRANT_USER_DIR/session_$1.lock" ] && return 0
    sleep 0.1
  done
  return 1
}

# The lock comes first, the engine's start line a moment later: wait for both before the kill.
wait_started() {
  for _ in $(seq 200); do
    grep -qs "GAME: Kolbrant 2" "$KOLBRANT_USER_DIR"/logs/* && return 0
    sleep 0.1
  done
  return 1
}

"$bin" --headless >/dev/null 2>&1 &
first=$!
wait_lock "$first" || fail "first run wrote no lock"
wait_started || fail "first run logged no start line"
sleep 0.2
kill -KILL "$first"
wait "$first" 2>/dev/null
[ -f "$KOLBRANT_USER_DIR/session_$first.lock" ] || fail "killed run left no lock"

out="$KOLBRANT_USER_DIR/second.out"
"$bin" --headless >"$out" 2>&1 &
second=$!
wait_lock "$second" || fail "second run wrote no lock"
sleep 0.5
kill -INT "$second"
wait "$second"
rc=$?
[ "$rc" -eq 0 ] || fail "exit status $rc after SIGINT"

report=$(sed -n 's/^ВЫЛЕТ: .*отчёт: //p' "$out")
[ -n "$report" ] || fail "no report path in the log: $(cat "$out")"
[ -f "$report" ] || fail "report $report missing"
grep -q "^СТАРТ " "$report" || fail "report lacks the dead run's status lines"
grep -q "GAME: Kolbrant 2" "$report" || fail "report lacks the dead run's engine log"
[ "$(stat -c %a "$report")" = 600 ] || fail "report mode is not 600"
[ -z "$(ls "$KOLBRANT_USER_DIR" | grep '^session_')" ] || fail "session files left: $(ls "$KOLBRANT_USER_DIR")"
grep -q '^\[bots\]' "$KOLBRANT_USER_DIR/settings.cfg" || fail "settings.cfg not saved on quit"
exit 0
