#!/usr/bin/env bash
# Runs kaveno-cloud against a throwaway PostgreSQL cluster on loopback, for
# trying the desktop program against our own backend. Everything (cluster,
# config with its secrets) lives in temporary folders removed on exit.
#
#   cloud/run-local.sh            # then point the program at the printed URL
#   KAVENO_LISTEN=127.0.0.1:8000 cloud/run-local.sh
#
# The cluster is set up the same way as the test suite's
# (cloud/testing/throwaway_cluster.cpp): local_cluster.conf,
# create_server_database.sql, then bootstrap_roles.sql.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(dirname "$HERE")"
PG_BIN="${PG_BIN:-/usr/lib/postgresql/15/bin}"
SERVER="${KAVENO_CLOUD_BIN:-$ROOT/build/kaveno-cloud}"
LISTEN="${KAVENO_LISTEN:-127.0.0.1:54321}"
ROLE=kaveno_server
DB=kaveno

[ -x "$SERVER" ] || { echo "build the server first: cmake --build build --target kaveno_cloud_server" >&2; exit 1; }
[ -x "$PG_BIN/initdb" ] || { echo "PostgreSQL 15 binaries not found in $PG_BIN" >&2; exit 1; }
command -v openssl >/dev/null || { echo "openssl is needed to make the secrets" >&2; exit 1; }

# initdb and postgres refuse to run as root; then they run as postgres.
as_owner() {
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])' 2>/dev/null || echo 55432
}

PG_DIR="$(mktemp -d /tmp/kaveno-local-pg-XXXXXX)"
CONF_DIR="$(mktemp -d /tmp/kaveno-local-conf-XXXXXX)"  # stays private to us
[ "$(id -u)" = 0 ] && chown postgres:postgres "$PG_DIR"
PG_PORT="${KAVENO_PG_PORT:-$(free_port)}"
SERVER_PID=""

cleanup() {
  trap - EXIT INT TERM
  if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; fi
  if [ -f "$PG_DIR/data/postmaster.pid" ]; then
    as_owner "$PG_BIN/pg_ctl" -D "$PG_DIR/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$PG_DIR" "$CONF_DIR"
  echo "stopped; throwaway cluster removed"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "creating a throwaway PostgreSQL cluster in $PG_DIR (port $PG_PORT)"
as_owner "$PG_BIN/initdb" -D "$PG_DIR/data" -U postgres --auth=trust -E UTF8 --no-sync >"$PG_DIR/initdb.log" 2>&1
{
  cat "$HERE/local_cluster.conf"
  echo "port = $PG_PORT"
  echo "unix_socket_directories = '$PG_DIR'"
} | as_owner tee -a "$PG_DIR/data/postgresql.conf" >/dev/null
as_owner "$PG_BIN/pg_ctl" -D "$PG_DIR/data" -l "$PG_DIR/server.log" -w start >/dev/null

PSQL=("$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$PG_PORT" -U postgres)
"${PSQL[@]}" -d postgres -v server_role="$ROLE" -v database="$DB" -f "$HERE/create_server_database.sql"
"${PSQL[@]}" -d "$DB" -v server_role="$ROLE" -f "$HERE/bootstrap_roles.sql"

# Secrets: a random signing secret and the public API key, a JWT with role
# anon signed by it (as the hosted product's anon key is).
b64url() { openssl base64 -A | tr '+/' '-_' | tr -d '='; }
JWT_SECRET="$(openssl rand -hex 32)"
HEADER="$(printf '%s' '{"alg":"HS256","typ":"JWT"}' | b64url)"
PAYLOAD="$(printf '{"role":"anon","iss":"kaveno","iat":%s}' "$(date +%s)" | b64url)"
SIGNATURE="$(printf '%s' "$HEADER.$PAYLOAD" | openssl dgst -sha256 -hmac "$JWT_SECRET" -binary | b64url)"
ANON_KEY="$HEADER.$PAYLOAD.$SIGNATURE"

CONFIG="$CONF_DIR/config.json"
(
  umask 077
  cat >"$CONFIG" <<JSON
{
  "database_url": "host=127.0.0.1 port=$PG_PORT user=$ROLE dbname=$DB",
  "jwt_secret": "$JWT_SECRET",
  "anon_key": "$ANON_KEY",
  "listen": "$LISTEN"
}
JSON
)

"$SERVER" --config "$CONFIG" &
SERVER_PID=$!
sleep 1
kill -0 "$SERVER_PID" 2>/dev/null || { echo "kaveno-cloud did not start" >&2; exit 1; }

# Shown once, here only: the config file holding them is removed on exit.
echo
echo "kaveno-cloud is running at http://$LISTEN"
echo "  anon key:   $ANON_KEY"
echo "  JWT secret: $JWT_SECRET"
echo "press Ctrl-C to stop and remove the cluster"
wait "$SERVER_PID"
