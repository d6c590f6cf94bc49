#!/usr/bin/env bash
# Builds the ThreadSanitizer preset's schedule, database and workbook tests and runs the schedule
# tests and the database and workbook run tests under it: the readers, the window's thread and the
# row writers share a run's buffers there. Any report fails its test (the sanitizer's exit code), and
# so the run; suppressions are only for libraries built without the sanitizer
# (tests/support/tsan.supp).
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/stage.sh
# The sanitizer's runtime (libtsan2) is in scripts/packages.txt.
stage tsan-packages source scripts/packages.sh

jobs=$(nproc 2>/dev/null || echo 2)
stage tsan-configure cmake --preset tsan
stage tsan-build cmake --build --preset tsan -j "$jobs" --target linkage_tests database_tests linkages_excel_tests
# The schedule and linkage tests, the database run tests on every backend (the fixtures start
# their throw-away servers) and the workbook's logging runs.
tests='^(LinkageBase|ControllerListFixture|HmiScheme|ItemDescriptor|LinkageTriggers|LinkageHmiLoops|RowWords|'
tests+='ScheduleProperties|SlowNotice|Linkage|Schedule|XlLogging|XlLoggingOutage)\.|'
tests+='^Backends/Database(Run|RunOutage|RunPanelTexts|SlowPanel)\.'
stage tsan-run ctest --preset tsan -j "$jobs" -R "$tests"
