#!/usr/bin/env bash
# Builds the release preset's browser_memory and runs it on SQLite and on throw-away PostgreSQL
# and MariaDB servers (started and stopped here).   bash bench/browser_memory.sh [rows [engine]]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j 4 --target browser_memory >/dev/null
pg=$(mktemp -d "${TMPDIR:-/tmp}/telvium-bench-pg-XXXXXX")
my=$(mktemp -d "${TMPDIR:-/tmp}/telvium-bench-my-XXXXXX")
trap 'bash tests/support/postgres_fixture.sh stop "$pg" >/dev/null 2>&1 || true
      bash tests/support/mariadb_fixture.sh stop "$my" >/dev/null 2>&1 || true
      rm -rf "$pg" "$my"' EXIT
bash tests/support/postgres_fixture.sh start "$pg" >/dev/null
bash tests/support/mariadb_fixture.sh start "$my" >/dev/null
TELVIUM_PG_STATE=$pg TELVIUM_MARIADB_STATE=$my build/release/bench/browser_memory "${1:-3000000}" "${@:2}"
