#!/bin/sh
# Builds the release preset and runs the benchmark programs; extra arguments go to each program.
set -e
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j 4 --target idle_cost
./build/release/bench/idle_cost "$@"
# Rows written through the database-logging linkage against a raw ODBC loop (SQLite, PostgreSQL).
bash bench/db_write.sh
# Read cycle against a raw socket loop, and project open and save against a gzip round trip.
cmake --build --preset release -j 4 --target read_cycle project_io
./build/release/bench/read_cycle
./build/release/bench/project_io
