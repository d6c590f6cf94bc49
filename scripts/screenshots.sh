#!/bin/sh
# Renders every window the screenshot program knows into PNG files, without a desktop:
#   scripts/screenshots.sh [preset]      (default preset: test)
# The pictures go to build/<preset>/screenshots/.
set -eu
preset=${1:-test}
cd "$(dirname "$0")/.."
if [ ! -f "build/$preset/build.ninja" ]; then
    cmake --preset "$preset"
fi
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build --preset "$preset" -j "$jobs" --target telvium_screenshots
out="build/$preset/screenshots"
mkdir -p "$out"
QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0} "build/$preset/bin/telvium_screenshots" "$out"
