#!/usr/bin/env bash
# Formats all our C++ with clang-format and the root's .clang-format (third-party code and build/ are
# not ours and are left alone).
#   format.sh           rewrites the files that are not formatted
#   format.sh --check   changes nothing; lists what is not formatted and fails if anything is
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
mapfile -d '' files < <(find platform src config tests bench service textkit -type f \
  \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -not -path '*/node_modules/*' -print0 | sort -z)
if [ "${1:-}" = --check ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -P 3 -n 16 clang-format --dry-run --Werror
else
  printf '%s\0' "${files[@]}" | xargs -0 -P 3 -n 16 clang-format -i
fi
