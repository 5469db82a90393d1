#!/usr/bin/env bash
# Installs the Debian and npm packages the build and the tests need, when any is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  # runtime: the colour emoji of the what's-new notes and the starter packs
  fonts-noto-color-emoji
  # build: shell
  build-essential cmake ninja-build pkg-config libwebkit2gtk-4.1-dev libgtk-3-dev libdbusmenu-glib-dev
  libxtst-dev libxfixes-dev libx11-dev libbrotli-dev brotli libsqlite3-dev nlohmann-json3-dev libssl-dev
  libgtest-dev librsvg2-bin
  # build: web service
  libboost1.81-dev libcurl4-openssl-dev libpq-dev libpqxx-dev libicu-dev libsodium-dev
  # tests
  libglib2.0-bin python3-dbus python3-gi trayer xvfb xdotool xclip x11-utils imagemagick webkit2gtk-driver dbus at-spi2-core python3 python3-pytest
  postgresql openssl python3-aiosmtpd wrk nginx
  locales-all  # a pt_BR.UTF-8 PostgreSQL cluster for the service's tests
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

# The page's tools (Vite, Vitest, jsdom) need Node.js ^20.19, ^22.13 or >= 24: "engines" in
# frontend/package.json. Debian 12's own nodejs is older; install it from nodejs.org or NodeSource.
node_needed="Node.js 20.19 or a later 20.x, 22.13 or a later 22.x, or 24 and later, with npm"
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "The page's tools need $node_needed; it is not installed" >&2
  exit 1
fi
node_version=$(node -p 'process.versions.node')
IFS=. read -r node_major node_minor _ <<<"$node_version"
if ! (( (node_major == 20 && node_minor >= 19) || (node_major == 22 && node_minor >= 13) || node_major >= 24 )); then
  echo "The page's tools need $node_needed; this is Node.js $node_version" >&2
  exit 1
fi

cd "$here/frontend"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
