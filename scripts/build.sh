#!/usr/bin/env bash
# Installs what is missing, then configures and builds every target into build/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
[ -f "$here/build/CMakeCache.txt" ] || cmake -S "$here" -B "$here/build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$here/build" -j "$(nproc)"
