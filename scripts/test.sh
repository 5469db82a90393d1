#!/usr/bin/env bash
# Builds everything and runs every test: the lint, C++ unit tests, the page's tests, the web service's
# tests, the set-up scripts' tests and the end-to-end tests of the real app, each GUI test under its own
# Xvfb and D-Bus session (tests/tools/x_session.py), in parallel. Screenshots land in artifacts/. Ends
# with the slowest tests.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/scripts/sudo_user.sh"
if user=$(sudo_user); then
  "$here/scripts/deps.sh" --debian-only --tests
  as_user "$user" "$here/scripts/test.sh" "$@"
fi
"$here/scripts/deps.sh" --tests
"$here/scripts/build.sh"
mkdir -p "$here/artifacts"

export QUILLORA_ARTIFACTS="$here/artifacts"
cd "$here/build"
status=0
mkdir -p Testing
# clang-tidy takes minutes of CPU and waits for nothing: in a whole run it runs beside ctest at a lower
# priority, on the CPUs the tests leave idle, instead of holding one of ctest's slots. A run given
# ctest's own arguments (say -R) runs only what they choose.
if [ "$#" -eq 0 ]; then
  nice -n 10 /usr/bin/python3 "$here/scripts/tidy.py" --build . -j 4 >Testing/clang-tidy.log 2>&1 &
  tidy=$!
  ctest --output-on-failure --output-junit Testing/results.xml -j "${TEST_JOBS:-4}" -E '^lint\.clang_tidy$' ||
    status=$?
  if wait "$tidy"; then
    echo "lint.clang_tidy: passed ($(tail -n 1 Testing/clang-tidy.log))"
  else
    cat Testing/clang-tidy.log
    echo "lint.clang_tidy: FAILED"
    status=1
  fi
else
  ctest --output-on-failure --output-junit Testing/results.xml -j "${TEST_JOBS:-4}" "$@" || status=$?
fi

/usr/bin/python3 - Testing/results.xml <<'PY'
import sys
import xml.etree.ElementTree as ET

try:
    cases = ET.parse(sys.argv[1]).getroot().iter("testcase")
except (OSError, ET.ParseError):
    sys.exit(0)
times = sorted(((float(c.get("time", 0)), c.get("name")) for c in cases), reverse=True)[:10]
if times:
    print("\nSlowest tests:")
    for seconds, name in times:
        print(f"  {seconds:7.1f} s  {name}")
PY
exit "$status"
