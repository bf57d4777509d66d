#!/usr/bin/env bash
# Stops the panel's host many times in a row and prints how many stops were clean (exit 0 within
# the host's limit): each round starts the host on a copy of the application folder, loads the
# panel page (every other round with a real attachment to a throw-away database, the others with a
# connect that fails) and sends SIGTERM.
#
#   bash scripts/stops.sh [ROUNDS]     (default 200; needs a build and the private Firebird server,
#                                       as scripts/test.sh leaves them)
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${PAINEL_BUILD_DIR:-$REPO/build}
ROUNDS=${1:-200}

[[ -x $BUILD/tests/host/host_panel_tests ]] || {
  echo "stops.sh: $BUILD/tests/host/host_panel_tests is missing (run scripts/test.sh first)" >&2
  exit 1
}
bash "$REPO/scripts/firebird.sh" start >/dev/null
eval "$(bash "$REPO/scripts/firebird.sh" env)"
PAINEL_STOP_ROUNDS=$ROUNDS exec "$BUILD/tests/host/host_panel_tests" \
  --gtest_filter=PanelStopTest.EveryStopIsCleanAndPrompt --gtest_brief=1
