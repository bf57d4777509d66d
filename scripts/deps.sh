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
# The server package's scripts may start the system service on its own port (3050); our
# private server runs on another port with its own files, so that does not concern us.
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" apt-get install -y -q \
  -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold "${missing[@]}"
