#!/usr/bin/env bash
# tirv-fleet in a real X server (Xvfb) against the fleet simulator: the
# simulator's 40 devices and the window each in a network namespace of this
# test's own, joined by a veth link (nothing is sent outside them). The
# targets are typed and Enter pressed as a technician does; once every device
# was read the window is photographed, then closed by Ctrl+Q with exit code 0.
# Needs root (exit code 77, a skip, elsewhere).
#   FleetRealWindowTest.sh PROGRAM SIMULATOR SCREENSHOT.png
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../app/XServer.sh"
program="$(realpath "$1")"
simulator="$(realpath "$2")"
screenshot="$3"
caption='TIRV fleet'
skip=77

[[ "$(id -u)" == 0 ]] || { echo "skipped: network namespaces of its own need root"; exit "$skip"; }
require_tools Xvfb xdotool import identify ip
start_work
tool="tfw-$$-t"
devices="tfw-$$-d"
sim_pid=""
trap '[[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null; ip netns del "$tool" 2>/dev/null; ip netns del "$devices" 2>/dev/null; cleanup' EXIT
ip netns add "$tool" && ip netns add "$devices" || { echo "skipped: cannot make network namespaces"; exit "$skip"; }
ip -n "$tool" link add "tfw$$t" type veth peer name "tfw$$d" netns "$devices"
ip -n "$tool" addr add 10.231.1.1/24 dev "tfw$$t"
ip -n "$tool" link set "tfw$$t" up
ip -n "$tool" link set lo up
ip -n "$tool" route add 10.231.0.0/24 dev "tfw$$t"
ip -n "$devices" link set "tfw$$d" up
ip -n "$devices" link set lo up
ip -n "$devices" route add 10.231.1.0/24 dev "tfw$$d"
ip -n "$devices" route add local 10.231.0.0/24 dev lo

ip netns exec "$devices" "$simulator" --address 10.231.0.1 --count 40 --gateway 10.231.0.254 >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 1 200); do
  (($(grep -c '^state ' "$work/sim.log" || true) >= 40)) && break
  sleep 0.05
done
(($(grep -c '^state ' "$work/sim.log" || true) >= 40)) || { cat "$work/sim.log"; fail "the simulator did not start"; }

start_xvfb 1280x800 "$work/xvfb.log"
# The window's settings and journal in the test's folder.
ip netns exec "$tool" env HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" LANG=C.UTF-8 \
  "$program" >"$work/app.log" 2>&1 &
app_pid=$!
window=""
for _ in $(seq 1 200); do
  window="$(xdotool search --onlyvisible --name "^${caption}\$" 2>/dev/null | head -n 1 || true)"
  [[ -n "$window" ]] && break
  sleep 0.05
done
[[ -n "$window" ]] || fail "no window captioned '$caption'"
echo "window $window found by its caption"
xdotool windowfocus --sync "$window"
sleep 0.3
# The targets box has the keyboard at start.
xdotool type --delay 5 '10.231.0.0/24'
xdotool key --clearmodifiers Return
for _ in $(seq 1 400); do
  (($(grep -c '^recv .*kind=read' "$work/sim.log" || true) >= 40)) && break
  sleep 0.05
done
(($(grep -c '^recv .*kind=read' "$work/sim.log" || true) >= 40)) || fail "the scan did not read the 40 devices"
# The silent addresses' last attempts end within a second and a half.
sleep 2.5
mkdir -p "$(dirname "$screenshot")"
import -window "$window" "$screenshot"
echo "screenshot: $screenshot ($(identify -format '%wx%h' "$screenshot"))"
kill -0 "$app_pid" 2>/dev/null || fail "the window ended during the scan"
xdotool key --clearmodifiers ctrl+q
code=0
for _ in $(seq 1 200); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.05
done
kill -0 "$app_pid" 2>/dev/null && fail "Ctrl+Q did not end the window"
wait "$app_pid" || code=$?
app_pid=""
((code == 0)) || fail "exit code $code"
echo "ended by Ctrl+Q with exit code 0"
