#!/usr/bin/env bash
# Starts or stops the throw-away MariaDB server of the database tests.
#   mariadb_fixture.sh start <state folder>   mariadb-install-db + mariadbd on a private socket
#   mariadb_fixture.sh stop <state folder>    stops the server, then removes its data
# The state folder receives "socket" (the socket file) and "user"; when the server programs are
# missing it receives "skip" with the reason instead, which the tests print.
# The server listens on its Unix socket only (skip-networking): no TCP port is opened. It keeps
# the server's own SQL mode, so a backslash in a literal is an escape as on any MariaDB.
set -euo pipefail

action=${1:?start or stop}
state=${2:?state folder}
server=${TELVIUM_MARIADB_SERVER:-}
if [[ -z $server ]]; then
  for candidate in /usr/sbin/mariadbd /usr/bin/mariadbd /usr/libexec/mariadbd; do
    [[ -x $candidate ]] && { server=$candidate; break; }
  done
fi
[[ -n $server && ! -x $server ]] && server=
install_db=$(command -v mariadb-install-db || true)

# As root the server must run as an ordinary user; the installed server has "mysql".
as_server() {
  if [[ $(id -u) -eq 0 ]]; then
    runuser -u mysql -- "$@"
  else
    "$@"
  fi
}

# Durability is of no use to a throw-away server; these keep its start well under a second.
fast=(--innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 --innodb-flush-method=nosync
      --innodb-buffer-pool-size=16M --innodb-log-file-size=8M --innodb-fast-shutdown=2)

case $action in
start)
  # A server that an interrupted run left behind goes first.
  [[ -f $state/root ]] && "$0" stop "$state" || true
  rm -rf "$state"
  mkdir -p "$state"
  if [[ -z $server || -z $install_db ]]; then
    echo "MariaDB server programs (mariadbd, mariadb-install-db) are not installed" | tee "$state/skip"
    exit 0
  fi
  if [[ $(id -u) -eq 0 ]] && ! id mysql >/dev/null 2>&1; then
    echo "running as root and there is no mysql user to run the server" | tee "$state/skip"
    exit 0
  fi
  # Socket paths are short (about 100 bytes), so the server lives in a short temp folder.
  root=$(mktemp -d "${TMPDIR:-/tmp}/telvium-my-XXXXXX")
  echo "$root" > "$state/root"
  mkdir -p "$root/data"
  [[ $(id -u) -eq 0 ]] && chown -R mysql: "$root"
  chmod 700 "$root/data"
  # "normal" gives root a login without password, for whichever user runs the tests.
  as_server "$install_db" --no-defaults --datadir="$root/data" --auth-root-authentication-method=normal \
    --skip-test-db --skip-name-resolve "${fast[@]}" >"$root/install.log" 2>&1 || { cat "$root/install.log"; exit 1; }
  socket=$root/mysqld.sock
  as_server "$server" --no-defaults --datadir="$root/data" --socket="$socket" --pid-file="$root/mariadbd.pid" \
    --skip-networking --skip-name-resolve --log-error="$root/server.log" --character-set-server=utf8mb4 \
    --max-connections=200 "${fast[@]}" </dev/null >/dev/null 2>&1 &
  echo $! > "$root/launcher.pid"
  # The socket appears once the server takes connections; 30 s at most.
  for _ in $(seq 300); do
    [[ -S $socket ]] && break
    kill -0 "$(cat "$root/launcher.pid")" 2>/dev/null || break
    sleep 0.1
  done
  if [[ ! -S $socket ]]; then
    cat "$root/server.log" 2>/dev/null || true
    "$0" stop "$state" || true
    echo "the MariaDB server did not open its socket" >&2
    exit 1
  fi
  echo "$socket" > "$state/socket"
  echo root > "$state/user"
  echo "$("$server" --version) on socket $socket"
  ;;
stop)
  [[ -f $state/root ]] || exit 0
  root=$(cat "$state/root")
  # The server's own pid, or the launcher's when the server never wrote one.
  pid=
  [[ -f $root/mariadbd.pid ]] && pid=$(cat "$root/mariadbd.pid")
  [[ -z $pid && -f $root/launcher.pid ]] && pid=$(cat "$root/launcher.pid")
  if [[ -n $pid ]]; then
    kill "$pid" 2>/dev/null || true
    # A fast shutdown; 30 s at most, then it is killed.
    for _ in $(seq 300); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -rf "$root"
  rm -f "$state/root" "$state/socket" "$state/user"
  ;;
*)
  echo "unknown action $action" >&2
  exit 2
  ;;
esac
