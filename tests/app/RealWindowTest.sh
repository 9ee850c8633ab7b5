#!/usr/bin/env bash
# Starts the program in a real X server (Xvfb), finds its window by its
# caption, takes a screenshot, ends it with "Выход" and checks that it ended
# with exit code 0 and left the address history in its working folder.
#   RealWindowTest.sh PROGRAM SCREENSHOT.png [SCALE]
# SCALE sets QT_SCALE_FACTOR (2 for twice the pixel density).
set -euo pipefail
program="$1"
screenshot="$2"
scale="${3:-1}"
caption='TIRV Soft Set IP Cont v1.9'
title='Настройка TIRV Cont IP'

for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup installs it)"; exit 1; }
done

work="$(mktemp -d)"
xvfb_pid=""
app_pid=""
cleanup() {
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Let Xvfb choose a free display number and tell it on a pipe.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 "$((1280 * scale))x$((1024 * scale))x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 20 -u "$display_fd" display_number
export DISPLAY=":$display_number"

(cd "$work" && QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" exec "$program") >"$work/app.log" 2>&1 &
app_pid=$!

# An error report of the start-up (a computer with a single address, say)
# comes before the window: answer it with Enter, as a technician would.
window=""
for _ in $(seq 1 200); do
  if box="$(xdotool search --name "^${title}\$" 2>/dev/null | head -n 1)" && [[ -n "$box" ]]; then
    echo "start-up report shown; closing it"
    xdotool windowfocus --sync "$box" key Return || true
  fi
  if window="$(xdotool search --onlyvisible --name "^${caption}\$" 2>/dev/null | head -n 1)" && [[ -n "$window" ]]; then
    break
  fi
  kill -0 "$app_pid" 2>/dev/null || { cat "$work/app.log"; echo "the program ended before its window showed"; exit 1; }
  sleep 0.1
done
[[ -n "$window" ]] || { cat "$work/app.log"; echo "no window captioned '$caption'"; exit 1; }
echo "window $window found by its caption"

sleep 1  # let the first paint finish
mkdir -p "$(dirname "$screenshot")"
import -window "$window" "$screenshot"
echo "screenshot: $screenshot ($(identify -format '%wx%h' "$screenshot"))"

# "Выход" lies at 426,727 (70 x 23) in the window's client area.
xdotool mousemove --window "$window" "$(( (426 + 35) * scale ))" "$(( (727 + 11) * scale ))" click 1
for _ in $(seq 1 100); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$app_pid" 2>/dev/null; then
  echo "the program did not end after \"Выход\""
  exit 1
fi
set +e
wait "$app_pid"
status=$?
set -e
app_pid=""
[[ "$status" == 0 ]] || { cat "$work/app.log"; echo "exit code $status"; exit 1; }
[[ -f "$work/iphist.dat" ]] || { echo "no iphist.dat written"; exit 1; }
echo "ended with exit code 0; iphist.dat holds $(wc -c <"$work/iphist.dat") bytes"
