#!/usr/bin/env bash
# tirv-fleet's command line: --help and --version answer on standard output
# and exit 0, any other argument is refused with exit code 2 and a message on
# standard error; none of them connects to a display.
#   CommandLineTest.sh PROGRAM VERSION
set -euo pipefail
program="$(realpath "$1")"
version="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*"
  exit 1
}
# Sets status, out and err.
run() {
  set +e
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$program" "$@" >"$work/out" 2>"$work/err"
  status=$?
  set -e
  out="$(cat "$work/out")"
  err="$(cat "$work/err")"
}

run --version
[[ "$status" == 0 && "$out" == "tirv-fleet $version" && -z "$err" ]] || fail "--version: $status '$out' '$err'"
run --help
[[ "$status" == 0 && "$out" == "Usage: tirv-fleet [--help | --version]"* && -z "$err" ]] || fail "--help: $status '$out' '$err'"
[[ "$out" == *"tirv-fleet(1)"* ]] || fail "--help names no manual page"
# It takes no option with a value: "--help=" is no --help.
for args in "--bogus" "10.0.0.1" "--help=" "--version="; do
  run "$args"
  [[ "$status" == 2 ]] || fail "$args: exit code $status"
  [[ -z "$out" ]] || fail "$args printed '$out'"
  [[ "$err" == *"unknown argument '$args'"* ]] || fail "$args: stderr '$err'"
done
echo "tirv-fleet's command line answers without a display"
