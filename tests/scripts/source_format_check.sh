#!/usr/bin/env bash
# Every C++ source of the project is in the style its .clang-format describes: clang-format names
# each place it would change, and the check fails when there is one (`clang-format -i FILE` mends it).
#   source_format_check.sh PROJECT-FOLDER [CLANG-FORMAT]
set -euo pipefail
cd "${1:?project folder}"
tool=${2:-clang-format}
# find_program's "-NOTFOUND" (or no clang-format on the PATH): nothing was checked, which CI must not
# take for a pass.
if [[ $tool == *-NOTFOUND ]] || ! command -v "$tool" >/dev/null 2>&1; then
  echo "clang-format is missing, so the style of the sources was not checked (scripts/setup installs it)." >&2
  [[ -n ${CI:-} ]] && exit 1
  exit 77
fi
git ls-files -z -- '*.cpp' '*.hpp' | xargs -0 -n 64 -P 4 "$tool" --dry-run --Werror
echo "every C++ source is in the project's style"
