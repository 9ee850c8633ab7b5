#!/usr/bin/env bash
# The program's command line: --help and --version answer on standard output
# and exit 0 without connecting to a display (the xcb platform with no
# DISPLAY would fail at once); any other argument is ignored and the window
# starts as without it.
#   CommandLineTest.sh PROGRAM VERSION
set -euo pipefail
program="$(realpath "$1")"
version="$2"
work="$(mktemp -d)"
app_pid=""
cleanup() {
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*"
  exit 1
}

# Runs the program with no display; sets status, out and err.
run_without_display() {
  set +e
  (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$program" "$@") >"$work/out" 2>"$work/err"
  status=$?
  set -e
  out="$(cat "$work/out")"
  err="$(cat "$work/err")"
}

for args in "--version" "--bogus --version" "--version --help"; do
  # shellcheck disable=SC2086
  run_without_display $args
  [[ "$status" == 0 ]] || fail "$args: exit code $status, stderr: $err"
  [[ "$out" == "tirv-cont-ip $version" ]] || fail "$args printed '$out'"
  [[ -z "$err" ]] || fail "$args wrote to stderr: $err"
done
echo "--version: tirv-cont-ip $version"

for args in "--help" "-x --help extra" "--help --version"; do
  # shellcheck disable=SC2086
  run_without_display $args
  [[ "$status" == 0 ]] || fail "$args: exit code $status, stderr: $err"
  [[ "$out" == "Usage: tirv-cont-ip [--help | --version]"* ]] || fail "$args printed '$out'"
  for word in --help --version iphist.dat "Exit status"; do
    [[ "$out" == *"$word"* ]] || fail "the help does not mention $word"
  done
  [[ -z "$err" ]] || fail "$args wrote to stderr: $err"
done
echo "--help: $(head -n 1 "$work/out")"
[[ ! -e "$work/iphist.dat" ]] || fail "--help or --version started the window (iphist.dat written)"

# Any other argument: the window starts (offscreen here) and keeps running.
(cd "$work" && QT_QPA_PLATFORM=offscreen exec "$program" --bogus -v extra) >"$work/out" 2>"$work/err" &
app_pid=$!
sleep 2
kill -0 "$app_pid" 2>/dev/null || fail "the program ended on unknown arguments: $(cat "$work/out" "$work/err")"
[[ ! -s "$work/out" ]] || fail "the program wrote to stdout: $(cat "$work/out")"
echo "unknown arguments ignored: the window runs"
