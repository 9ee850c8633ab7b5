#!/usr/bin/env bash
# Starts the program in a real X server (Xvfb), finds its window by its
# caption, checks its size and place, takes a screenshot, presses Enter and
# Esc (which must close nothing), ends it, and checks that it ended with exit
# code 0 and left the address history its computer calls for.
#   RealWindowTest.sh [OPTIONS] PROGRAM SCREENSHOT.png [SCALE]
# SCALE sets QT_SCALE_FACTOR (2 for twice the pixel density). Options:
#   --exit=button      click "Выход" (the default)
#   --exit=wm-close    ask a window manager to close the window, as its
#                      title bar's close button does
#   --exit=close-key   press Alt+F4, the window manager's close key
#   --twice=REF.png    the screenshot must be exactly SCALE times REF's size
#   --host=NAME:A[,B]  run in private UTS and mount namespaces where the host
#                      is NAME with the addresses A, B... (root only; exit
#                      code 77, a skip, elsewhere). Nothing is sent to them.
#   --report=any|none|expected  whether a start-up error report must come
#                      (before the window shows) or must not (default any)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/XServer.sh"
exit_by=button
reference=""
fake_host=""
report=any
while [[ "${1:-}" == --* ]]; do
  case "$1" in
    --exit=*) exit_by="${1#--exit=}" ;;
    --twice=*) reference="${1#--twice=}" ;;
    --host=*) fake_host="${1#--host=}" ;;
    --report=*) report="${1#--report=}" ;;
    *) echo "unknown option $1"; exit 2 ;;
  esac
  shift
done
program="$(realpath "$1")"
screenshot="$2"
scale="${3:-1}"
caption='TIRV Soft Set IP Cont v1.9'
title='Настройка TIRV Cont IP'
skip=77

# A host of our own: the script runs again inside the namespaces, where the
# host name and the hosts file are the test's and nobody else sees them.
if [[ -n "$fake_host" && -z "${TIRV_FAKE_HOST_READY:-}" ]]; then
  [[ "$(id -u)" == 0 ]] || { echo "skipped: a host of its own needs root"; exit "$skip"; }
  unshare --uts --mount --fork true 2>/dev/null || { echo "skipped: no namespaces here"; exit "$skip"; }
  TIRV_FAKE_HOST_READY=1 exec unshare --uts --mount --fork -- bash "$0" --exit="$exit_by" --twice="$reference" \
    --host="$fake_host" --report="$report" "$program" "$screenshot" "$scale"
fi

tools=(Xvfb xdotool import identify compare getent)
[[ "$exit_by" != button ]] && tools+=(openbox wmctrl)
require_tools "${tools[@]}"
start_work

if [[ -n "$fake_host" ]]; then
  name="${fake_host%%:*}"
  : >"$work/hosts"
  IFS=, read -r -a addresses <<<"${fake_host#*:}"
  for address in "${addresses[@]}"; do echo "$address $name" >>"$work/hosts"; done
  echo "127.0.0.1 localhost" >>"$work/hosts"
  mount --bind "$work/hosts" /etc/hosts
  hostname "$name"
  echo "host $name with ${addresses[*]}"
fi

write_expected_history "$work/expected-iphist"

start_xvfb "$((1280 * scale))x$((1024 * scale))" "$work/xvfb.log"

if [[ "$exit_by" != button ]]; then
  openbox --sm-disable >"$work/wm.log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 1 100); do
    wmctrl -m >/dev/null 2>&1 && break
    sleep 0.1
  done
  wmctrl -m >/dev/null 2>&1 || { cat "$work/wm.log"; fail "the window manager did not start"; }
fi
# Gives a window the keyboard: through the window manager when there is one.
focus() {
  if [[ -n "$wm_pid" ]]; then xdotool windowactivate --sync "$1"; else xdotool windowfocus --sync "$1"; fi
}

(cd "$work" && QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" exec "$program") >"$work/app.log" 2>&1 &
app_pid=$!

# An error report of the start-up (a host name that cannot be resolved, say)
# comes before the window: answer it with Enter, as a technician would. The
# window is looked for first, so that a box seen after it was there with it.
window=""
reports=0
for _ in $(seq 1 200); do
  window="$(xdotool search --onlyvisible --name "^${caption}\$" 2>/dev/null | head -n 1 || true)"
  if box="$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1)" && [[ -n "$box" ]]; then
    [[ -z "$window" ]] || fail "the start-up report came after the window showed"
    echo "start-up report shown before the window; closing it"
    reports=$((reports + 1))
    focus "$box" 2>/dev/null && xdotool key --clearmodifiers Return || true
  fi
  [[ -n "$window" ]] && break
  kill -0 "$app_pid" 2>/dev/null || fail "the program ended before its window showed"
  sleep 0.1
done
[[ -n "$window" ]] || fail "no window captioned '$caption'"
echo "window $window found by its caption"
case "$report" in
  none) ((reports == 0)) || fail "a start-up report came" ;;
  expected) ((reports > 0)) || fail "no start-up report came" ;;
esac

# The client area is 513 x 776 at 96 dpi, and the window is centred on the
# 1280 x 1024 desktop; a window manager's frame moves it by its own border.
eval "$(xdotool getwindowgeometry --shell "$window")"
[[ "${WIDTH}x${HEIGHT}" == "$((513 * scale))x$((776 * scale))" ]] || fail "client area ${WIDTH}x${HEIGHT}"
if [[ -z "$wm_pid" ]]; then
  [[ "$X,$Y" == "$((375 * scale)),$((104 * scale))" ]] || fail "placed at $X,$Y, not centred"
fi

sleep 1  # let the first paint finish
mkdir -p "$(dirname "$screenshot")"
import -window "$window" "$screenshot"
size="$(identify -format '%wx%h' "$screenshot")"
echo "screenshot: $screenshot ($size)"
[[ "$size" == "$((513 * scale))x$((776 * scale))" ]] || fail "screenshot of $size"
if [[ -n "$reference" ]]; then
  [[ -f "$reference" ]] || fail "no reference screenshot $reference"
  IFS=x read -r ref_width ref_height <<<"$(identify -format '%wx%h' "$reference")"
  [[ "$size" == "$((ref_width * scale))x$((ref_height * scale))" ]] ||
    fail "screenshot of $size is not $scale times ${ref_width}x${ref_height}"
  echo "exactly $scale times the size of $reference"
fi

# Enter and Esc close nothing, whichever control has the focus at start. The
# Tab after them moves the focus, which shows: then all three have been
# handled, and the keyboard does reach the window.
focus "$window"
sleep 0.5
import -window "$window" "$work/before-keys.png"
xdotool key --clearmodifiers Return KP_Enter Escape Tab
changed=""
for _ in $(seq 1 50); do
  kill -0 "$app_pid" 2>/dev/null || fail "the program ended on Enter or Esc"
  import -window "$window" "$work/after-keys.png" 2>/dev/null || fail "the window closed on Enter or Esc"
  if [[ "$(compare -metric AE "$work/before-keys.png" "$work/after-keys.png" null: 2>&1 || true)" != 0 ]]; then
    changed=yes
    break
  fi
  sleep 0.1
done
[[ -n "$changed" ]] || fail "the keys never reached the window"
xdotool search --onlyvisible --name "^${caption}\$" >/dev/null 2>&1 || fail "the window closed on Enter or Esc"
echo "Enter and Esc closed nothing"

case "$exit_by" in
  button)
    # "Выход" lies at 426,727 (70 x 23) in the window's client area.
    xdotool mousemove --window "$window" "$(((426 + 35) * scale))" "$(((727 + 11) * scale))" click 1 ;;
  wm-close)
    # The window manager sends the window WM_DELETE_WINDOW.
    wmctrl -c "$caption" ;;
  close-key)
    focus "$window"
    xdotool key --clearmodifiers alt+F4 ;;
  *) fail "unknown way to exit: $exit_by" ;;
esac
for _ in $(seq 1 100); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "the program did not end after $exit_by"
set +e
wait "$app_pid"
status=$?
set -e
app_pid=""
[[ "$status" == 0 ]] || fail "exit code $status"
[[ -f "$work/iphist.dat" ]] || fail "no iphist.dat written"
cmp -s "$work/iphist.dat" "$work/expected-iphist" ||
  fail "iphist.dat holds '$(od -An -c "$work/iphist.dat")', not '$(od -An -c "$work/expected-iphist")'"
echo "ended by $exit_by with exit code 0; iphist.dat holds $(wc -c <"$work/iphist.dat") bytes, as expected"
