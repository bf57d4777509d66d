#!/usr/bin/env bash
# The one command that runs every test, on a fresh Debian 12 machine as root:
# installs what is missing, builds into build/, starts the private Firebird server (and stops it
# again at the end when this script started it) and runs CTest. Exits with CTest's status.
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$REPO/build
cd "$REPO"

bash scripts/deps.sh

cmake -S "$REPO" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD" -j"$(nproc)"

if ! bash scripts/firebird.sh status >/dev/null; then
  bash scripts/firebird.sh start
  trap 'bash "$REPO/scripts/firebird.sh" stop || true' EXIT
else
  bash scripts/firebird.sh status
fi

if [[ -f tests/browser/package.json ]]; then
  (cd tests/browser && npm ci --no-audit --no-fund)
fi

status=0
ctest --test-dir "$BUILD" --output-on-failure || status=$?
exit "$status"
