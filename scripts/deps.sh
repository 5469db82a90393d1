#!/usr/bin/env bash
# Installs what is missing, asking for sudo only to install Debian packages:
#   deps.sh               what building and running Quillora needs: Debian packages, a Node.js for the
#                         page's tools (fetched into .node/ when the PATH has none that fits), npm packages
#   deps.sh --tests       the same and the test tools
#   deps.sh --debian-only [--tests]   the Debian packages alone
#   deps.sh --node DIR    only the Node.js step, with DIR in place of .node/
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

# Node.js 22 LTS from the npm registry's per-platform package, which holds the node binary alone (npm
# stays the system's). The version and both integrities change together.
node_version=22.23.5
declare -A node_integrity=(
  [x64]=sha512-3jhC+wcoWxKZxcRqF2sUSl0c9HEXFnur/nuIPx6O6CWKV0jOUWQm7Htw5SuXqqlMCEhi0cJqybFPEb5hhcBiMw==
  [arm64]=sha512-e1LOUGKVruPGuLVutn8+Cgm5pI1APm4Kvh+zbb/qe/ZpD9s+TQby5iUgZOWmPpbSKpj0Td8DP1N0NEnXasHizg==
)
# "engines" in frontend/package.json: what Vite, Vitest and jsdom run on.
node_needed="Node.js 20.19 or a later 20.x, 22.13 or a later 22.x, or 24 and later"

node_fits() {  # node_fits VERSION, as `node --version` prints it
  [[ $1 =~ ^v?([0-9]+)\.([0-9]+)\.[0-9]+$ ]] || return 1
  local major=${BASH_REMATCH[1]} minor=${BASH_REMATCH[2]}
  (( (major == 20 && minor >= 19) || (major == 22 && minor >= 13) || major >= 24 ))
}

# Makes DIR/bin/node the pinned Node.js when DIR exists (a fetched Node.js is used first, so it is kept
# at the pin) or when the PATH has no node that fits. Fetched with npm, so npm's cache serves the next
# checkout; checked against the pinned integrity; unpacked beside DIR and moved in whole.
provide_node() {
  local dir=$1 have system arch integrity tgz want got
  have=$("$dir/bin/node" --version 2>/dev/null) || have=
  [ "$have" = "v$node_version" ] && return 0
  system=$(node --version 2>/dev/null) || system=
  if [ ! -e "$dir" ] && node_fits "$system"; then
    return 0
  fi
  case $(uname -m) in
    x86_64) arch=x64 ;;
    aarch64) arch=arm64 ;;
    *) echo "The page's tools need $node_needed, and there is no pinned one for $(uname -m): install one" >&2
       return 1 ;;
  esac
  integrity=${node_integrity[$arch]}
  if [ -e "$dir" ]; then
    echo "Replacing the Node.js in $dir (${have:-broken}) with the pinned $node_version: npm package node-linux-$arch"
  else
    echo "Fetching Node.js $node_version (npm package node-linux-$arch) into $dir: the page's tools need" \
         "$node_needed, and the PATH has ${system:-none}"
  fi
  mkdir -p "$(dirname "$dir")"
  work=$(mktemp -d "$dir.partial.XXXXXX")  # global: the trap runs after the function's locals are gone
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && npm pack --prefer-offline --loglevel=error --pack-destination "$work" "node-linux-$arch@$node_version" >/dev/null)
  tgz=$work/node-linux-$arch-$node_version.tgz
  want=$(printf %s "${integrity#sha512-}" | base64 -d | od -An -vtx1 | tr -d ' \n')
  got=$(sha512sum "$tgz" | cut -d' ' -f1)
  if [ "$want" != "$got" ]; then
    echo "node-linux-$arch@$node_version does not match its pinned integrity $integrity: not used" >&2
    return 1
  fi
  mkdir "$work/node"
  tar -xzf "$tgz" -C "$work/node" --strip-components=1 --no-same-owner
  have=$("$work/node/bin/node" --version) || have=
  if [ "$have" != "v$node_version" ]; then
    echo "The node of node-linux-$arch@$node_version says it is ${have:-nothing}: not used" >&2
    return 1
  fi
  rm -rf "$dir"
  mv "$work/node" "$dir"
  rm -rf "$work"
  trap - EXIT
}

if [ "${1:-}" = --node ]; then
  provide_node "$(realpath -m "${2:?deps.sh --node DIR}")"
  exit
fi
debian_only=false
if [ "${1:-}" = --debian-only ]; then debian_only=true; shift; fi
tests=false
if [ "${1:-}" = --tests ]; then tests=true; fi

run_packages=(
  # runtime: the colour emoji of the what's-new notes and the starter packs
  fonts-noto-color-emoji
  # build: shell
  build-essential cmake ninja-build pkg-config libwebkit2gtk-4.1-dev libgtk-3-dev libdbusmenu-glib-dev
  libxtst-dev libxfixes-dev libx11-dev libbrotli-dev brotli libsqlite3-dev nlohmann-json3-dev libssl-dev
  libgtest-dev librsvg2-bin
  # build: web service
  libboost1.81-dev libcurl4-openssl-dev libpq-dev libpqxx-dev libicu-dev libsodium-dev
)
test_packages=(
  libglib2.0-bin python3-dbus python3-gi trayer xvfb xdotool xclip x11-utils imagemagick webkit2gtk-driver dbus at-spi2-core python3 python3-pytest
  postgresql openssl python3-aiosmtpd wrk nginx
  python3-flake8  # the Python lint (.flake8)
  locales-all  # a pt_BR.UTF-8 PostgreSQL cluster for the service's tests
  iproute2     # the loopback of the set-up scripts' tests, in a network namespace of their own
  clang-format clang-tidy  # the C++ lint tests
)

missing() {  # the named Debian packages that are not installed
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}
mapfile -t run_missing < <(missing "${run_packages[@]}")
# npm builds the page, and fetches Node.js when it must: Debian's unless the system has one already.
command -v npm >/dev/null || run_missing+=(npm)
test_missing=()
if $tests; then mapfile -t test_missing < <(missing "${test_packages[@]}"); fi

if [ $(( ${#run_missing[@]} + ${#test_missing[@]} )) -gt 0 ]; then
  as_root=()
  [ "$(id -u)" = 0 ] || as_root=(sudo)
  why=()
  [ ${#run_missing[@]} -eq 0 ] || why+=("to build and run Quillora: ${run_missing[*]}")
  [ ${#test_missing[@]} -eq 0 ] || why+=("to test it: ${test_missing[*]}")
  echo "Installing Debian packages${as_root:+ with sudo} ${why[0]}${why[1]:+; ${why[1]}}"
  if [ ${#as_root[@]} -gt 0 ] && ! command -v sudo >/dev/null; then
    echo "Installing them needs root: run this as root, or install sudo" >&2
    exit 1
  fi
  "${as_root[@]}" sh -c 'apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@" >/dev/null' \
    apt-get "${run_missing[@]}" "${test_missing[@]}"
fi
$debian_only && exit

provide_node "$here/.node"
# The fetched Node.js comes first when it is there, as in the build (CMakeLists.txt).
[ -d "$here/.node/bin" ] && export PATH="$here/.node/bin:$PATH"
if ! node_fits "$(node --version)"; then
  echo "The page's tools need $node_needed; this is Node.js $(node --version)" >&2
  exit 1
fi

cd "$here/frontend"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
