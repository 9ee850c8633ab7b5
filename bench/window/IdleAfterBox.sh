#!/usr/bin/env bash
# The idle cost after an error box closed by Return, in a real X server
# (Xvfb): bench_window_idle --after-box shows the box, this script presses
# Return into it as a technician's keyboard would reach it, and the bench
# measures the idle span that follows.
#   IdleAfterBox.sh BENCH_WINDOW_IDLE [SECONDS]   prints the bench's line
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../tests/app/XServer.sh"
bench="$1"
seconds="${2:-10}"
title='Настройка TIRV Cont IP'
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup installs it)" >&2; exit 1; }
done
work="$(mktemp -d)"
xvfb_pid=""
bench_pid=""
cleanup() {
  [[ -n "$bench_pid" ]] && kill "$bench_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb 1280x1024 "$work/xvfb.log"
QT_QPA_PLATFORM=xcb "$bench" --after-box --seconds "$seconds" >"$work/out" 2>"$work/err" &
bench_pid=$!
box=""
for _ in $(seq 1 200); do
  box="$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1 || true)"
  [[ -n "$box" ]] && break
  kill -0 "$bench_pid" 2>/dev/null || { cat "$work/err" >&2; echo "the bench ended before its box showed" >&2; exit 1; }
  sleep 0.1
done
[[ -n "$box" ]] || { echo "no box captioned '$title'" >&2; exit 1; }
# The key goes down through the keyboard while the box has it, and its
# release is addressed to the box: a box that closes when the key goes down
# is gone by then, and the X server goes on repeating the key.
xdotool windowfocus --sync "$box"
xdotool key --window "$box" Return 2>/dev/null || true
wait "$bench_pid"
bench_pid=""
cat "$work/out"
