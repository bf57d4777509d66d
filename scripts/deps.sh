#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing the panel need, when missing.
# Non-interactive; runs apt-get update only when something has to be installed. Safe to repeat.
set -euo pipefail

PACKAGES=(
  build-essential g++ make cmake pkg-config
  firebird3.0-server firebird3.0-utils firebird-dev
  libmicrohttpd-dev nlohmann-json3-dev zlib1g-dev libgtest-dev
  chromium
  iproute2 util-linux procps ca-certificates
)

installed() {
  [[ $(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null) == installed ]]
}

missing=()
for p in "${PACKAGES[@]}"; do
  installed "$p" || missing+=("$p")
done
# Node.js for the browser tests: any node already on the machine serves (its npm with it);
# Debian's own only when there is none.
if ! command -v node >/dev/null; then
  missing+=(nodejs npm)
elif ! command -v npm >/dev/null; then
  echo "deps.sh: node is installed but npm is not; the browser tests need npm" >&2
  exit 1
fi

if ((${#missing[@]} == 0)); then
  echo "deps: all packages present"
  exit 0
fi

SUDO=()
if ((EUID != 0)); then
  command -v sudo >/dev/null || {
    echo "deps.sh: missing packages (${missing[*]}) and not root" >&2
    exit 1
  }
  SUDO=(sudo)
fi

echo "deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# The server package would start the system Firebird service. Nothing here needs it (the
# private server of scripts/firebird.sh has its own port and files), and on a machine without
# a service manager a failed start would fail the install: hold service starts while we install.
POLICY=/usr/sbin/policy-rc.d
if [[ ! -e $POLICY ]]; then
  printf '#!/bin/sh\nexit 101\n' | "${SUDO[@]}" tee "$POLICY" >/dev/null
  "${SUDO[@]}" chmod 755 "$POLICY"
  trap '"${SUDO[@]}" rm -f "$POLICY"' EXIT
fi
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" apt-get install -y -q \
  -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold "${missing[@]}"
