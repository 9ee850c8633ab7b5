#!/usr/bin/env bash
# The real program in a real X server, closed by "Выход" in the middle of a
# UDP flood: it must end with exit code 0 and a complete address history.
# How long the ending took is printed; the wait is bounded only to catch a hang.
#   FloodCloseTest.sh PROGRAM FLOOD_TOOL
# The program's listener binds its fixed ports (8090 on the first local
# address, the work port 6022 on all), so ctest runs this under the fixed
# ports' lock. The flood goes to 127.0.0.1 only.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/XServer.sh"
program="$(realpath "$1")"
flood="$(realpath "$2")"
caption='TIRV Soft Set IP Cont v1.9'
title='Настройка TIRV Cont IP'

require_tools Xvfb xdotool getent ss
start_work

write_expected_history "$work/expected-iphist"
ss -Hlun 'sport = :6022' | grep -q . && { echo "skipped: UDP port 6022 is taken on this computer"; exit 77; }

start_xvfb 1280x1024 "$work/xvfb.log"

(cd "$work" && QT_QPA_PLATFORM=xcb exec "$program") >"$work/app.log" 2>&1 &
app_pid=$!

window=""
for _ in $(seq 1 200); do
  window="$(xdotool search --onlyvisible --name "^${caption}\$" 2>/dev/null | head -n 1 || true)"
  if box="$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1)" && [[ -n "$box" ]]; then
    xdotool windowfocus --sync "$box" 2>/dev/null && xdotool key --clearmodifiers Return || true
  fi
  [[ -n "$window" ]] && break
  kill -0 "$app_pid" 2>/dev/null || fail "the program ended before its window showed"
  sleep 0.1
done
[[ -n "$window" ]] || fail "no window captioned '$caption'"
sleep 0.5

# The page "Work Socket" (its tab at 50,100 in the client area), then
# "Вкл. приём UDP" (its box at 277,306 once that page is in front).
xdotool mousemove --window "$window" 50 100 click 1
sleep 0.5
xdotool mousemove --window "$window" 277 306 click 1
for _ in $(seq 1 50); do
  ss -Hlun 'sport = :6022' | grep -q . && break
  sleep 0.1
done
ss -Hlun 'sport = :6022' | grep -q . || fail "the listener did not start on the work port 6022"
echo "listener on the work port"

"$flood" --target 127.0.0.1:6022 --count 200000 --allow-loss --timeout 300 >"$work/flood.log" 2>&1 &
flood_pid=$!
sleep 1.5
kill -0 "$flood_pid" 2>/dev/null || { cat "$work/flood.log"; fail "the flood ended before the window was closed"; }

xdotool mousemove --window "$window" 461 738 click 1
started=$(date +%s%N)
for _ in $(seq 1 1000); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.01
done
kill -0 "$app_pid" 2>/dev/null && fail "the program did not end after \"Выход\" during the flood"
set +e
wait "$app_pid"
status=$?
set -e
app_pid=""
echo "ended $(( ($(date +%s%N) - started) / 1000000 )) ms after \"Выход\", during the flood"
[[ "$status" == 0 ]] || fail "exit code $status"
[[ -f "$work/iphist.dat" ]] || fail "no iphist.dat written"
cmp -s "$work/iphist.dat" "$work/expected-iphist" || fail "iphist.dat holds $(od -c "$work/iphist.dat" | head -3)"
# With the window gone the flood would only wait for echoes that cannot come.
kill "$flood_pid" 2>/dev/null || true
wait "$flood_pid" 2>/dev/null || true
flood_pid=""
echo "exit code 0, iphist.dat complete ($(wc -c <"$work/iphist.dat") bytes)"
