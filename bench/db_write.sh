#!/usr/bin/env bash
# Builds the release preset's db_write and runs it on a SQLite file and a throw-away PostgreSQL
# server (started and stopped here).   bash bench/db_write.sh [rows] [postgres]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j 4 --target db_write >/dev/null
state=$(mktemp -d "${TMPDIR:-/tmp}/telvium-bench-pg-XXXXXX")
trap 'bash tests/support/postgres_fixture.sh stop "$state" >/dev/null 2>&1 || true; rm -rf "$state"' EXIT
bash tests/support/postgres_fixture.sh start "$state" >/dev/null
TELVIUM_PG_STATE=$state build/release/bench/db_write "${1:-10000}" ${2:-}
