#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian 12 machine:
# the Debian packages that are missing, then the interface's npm packages from
# the committed lock file. Safe to run again: it only acts on what is missing.
# Packages named as arguments are installed too (make fuzz adds clang).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config
  libsqlite3-dev libbrotli-dev nlohmann-json3-dev libssl-dev
  libcurl4-openssl-dev libsodium-dev libboost-dev libpq-dev postgresql-15 libicu-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth chromium fonts-noto-core sqlite3
  "$@"
)
command -v node >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "[setup] installing: ${missing[*]}"
  if [[ $(id -u) -ne 0 ]]; then
    echo "[setup] root is needed to install Debian packages" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm ci only when the lock file changed since the last install.
stamp=web/node_modules/.kaveno-lock-stamp
if [[ ! -f "$stamp" ]] || ! cmp -s web/package-lock.json "$stamp"; then
  echo "[setup] npm ci"
  (cd web && npm ci --no-audit --no-fund --loglevel=error)
  cp web/package-lock.json "$stamp"
fi
