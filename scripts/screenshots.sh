#!/usr/bin/env bash
# Renders the settings window's pages and its tray menu on a virtual X server with a system tray
# (Xvfb and trayer) into docs/ as PNG files, for the README.
# Usage: scripts/screenshots.sh [BUILD_FOLDER]   (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
for program in Xvfb trayer; do
  command -v "$program" >/dev/null || { echo "$program is missing: run scripts/setup.sh" >&2; exit 1; }
done
cmake --build "$build" --target screenshot_renderer -j2

display=:$((150 + RANDOM % 100))
while [[ -e /tmp/.X11-unix/X${display#:} ]]; do display=:$((${display#:} + 1)); done
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT

Xvfb "$display" -screen 0 800x540x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X${display#:} ]] && break; sleep 0.05; done
DISPLAY=$display trayer --edge top --align right --widthtype request --height 24 \
  --transparent false --tint 0xdddddd >/dev/null 2>&1 &
pids+=($!)
sleep 1

mkdir -p "$root/docs"
DISPLAY=$display QT_QPA_PLATFORM=xcb "$build/tests/screenshot_renderer" "$root/docs"
