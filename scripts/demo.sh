#!/usr/bin/env bash
# Shows Telvium at work: the test script's set-up (packages, as root), a release build, then two
# simulated HMIs whose memory changes, a project logging them to a database (SQLite over ODBC)
# and a workbook, `telvium demo.tdx /Autorun` for a while, and what it wrote.
#   scripts/demo.sh [--seconds N] [--keep] [--postgres] [--no-check]
# It checks what was written against what the panels held and ends with one line, PASS or FAIL.
set -euo pipefail
cd "$(dirname "$0")/.."

for arg in "$@"; do
  case $arg in
    --help|-h) echo "usage: scripts/demo.sh [--seconds N (default 30)] [--keep] [--postgres] [--no-check]"; echo "Checks rows, workbook and CSV against the simulated panels and ends with PASS or FAIL."; exit 0 ;;
  esac
done

source scripts/packages.sh

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake --preset release >/dev/null
# The program with everything it installs, and the demo's tools; the tests are not needed for it.
cmake --build --preset release -j "$jobs" --target telvium_program hmisim demoproject
exec /usr/bin/python3 scripts/demo.py --bin build/release/bin "$@"
