#!/usr/bin/env bash
# The interface's command types (web/src/host/commands.generated.ts) agree
# with the program's own list of commands. On a difference: make command-types.
set -euo pipefail
kaveno=${1:?usage: command_types_test.sh KAVENO_PROGRAM SOURCE_DIR}
source_dir=${2:?usage: command_types_test.sh KAVENO_PROGRAM SOURCE_DIR}
generated=$(mktemp)
trap 'rm -f "$generated"' EXIT
"$kaveno" commands | node "$source_dir/web/tools/command_types.mjs" >"$generated"
if ! diff -u "$source_dir/web/src/host/commands.generated.ts" "$generated"; then
  echo "web/src/host/commands.generated.ts is out of date: run make command-types" >&2
  exit 1
fi
