#!/usr/bin/env bash
# Builds everything and runs every test: C++ unit tests, the page's tests, the web service's tests and
# the end-to-end tests of the real app under Xvfb. Screenshots land in artifacts/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh"
mkdir -p "$here/artifacts"

# One private X server for the GUI tests.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

export DISPLAY=":$display" NO_AT_BRIDGE=1 QUILLORA_ARTIFACTS="$here/artifacts"
cd "$here/build"
dbus-run-session -- ctest --output-on-failure -j "${TEST_JOBS:-4}" "$@"
