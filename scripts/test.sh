#!/usr/bin/env bash
# The one command that runs every test, on a fresh Debian 12 machine as root:
# installs what is missing, builds into build/, starts the private Firebird server (and stops it
# again at the end when this script started it) and runs CTest; then builds the panel under the
# sanitizers into build-sanitize/ and runs the host's stop tests there. Exits non-zero when any
# test failed.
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

# The host's stop once more under AddressSanitizer and UndefinedBehaviorSanitizer: it crosses
# threads of the database client, where a fault shows as a sanitizer report before it shows as a
# crash.
SANITIZE_BUILD=$REPO/build-sanitize
cmake -S "$REPO" -B "$SANITIZE_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAINEL_SANITIZE=ON
cmake --build "$SANITIZE_BUILD" -j"$(nproc)" --target host_panel_tests
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir "$SANITIZE_BUILD" -R '^PanelStopTest\.' --output-on-failure || status=$?
exit "$status"
