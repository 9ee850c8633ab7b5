#!/usr/bin/env bash
# Runs window tests of tests_ui in a real X server (Xvfb, the xcb platform),
# where the fonts are drawn as on a desktop.
#   WindowTestsInXServer.sh TESTS_UI FILTER [SCALE]
# SCALE sets QT_SCALE_FACTOR (2 for twice the pixel density).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/XServer.sh"
tests_ui="$1"
filter="$2"
scale="${3:-1}"
command -v Xvfb >/dev/null || { echo "missing Xvfb (scripts/setup installs it)"; exit 1; }
work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb "$((1280 * scale))x$((1024 * scale))" "$work/xvfb.log"
QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" "$tests_ui" --gtest_filter="$filter"
