#!/usr/bin/env bash
# Installs the Debian and npm packages the build and the tests need, when any is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  # build: shell
  build-essential cmake ninja-build pkg-config libwebkit2gtk-4.1-dev libgtk-3-dev libdbusmenu-glib-dev
  libxtst-dev libx11-dev libbrotli-dev brotli libsqlite3-dev nlohmann-json3-dev libssl-dev
  libgtest-dev librsvg2-bin
  # build: web service
  libboost1.81-dev libcurl4-openssl-dev libpq-dev libpqxx-dev libsodium-dev
  # tests
  libglib2.0-bin python3-dbus python3-gi trayer xvfb xdotool xclip x11-utils imagemagick webkit2gtk-driver dbus at-spi2-core python3 python3-pytest
  postgresql openssl python3-aiosmtpd wrk nginx
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  [ "$(id -u)" = 0 ] || { echo "Run as root to install packages" >&2; exit 1; }
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

command -v npm >/dev/null || { echo "Node.js 20 and npm are needed (they come with this machine)" >&2; exit 1; }
cd "$here/frontend"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
