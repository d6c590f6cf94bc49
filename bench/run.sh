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
# The window thread's busy time at the open and at Run of a project of 1000 HMIs.
cmake --build --preset release -j 4 --target window_busy
./build/release/bench/window_busy
# The whole program against simulated HMIs on loopback: idle cost, trigger to row, 1000 HMIs.
cmake --build --preset release -j 4 --target telvium demoproject program_sim_farm
/usr/bin/python3 bench/program_bench.py
# The query browser's peak memory on a large result against the rows it shows.
bash bench/browser_memory.sh
# Rows and run-log counts around a panel's hang and outage (pass/fail; about 7 minutes).
cmake --build --preset release -j 4 --target telvium_program hmisim demoproject
/usr/bin/python3 bench/hang_rows.py || echo "bench/hang_rows.py: some rows were not as they should be (see above)"
