#!/usr/bin/env bash
# Runs the panel on this machine, on a fresh Debian 12 as root: installs what is missing, builds
# into build/, starts the private Firebird server, creates the demo database when there is none,
# writes build/app-folder/files/config.ini for it and serves the panel in the foreground.
#
#   bash scripts/run.sh                 http://localhost:9077/ (this machine only)
#   PAINEL_LISTEN=0.0.0.0:9077 bash scripts/run.sh
#                                       also for displays on other machines
#   bash scripts/run.sh design          first parameter of the host: design mode
#   PAINEL_BUILD_DIR=/path              build elsewhere than build/
#
# Ctrl-C stops the panel; the Firebird server goes on (bash scripts/firebird.sh stop).
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${PAINEL_BUILD_DIR:-$REPO/build}
LISTEN=${PAINEL_LISTEN:-127.0.0.1:9077}
cd "$REPO"

bash scripts/deps.sh
cmake -S "$REPO" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD" -j"$(nproc)" --target isapi-host painel

bash scripts/firebird.sh start
eval "$(bash scripts/firebird.sh env)"
DB=$PAINEL_FB_DATA/DEMO.FDB
LOCATION=127.0.0.1/$PAINEL_FB_PORT:$DB

if [[ ! -f $DB ]]; then
  echo "run: creating the demo database $DB"
  # The scripts are UTF-8; the database keeps its text in WIN1252.
  if ! {
    echo "SET NAMES UTF8;"
    echo "CREATE DATABASE '$LOCATION' DEFAULT CHARACTER SET WIN1252;"
    cat db/schema.sql
    cat db/demo.sql
    echo "COMMIT;"
  } | bash scripts/firebird.sh isql -b; then
    rm -f "$DB"
    echo "run: could not create the demo database" >&2
    exit 1
  fi
fi

APP=$BUILD/app-folder
mkdir -p "$APP/files"
cat >"$APP/files/config.ini" <<INI
[Conexao]
DataBase=$LOCATION
SenhaAdmin=$PAINEL_FB_PASSWORD
SenhaAlternativa=rowbek
INI

cat <<TEXT

The panel: http://localhost:${LISTEN##*:}/
Call the next waiting demo ticket (the panel shows it within 5 s):
  echo "UPDATE SE_SENHAS SET CHAMAR_SEN='S' WHERE CODIGO_SEN = (SELECT MIN(CODIGO_SEN) FROM SE_SENHAS WHERE CHAMAR_SEN = 'N'); COMMIT;" | bash $REPO/scripts/firebird.sh isql DEMO.FDB
Put every demo ticket back to waiting:
  echo "UPDATE SE_SENHAS SET CHAMAR_SEN='N', CHAMOU_SEN='N', DTCHAMOU_SEN=NULL WHERE CODIGO_SEN > 2; COMMIT;" | bash $REPO/scripts/firebird.sh isql DEMO.FDB

TEXT

exec "$BUILD/bin/isapi-host" "$@" --listen "$LISTEN"
