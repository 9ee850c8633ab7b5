#!/usr/bin/env bash
# tirv-fleet in a real X server (Xvfb) against the fleet simulator: the
# simulator's devices and the window each in a network namespace of this
# test's own, joined by a veth link (nothing is sent outside them). Driven by
# keys and clicks as a technician does:
#  - the targets typed and Enter pressed: a scan of a /24 finds the 40 devices;
#  - one cell edited (F2), five rows numbered from a first address, one row
#    given a gateway off its subnet; the window is photographed; nothing is
#    sent before the confirmation; Write: the changed rows are ok (the table
#    exported through the File menu says so), the simulator's devices hold the
#    new values and the refused row got no write;
#  - Undo last write: the devices hold their old values again;
#  - Stop during a scan of 4,096 devices: the requests end and no more go out;
#  - Ctrl+Q asks before it drops the refused row's change, then closes the
#    window with exit code 0;
#  - a write of 21 slow devices (two at a time; the first ignores writes)
#    closed with Ctrl+Q halfway: the question, "Stop and quit", the question
#    about the rows left unwritten, the window ends with exit code 0 once the
#    devices in flight have their records;
#  - started again, the window has the size it was closed at; Undo reads that job's devices and writes back exactly
#    those the closed write reached; the one that ignored the write, already
#    back, is sent nothing (the Undo dialog is photographed too);
#  - Redo writes the change again; Ctrl+Q ends with exit code 0.
# The clicks land on the places of the window's controls at its size of
# 1100x600 (no window manager: it sits at 0,0).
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
big_pid=""
slow_pid=""
ignoring_pid=""
trap 'for pid in "$sim_pid" "$big_pid" "$slow_pid" "$ignoring_pid"; do [[ -n "$pid" ]] && kill "$pid" 2>/dev/null; done
      ip netns del "$tool" 2>/dev/null; ip netns del "$devices" 2>/dev/null; cleanup' EXIT
ip netns add "$tool" && ip netns add "$devices" || { echo "skipped: cannot make network namespaces"; exit "$skip"; }
ip -n "$tool" link add "tfw$$t" type veth peer name "tfw$$d" netns "$devices"
ip -n "$tool" addr add 10.231.1.1/24 dev "tfw$$t"
ip -n "$tool" link set "tfw$$t" up
ip -n "$tool" link set lo up
ip -n "$tool" route add 10.231.0.0/24 dev "tfw$$t"
ip -n "$tool" route add 10.232.0.0/20 dev "tfw$$t"
ip -n "$tool" route add 10.233.0.0/24 dev "tfw$$t"
ip -n "$devices" link set "tfw$$d" up
ip -n "$devices" link set lo up
ip -n "$devices" route add 10.231.1.0/24 dev "tfw$$d"
ip -n "$devices" route add local 10.231.0.0/24 dev lo
ip -n "$devices" route add local 10.232.0.0/20 dev lo
ip -n "$devices" route add local 10.233.0.0/24 dev lo

ip netns exec "$devices" "$simulator" --address 10.231.0.1 --count 40 --gateway 10.231.0.254 >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 1 200); do
  (($(grep -c '^state ' "$work/sim.log" || true) >= 40)) && break
  sleep 0.05
done
(($(grep -c '^state ' "$work/sim.log" || true) >= 40)) || { cat "$work/sim.log"; fail "the simulator did not start"; }
# The 4,096 devices the Stop is pressed among.
ip netns exec "$devices" "$simulator" --address 10.232.0.0 --count 4096 --gateway 10.232.15.254 \
  --netmask 255.255.240.0 >"$work/big.log" 2>&1 &
big_pid=$!

start_xvfb 1280x800 "$work/xvfb.log"
# The id of the visible window captioned $1 (a pattern of the whole
# caption); "" when $2 searches 0.05 s apart found none.
find_window() {
  local id=""
  for _ in $(seq 1 "$2"); do
    id="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)"
    [[ -n "$id" ]] && break
    sleep 0.05
  done
  echo "$id"
}
# Starts the program, its settings and journal in the test's folder; sets
# app_pid and window.
start_app() {
  ip netns exec "$tool" env HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" LANG=C.UTF-8 \
    "$program" >>"$work/app.log" 2>&1 &
  app_pid=$!
  window="$(find_window "$caption" 200)"
  [[ -n "$window" ]] || fail "no window captioned '$caption'"
  echo "window $window found by its caption"
  xdotool windowfocus --sync "$window"
  sleep 0.3
}
# Waits up to 20 s for the program to end; fails unless with exit code 0.
ended_with_0() {
  local code=0
  for _ in $(seq 1 400); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$app_pid" 2>/dev/null && fail "$1 did not end the window"
  wait "$app_pid" || code=$?
  app_pid=""
  ((code == 0)) || fail "exit code $code after $1"
}
# Answers the question a quit with changes not written asks (after $1) with
# "Quit and drop them" (Alt+Q).
drop_changes() {
  local question=""
  question="$(find_window 'Changes not written' 200)"
  [[ -n "$question" ]] || fail "$1 with changes not written asked nothing"
  kill -0 "$app_pid" 2>/dev/null || fail "the window ended before the answer about its changes"
  xdotool windowfocus --sync "$question"
  xdotool key --clearmodifiers alt+q
  echo "$1 with changes not written asks first"
}
start_app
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
kill -0 "$app_pid" 2>/dev/null || fail "the window ended during the scan"

# Where the controls are: rows are 20 pixels high under the header.
row_y() { echo $((111 + 20 * $1)); }
telemetry_x=150
gateway_x=355
number_button=(688 66)
undo_button=(1040 66)
stop_button=(964 38)
targets_box=(400 38)
file_menu=(19 8)
export_item=(76 29)
confirm_write=(583 376)  # in the confirmation, 720x400
click() { xdotool mousemove --window "$window" "$1" "$2" click "${3:-1}"; sleep 0.3; }
mark=0  # the simulator's lines before the write or undo under test
state_of() {  # the simulator's last state line of a device (by its address now) since the mark
  tail -n +$((mark + 1)) "$work/sim.log" | grep "^state device=$1 " | tail -n 1
}
writes() { grep -c '^recv .*kind=write' "$work/sim.log" || true; }
# Runs "$@" (a key or a click that opens the confirmation captioned $1) until
# the confirmation opens (the control stays disabled until the job before has
# ended), checks that nothing was written meanwhile and presses Write.
confirm() {
  local caption="$1" dialog=""
  shift
  for _ in $(seq 1 20); do
    "$@"
    dialog="$(find_window "$caption" 10)"
    [[ -n "$dialog" ]] && break
  done
  [[ -n "$dialog" ]] || fail "no confirmation '$caption'"
  sleep 0.3
  (($(writes) == writes_before)) || fail "a write went out before the confirmation"
  xdotool mousemove --window "$dialog" "${confirm_write[@]}" click 1
}
# Exports the table through the File menu into $1.
export_table() {
  local dialog=""
  click "${file_menu[@]}"
  click "${export_item[@]}"
  dialog="$(find_window Export 100)"
  [[ -n "$dialog" ]] || fail "no Export dialog"
  sleep 0.3
  xdotool type --delay 2 "$1"
  xdotool key --clearmodifiers Return
  for _ in $(seq 1 100); do [[ -s "$1" ]] && break; sleep 0.05; done
  [[ -s "$1" ]] || fail "the table was not exported to $1"
}
# The status column of the exported row of a host.
status_of() { awk -F, -v h="$2" '$1 == h {print $9}' "$1"; }

# One cell edited, five rows numbered, one row given a gateway off its subnet.
click "$telemetry_x" "$(row_y 0)"
xdotool key F2
xdotool key ctrl+a
xdotool type --delay 5 '7001'
xdotool key Return
click "$telemetry_x" "$(row_y 2)"
xdotool keydown shift
click "$telemetry_x" "$(row_y 6)"
xdotool keyup shift
click "${number_button[@]}"
xdotool type --delay 5 '10.231.0.101'
xdotool key Return
sleep 0.3
click "$gateway_x" "$(row_y 9)"
xdotool key F2
xdotool key ctrl+a
xdotool type --delay 5 '10.99.0.1'
xdotool key Return
sleep 0.5
mkdir -p "$(dirname "$screenshot")"
import -window "$window" "$screenshot"
echo "screenshot: $screenshot ($(identify -format '%wx%h' "$screenshot"))"

writes_before="$(writes)"
mark="$(wc -l <"$work/sim.log")"
((writes_before == 0)) || fail "$writes_before writes went out before Write"
confirm 'Write the changed rows' xdotool key --clearmodifiers ctrl+s
expected=(
  "10.231.0.1 telemetry-port=7001 .* ip-address=10.231.0.1 "
  "10.231.0.101 telemetry-port=6024 .* ip-address=10.231.0.101 "
  "10.231.0.102 .* ip-address=10.231.0.102 "
  "10.231.0.103 .* ip-address=10.231.0.103 "
  "10.231.0.104 .* ip-address=10.231.0.104 "
  "10.231.0.105 .* ip-address=10.231.0.105 "
)
# grep -q reads from a process substitution, not a pipe: under pipefail a
# writer cut off by grep's early exit (SIGPIPE) would fail the check.
holds() { grep -q "^state device=$1" <(tail -n +$((mark + 1)) "$work/sim.log"); }
for _ in $(seq 1 200); do
  all=1
  for line in "${expected[@]}"; do holds "$line" || all=0; done
  ((all)) && break
  sleep 0.05
done
for line in "${expected[@]}"; do holds "$line" || fail "no device holds: $line"; done
echo "the simulator's devices hold the new values"
grep -q '^recv device=10.231.0.10 .*kind=write' "$work/sim.log" && fail "the refused row 10.231.0.10 was written"
grep -q '^state device=10.231.0.10 .*gateway=10.99.0.1' "$work/sim.log" && fail "the refused gateway reached a device"
sleep 1  # the clock commands and the table's last frame
export_table "$work/written.csv"
for host in 10.231.0.1 10.231.0.101 10.231.0.102 10.231.0.103 10.231.0.104 10.231.0.105; do
  [[ "$(status_of "$work/written.csv" "$host")" == ok ]] || { cat "$work/written.csv"; fail "row $host is not ok"; }
done
[[ "$(status_of "$work/written.csv" 10.231.0.10)" == refused ]] || fail "row 10.231.0.10 is not refused"
echo "every written row ok, the refused one refused and not sent"

# Undo: the devices hold their values from before.
writes_before="$(writes)"
mark="$(wc -l <"$work/sim.log")"
confirm 'Undo the last write' click "${undo_button[@]}"
before=(
  "10.231.0.1 telemetry-port=6024 .* ip-address=10.231.0.1 "
  "10.231.0.3 .* ip-address=10.231.0.3 "
  "10.231.0.4 .* ip-address=10.231.0.4 "
  "10.231.0.5 .* ip-address=10.231.0.5 "
  "10.231.0.6 .* ip-address=10.231.0.6 "
  "10.231.0.7 .* ip-address=10.231.0.7 "
)
# The last state line of each device is the one that counts.
back() { [[ "$(state_of "${1%% *}")" =~ ^state\ device=$1 ]]; }
for _ in $(seq 1 200); do
  all=1
  for line in "${before[@]}"; do back "$line" || all=0; done
  ((all)) && break
  sleep 0.05
done
for line in "${before[@]}"; do back "$line" || fail "not back: $line (now: $(state_of "${line%% *}"))"; done
echo "undone: the devices hold their old values again"
sleep 1

# Stop during a scan of 4,096 devices: the requests end and no more go out.
(($(grep -c '^state ' "$work/big.log" || true) >= 4096)) || fail "the simulator of 4,096 devices did not start"
reads() { grep -c '^recv .*kind=read' "$work/big.log" || true; }
# The targets box takes typing once the undo's job has ended.
scan_big() {
  click "${targets_box[@]}"
  xdotool key ctrl+a
  xdotool type --delay 2 '10.232.0.0/20'
  xdotool key --clearmodifiers Return
}
for _ in $(seq 1 20); do
  scan_big
  for _ in $(seq 1 25); do (($(reads) > 0)) && break 2; sleep 0.02; done
done
(($(reads) > 0)) || fail "the scan of 4,096 devices sent nothing"
click "${stop_button[@]}"
stopped_at="$(date +%s%N)"
# It ends: the count of requests stands still (a generous bound against hanging).
last=-1
ended=""
for _ in $(seq 1 100); do
  now="$(reads)"
  if ((now == last)); then ended="$(date +%s%N)"; break; fi
  last="$now"
  sleep 0.1
done
[[ -n "$ended" ]] || fail "requests still went out 10 s after Stop"
echo "stopped after $last of 4,096 requests; they ended within $(((ended - stopped_at) / 1000000)) ms"
((last < 4096)) || fail "Stop ended nothing: all 4,096 devices were asked"
sleep 2
(($(reads) == last)) || fail "$(($(reads) - last)) requests went out after the scan had ended"
echo "no request after Stop"

kill -0 "$app_pid" 2>/dev/null || fail "the window ended"
# The next start opens at the size this one is closed at.
xdotool windowsize --sync "$window" 1200 700
xdotool key --clearmodifiers ctrl+q
drop_changes "Ctrl+Q"  # the refused row keeps its change
ended_with_0 "Ctrl+Q"
echo "ended by Ctrl+Q with exit code 0"

# ---- A write closed halfway; the restart; Undo and Redo ---------------------
# The first device ignores writes; the twenty after it answer 150 ms late.
ip netns exec "$devices" "$simulator" --address 10.233.0.1 --count 1 --gateway 10.233.0.254 --ignore-writes \
  --mac 00-AC-6E-25-00-01 >"$work/ignoring.log" 2>&1 &
ignoring_pid=$!
ip netns exec "$devices" "$simulator" --address 10.233.0.2 --count 20 --gateway 10.233.0.254 --reply-delay 150 \
  --mac 00-AC-6E-25-00-02 >"$work/slow.log" 2>&1 &
slow_pid=$!
for _ in $(seq 1 200); do
  (($(grep -c '^state ' "$work/slow.log" || true) >= 20)) && grep -q '^state ' "$work/ignoring.log" && break
  sleep 0.05
done
(($(grep -c '^state ' "$work/slow.log" || true) >= 20)) || fail "the slow simulator did not start"
# Two devices written at once: the write of 21 takes seconds.
conf="$work/config/tirv/tirv-fleet.conf"
if grep -q '^\[options\]' "$conf" 2>/dev/null; then
  sed -i 's/^\[options\]$/[options]\njobs=2/' "$conf"
else
  printf '\n[options]\njobs=2\n' >>"$conf"
fi
journal="$work/data/tirv/tirv-fleet/journal.csv"
# The journal's field $2 of the records of job $1 (its status is field 18).
job_records() { awk -F, -v j="$1" '$2 == j' "$journal"; }
last_job() { tail -n 1 "$journal" | cut -d, -f2; }
slow_writes() { cat "$work/slow.log" "$work/ignoring.log" | grep -c '^recv .*kind=write' || true; }
slow_state() { grep "^state device=$1 " "$work/slow.log" "$work/ignoring.log" | tail -n 1; }

start_app
size="$(xdotool getwindowgeometry "$window" | awk '/Geometry:/ {print $2}')"
[[ "$size" == 1200x700 ]] || fail "the window opened at $size, not at the 1200x700 it was closed at"
echo "the window opens at the size it was closed at"
xdotool windowsize --sync "$window" 1100 600  # the clicks below land on the places of 1100x600
sleep 0.3
click "${targets_box[@]}"
xdotool key ctrl+a
xdotool type --delay 2 '10.233.0.0/27'
xdotool key --clearmodifiers Return
for _ in $(seq 1 200); do
  (($(grep -c '^recv .*kind=read' "$work/slow.log" || true) >= 20)) && grep -q '^recv .*kind=read' "$work/ignoring.log" && break
  sleep 0.05
done
sleep 2  # the silent addresses of the /27
# Every row one telemetry port, through Set column.
set_column_button=(597 66)
click "$telemetry_x" "$(row_y 0)"
xdotool key ctrl+a
click "${set_column_button[@]}"
xdotool key Tab
xdotool type --delay 5 '7100'
xdotool key Return
sleep 0.5
# Without a window manager a click gives the window the keyboard back.
click "$telemetry_x" "$(row_y 0)"
writes_before="$(writes)"
confirm 'Write the changed rows' xdotool key --clearmodifiers ctrl+s
sleep 0.9
click "$telemetry_x" "$(row_y 0)"
xdotool key --clearmodifiers ctrl+q
question="$(find_window 'Write in progress' 100)"
[[ -n "$question" ]] || fail "closing during the write asked nothing"
kill -0 "$app_pid" 2>/dev/null || fail "the window ended before the answer"
echo "closing during the write asks first"
xdotool windowfocus --sync "$question"
xdotool key --clearmodifiers alt+s
drop_changes "Stop and quit"  # the rows the stop left unwritten keep their change
ended_with_0 "Stop and quit"
closed_job="$(last_job)"
pending="$(job_records "$closed_job" | awk -F, '$18 == "pending"' | wc -l)"
outcomes="$(job_records "$closed_job" | awk -F, '$18 != "pending"' | wc -l)"
((pending > 0 && pending < 21)) || fail "the closed write sent $pending of 21 devices a write, not some"
((outcomes == pending)) || fail "$pending writes went out but $outcomes outcomes reached the journal"
grep -q . <(job_records "$closed_job" | awk -F, '$3 == "10.233.0.1" && $18 == "mismatch"') ||
  fail "the device that ignores writes was not written first (or did not end mismatch)"
written_hosts="$(job_records "$closed_job" | awk -F, '$18 == "pending" {print $3}' | sort)"
echo "stopped and quit: $pending devices written, each with its record; exit code 0"

# Started again: Undo offers the closed write.
start_app
mark_slow="$(cat "$work/slow.log" "$work/ignoring.log" | wc -l)"
writes_before="$(writes)"
confirm_undo() {
  local dialog=""
  for _ in $(seq 1 40); do
    click "${undo_button[@]}"
    dialog="$(find_window "$1" 20)"
    [[ -n "$dialog" ]] && break
  done
  [[ -n "$dialog" ]] || fail "no dialog '$1'"
  sleep 0.5
  import -window "$dialog" "$(dirname "$screenshot")/fleet-$2.png"
  xdotool mousemove --window "$dialog" "${confirm_write[@]}" click 1
}
confirm_undo 'Undo the last write' undo
undo_job=""
for _ in $(seq 1 200); do
  undo_job="$(last_job)"
  [[ "$undo_job" == */undo ]] && (($(job_records "$undo_job" | awk -F, '$18 != "pending"' | wc -l) >= pending)) && break
  sleep 0.05
done
[[ "$undo_job" == */undo ]] || fail "no undo in the journal after Undo"
undone_hosts="$(job_records "$undo_job" | awk -F, '$18 != "pending" {print $3}' | sort)"
[[ "$undone_hosts" == "$written_hosts" ]] || fail "the undo took back $(echo $undone_hosts), the closed write wrote $(echo $written_hosts)"
grep -qx unchanged <(job_records "$undo_job" | awk -F, '$3 == "10.233.0.1" {print $18}') ||
  fail "the device that ignored the write was not already back"
grep -q '^recv .*kind=write' <(tail -n +$((mark_slow + 1)) "$work/ignoring.log") && fail "the undo wrote to the device already back"
for host in $(echo "$written_hosts" | grep -v '^10\.233\.0\.1$'); do
  [[ "$(slow_state "$host")" == *"telemetry-port=6024 "* ]] || fail "$host not back: $(slow_state "$host")"
done
echo "the undo wrote back the $pending devices of the closed write; the one that ignored it was sent nothing"
sleep 1

# Redo: the change again.
confirm_undo 'Redo the undone write' redo
for _ in $(seq 1 200); do
  [[ "$(last_job)" == */redo ]] && (($(job_records "$(last_job)" | awk -F, '$18 != "pending"' | wc -l) >= pending)) && break
  sleep 0.05
done
[[ "$(last_job)" == */redo ]] || fail "no redo in the journal after Redo"
for host in $(echo "$written_hosts" | grep -v '^10\.233\.0\.1$'); do
  [[ "$(slow_state "$host")" == *"telemetry-port=7100 "* ]] || fail "$host not written again: $(slow_state "$host")"
done
echo "redone: the devices hold the change again"
sleep 1
click "$telemetry_x" "$(row_y 0)"
xdotool key --clearmodifiers ctrl+q
ended_with_0 "Ctrl+Q after the redo"
echo "ended by Ctrl+Q with exit code 0"
