#!/usr/bin/env bash
# Starts or stops the throw-away PostgreSQL cluster of the database tests.
#   postgres_fixture.sh start <state folder>   initdb + pg_ctl start on a private socket folder
#   postgres_fixture.sh stop <state folder>    pg_ctl stop, then removes the cluster
# The state folder receives "socket" (the socket folder), "port", "user" and "password_role";
# when the server programs are missing it receives "skip" with the reason instead, which the
# tests print. The server listens on its Unix socket only: no TCP port is opened.
# Every role is trusted except the members of the role named in "password_role" (which the tests
# make), which log in with their password (scram-sha-256), as on a real server.
set -euo pipefail

action=${1:?start or stop}
state=${2:?state folder}
bindir=${TELVIUM_PG_BINDIR:-}
if [[ -z $bindir ]]; then
  for candidate in /usr/lib/postgresql/*/bin; do
    [[ -x $candidate/initdb && -x $candidate/pg_ctl ]] && bindir=$candidate
  done
fi

# As root the server must run as an ordinary user; the installed server has "postgres".
as_server() {
  if [[ $(id -u) -eq 0 ]]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

free_port() {
  python3 - <<'PY'
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
PY
}

case $action in
start)
  # A server that an interrupted run left behind goes first.
  [[ -f $state/root ]] && "$0" stop "$state" || true
  rm -rf "$state"
  mkdir -p "$state"
  if [[ -z $bindir ]]; then
    echo "PostgreSQL server programs (initdb, pg_ctl) are not installed" | tee "$state/skip"
    exit 0
  fi
  if [[ $(id -u) -eq 0 ]] && ! id postgres >/dev/null 2>&1; then
    echo "running as root and there is no postgres user to run the server" | tee "$state/skip"
    exit 0
  fi
  # Socket paths are short (about 100 bytes), so the cluster lives in a short temp folder.
  root=$(mktemp -d "${TMPDIR:-/tmp}/telvium-pg-XXXXXX")
  echo "$root" > "$state/root"
  mkdir -p "$root/data" "$root/socket"
  [[ $(id -u) -eq 0 ]] && chown -R postgres: "$root"
  chmod 700 "$root/data"
  as_server "$bindir/initdb" -D "$root/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 \
    >"$root/initdb.log" 2>&1 || { cat "$root/initdb.log"; exit 1; }
  password_role=telvium_password_login
  as_server sed -i "1i local all +$password_role scram-sha-256" "$root/data/pg_hba.conf"
  port=$(free_port)
  as_server "$bindir/pg_ctl" -D "$root/data" -l "$root/server.log" -w -t 60 \
    -o "-c listen_addresses= -c unix_socket_directories=$root/socket -p $port -c fsync=off -c max_connections=100" \
    start >/dev/null || { cat "$root/server.log"; exit 1; }
  echo "$root/socket" > "$state/socket"
  echo "$port" > "$state/port"
  echo postgres > "$state/user"
  echo "$password_role" > "$state/password_role"
  echo "$("$bindir/postgres" --version) on socket $root/socket port $port"
  ;;
stop)
  [[ -f $state/root ]] || exit 0
  root=$(cat "$state/root")
  if [[ -n $bindir && -d $root/data ]]; then
    as_server "$bindir/pg_ctl" -D "$root/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$root"
  rm -f "$state/root" "$state/socket" "$state/port" "$state/user" "$state/password_role"
  ;;
*)
  echo "unknown action $action" >&2
  exit 2
  ;;
esac
