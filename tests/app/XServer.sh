# Shared by the real-window test scripts (sourced, not run).

# Writes to $1 what the address history must hold at the end: the computer's
# first address followed by CR LF, or nothing when it has only 127.0.0.1 (or none).
write_expected_history() {
  local first_address
  first_address="$(getent ahostsv4 "$(hostname)" | awk 'NR == 1 { print $1 }' || true)"
  if [[ -z "$first_address" || "$first_address" == 127.0.0.1 ]]; then
    printf '' >"$1"
  else
    printf '%s\r\n' "$first_address" >"$1"
  fi
}

# Starts Xvfb with a screen of $1 (WIDTHxHEIGHT), its output in $2; sets
# xvfb_pid and DISPLAY. Xvfb chooses a free display number and tells it on a pipe.
start_xvfb() {
  local display_fd display_number
  exec {display_fd}<> <(:)
  Xvfb -displayfd "$display_fd" -screen 0 "$1x24" -nolisten tcp >"$2" 2>&1 &
  xvfb_pid=$!
  read -r -t 20 -u "$display_fd" display_number
  export DISPLAY=":$display_number"
}

# Ends with status 1 unless every tool named is installed.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup installs it)"; exit 1; }
  done
}

# Makes the folder $work and, at exit, ends what the script started (the pids
# in flood_pid, app_pid, wm_pid, xvfb_pid) and removes the folder.
start_work() {
  work="$(mktemp -d)"
  flood_pid=""
  app_pid=""
  wm_pid=""
  xvfb_pid=""
  trap cleanup EXIT
}

cleanup() {
  local pid
  for pid in "$flood_pid" "$app_pid" "$wm_pid" "$xvfb_pid"; do
    [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}

# Shows the program's output and ends with status 1.
fail() {
  [[ -f "$work/app.log" ]] && cat "$work/app.log"
  echo "FAILED: $*"
  exit 1
}
