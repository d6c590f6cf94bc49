#!/usr/bin/env bash
# Sets up a fresh Debian machine (as root: installs what is missing), builds the sanitizer
# preset and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/stage.sh
stage packages source scripts/packages.sh

jobs=$(nproc 2>/dev/null || echo 2)
stage configure cmake --preset test
stage build cmake --build --preset test -j "$jobs"
stage ctest ctest --preset test -j "$jobs"
