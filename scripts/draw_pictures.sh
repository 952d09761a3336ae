#!/usr/bin/env bash
# Redraws the pictures under resources/Images/ (they are checked in).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
g++ -std=c++17 -fPIC scripts/draw_pictures.cpp -o "$out/draw_pictures" $(pkg-config --cflags --libs Qt5Gui)
QT_QPA_PLATFORM=offscreen "$out/draw_pictures" resources
