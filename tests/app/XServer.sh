# Shared by the real-window test scripts (sourced, not run).

# The computer's first local address, as the program finds it: the first of
# the resolver's addresses for the host name, unless they are all loopback
# (127.0.0.0/8) or none; then the first IPv4 address of an interface that is
# up and not loopback, when there is one.
first_local_address() {
  local answer loopback_interfaces interface_address
  answer="$(getent ahostsv4 "$(hostname)" | awk '!seen[$1]++ { print $1 }' || true)"
  if grep -qv '^127\.' <<<"$answer"; then
    head -n 1 <<<"$answer"
    return
  fi
  loopback_interfaces="$(ip -o link show | awk -F': ' '/[<,]LOOPBACK[,>]/ { print $2 }')"
  interface_address="$(ip -4 -o addr show up | awk -v skip="$loopback_interfaces" '
    BEGIN { n = split(skip, names, "\n"); for (i = 1; i <= n; i++) loopback[names[i]] = 1 }
    !($2 in loopback) { split($4, a, "/"); if (a[1] !~ /^127\./) { print a[1]; exit } }')"
  if [[ -n "$interface_address" ]]; then
    echo "$interface_address"
  else
    head -n 1 <<<"$answer"
  fi
}

# Writes to $1 what the address history must hold at the end: the computer's
# first local address followed by CR LF, or nothing when it is 127.0.0.1 (or none).
write_expected_history() {
  local first_address
  first_address="$(first_local_address)"
  if [[ -z "$first_address" || "$first_address" == 127.0.0.1 ]]; then
    printf '' >"$1"
  else
    printf '%s\r\n' "$first_address" >"$1"
  fi
}

# Starts Xvfb with a screen of $1 (WIDTHxHEIGHT), its output in $2; sets
# xvfb_pid and DISPLAY. Xvfb chooses a free display number and tells it on a
# pipe; a server that does not then answer (seen on a loaded machine) is
# started again, three times at most.
start_xvfb() {
  local display_fd display_number attempt
  for attempt in 1 2 3; do
    exec {display_fd}<> <(:)
    Xvfb -displayfd "$display_fd" -screen 0 "$1x24" -nolisten tcp >"$2" 2>&1 &
    xvfb_pid=$!
    display_number=""
    read -r -t 30 -u "$display_fd" display_number || true
    exec {display_fd}<&-
    export DISPLAY=":$display_number"
    if [[ -n "$display_number" ]] && xdpyinfo >/dev/null 2>&1; then
      return 0
    fi
    echo "Xvfb (attempt $attempt) gave display '$display_number' that does not answer:"
    cat "$2"
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  done
  echo "FAILED: no X server"
  exit 1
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
