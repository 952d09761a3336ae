#!/usr/bin/env bash
# Renders the main form, and the real window once it is built (with no unit,
# then with a simulated unit), offscreen to PNG files, one per tab and page.
#   scripts/screenshot.sh [output folder]     (default: build-screenshot/shots)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${DOSK_SCREENSHOT_BUILD:-build-screenshot}
out=${1:-$build/shots}
cmake -S . -B "$build" -G Ninja -DDOSK_BENCH=OFF >/dev/null
cmake --build "$build" --target formshot -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
"$build/tests/form/formshot" "$out"
if ninja -C "$build" -t targets all 2>/dev/null | grep -q '^windowshot:'; then
  cmake --build "$build" --target windowshot -j"$(nproc)"
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  # Settings and caches of the run go to a throw-away home.
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
    "$build/tests/form/windowshot" "$out"
fi
echo "pictures in $out"
