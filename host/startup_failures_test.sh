#!/usr/bin/env bash
# Start-up failures a user can cause, run against the real program: each ends
# with exit code 1 and one line on standard error, Arabic first, never an
# abort. Usage: startup_failures_test.sh KAVENO_BINARY
set -uo pipefail

kaveno=${1:?usage: startup_failures_test.sh KAVENO_BINARY}
scratch=$(mktemp -d)
holder=""
cleanup() {
  [[ -n "$holder" ]] && kill "$holder" 2>/dev/null && wait "$holder" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# expect_refusal NAME PHRASE COMMAND...: runs the command (bounded, so a
# program that starts serving instead fails the case) and checks the refusal.
expect_refusal() {
  local name=$1 phrase=$2
  shift 2
  local status=0 before=$failures
  timeout 60 "$@" >"$scratch/out" 2>"$scratch/err" </dev/null || status=$?
  local lines
  lines=$(wc -l <"$scratch/err")
  [[ $status -eq 1 ]] || fail "$name: exit code $status, expected 1"
  [[ $lines -eq 1 ]] || fail "$name: $lines lines on standard error, expected 1"
  LC_ALL=C.UTF-8 grep -qP '^[\x{0600}-\x{06FF}]' "$scratch/err" || fail "$name: the line does not start in Arabic"
  grep -qF -- "$phrase" "$scratch/err" || fail "$name: no \"$phrase\" in the line"
  if ((failures > before)); then
    echo "--- $name: standard error" >&2
    cat "$scratch/err" >&2
  fi
}

# A shop database of this version, made by the program itself.
"$kaveno" call --db "$scratch/shop.db" 'plugin:app|version' >/dev/null 2>&1 || fail "could not make a database"

# A port another program holds: a first server on a free port.
"$kaveno" serve --db "$scratch/shop.db" --port 0 >"$scratch/holder.out" 2>/dev/null &
holder=$!
port=""
for _ in $(seq 600); do
  port=$(sed -n 's|^Kaveno serving on http://127.0.0.1:\([0-9]*\)/$|\1|p' "$scratch/holder.out")
  [[ -n "$port" ]] && break
  kill -0 "$holder" 2>/dev/null || break
  sleep 0.1
done
if [[ -n "$port" ]]; then
  expect_refusal "serve on a taken port" "المنفذ $port" "$kaveno" serve --db "$scratch/shop.db" --port "$port"
else
  fail "the first server did not announce its port"
fi

# A database folder that cannot be written, even by root: its parent is a
# regular file.
printf 'not a folder' >"$scratch/file"
unwritable=$scratch/file/shop.db
expect_refusal "call, database under a file" "تعذّر فتح قاعدة البيانات" \
  "$kaveno" call --db "$unwritable" 'plugin:app|version'
expect_refusal "serve, database under a file" "تعذّر فتح قاعدة البيانات" \
  "$kaveno" serve --db "$unwritable" --port 0
expect_refusal "window, data folder under a file" "تعذّر فتح قاعدة البيانات" \
  env XDG_DATA_HOME="$scratch/file" "$kaveno"
expect_refusal "call, database in a missing folder" "تعذّر فتح قاعدة البيانات" \
  "$kaveno" call --db "$scratch/missing/shop.db" 'plugin:app|version'

# A database that a newer version of the program has upgraded.
cp "$scratch/shop.db" "$scratch/newer.db"
version=$(sqlite3 "$scratch/newer.db" 'PRAGMA user_version')
sqlite3 "$scratch/newer.db" "PRAGMA user_version = $((version + 1))"
expect_refusal "call, database from a newer version" "إصدار أحدث" \
  "$kaveno" call --db "$scratch/newer.db" 'plugin:app|version'
expect_refusal "serve, database from a newer version" "إصدار أحدث" \
  "$kaveno" serve --db "$scratch/newer.db" --port 0

# A file that is not a database.
head -c 8192 /dev/urandom >"$scratch/damaged.db"
expect_refusal "call, damaged database" "تعذّر فتح قاعدة البيانات" \
  "$kaveno" call --db "$scratch/damaged.db" 'plugin:app|version'
expect_refusal "serve, damaged database" "تعذّر فتح قاعدة البيانات" \
  "$kaveno" serve --db "$scratch/damaged.db" --port 0

# Arguments nested 60,000 deep are refused before anything is built from them.
deep=$(printf '%60000s' '' | tr ' ' '[')$(printf '%60000s' '' | tr ' ' ']')
status=0
"$kaveno" call --db "$scratch/shop.db" settings.get "$deep" >"$scratch/out" 2>"$scratch/err" || status=$?
[[ $status -eq 1 ]] || fail "deep arguments: exit code $status, expected 1"
[[ "$(cat "$scratch/out")" == '{"code":"invalid_request","error":"الطلب أكبر أو أعمق مما يُقبل"}' ]] ||
  fail "deep arguments: answered $(head -c 200 "$scratch/out")"
[[ ! -s "$scratch/err" ]] || fail "deep arguments: $(head -c 200 "$scratch/err")"

if ((failures)); then
  echo "$failures failed" >&2
  exit 1
fi
echo "startup failures: all refused in one line"
