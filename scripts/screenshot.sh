#!/usr/bin/env bash
# Renders the main window offscreen to PNG files, one per tab and page.
#   scripts/screenshot.sh [output folder]     (default: build-screenshot/shots)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${DOSK_SCREENSHOT_BUILD:-build-screenshot}
out=${1:-$build/shots}
cmake -S . -B "$build" -G Ninja -DDOSK_BENCH=OFF >/dev/null
cmake --build "$build" --target formshot -j"$(nproc)"
QT_QPA_PLATFORM=offscreen "$build/tests/form/formshot" "$out"
echo "pictures in $out"
