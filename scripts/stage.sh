#!/usr/bin/env bash
# Sourced by the test, fuzz and CI scripts: `stage NAME COMMAND...` runs the command and prints
# how long it took, so a change that adds minutes to a stage shows in the log.
stage() {
  local name=$1 start status=0
  shift
  start=$(date +%s)
  echo "=== stage $name: start $(date -u +%H:%M:%S) on $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
  "$@" || status=$?
  echo "=== stage $name: $(( $(date +%s) - start )) s (exit $status)"
  return "$status"
}
