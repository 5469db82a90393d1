#!/usr/bin/env bash
# Builds everything and starts the desktop app (with the web service on 127.0.0.1:8787 when built).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh"
if [ -x "$here/build/service/quillora-service" ]; then
  "$here/build/service/quillora-service" &
  trap 'kill $! 2>/dev/null || true' EXIT
fi
"$here/build/quillora" "$@"
