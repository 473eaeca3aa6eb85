#!/usr/bin/env bash
# The deb-src entries the set-up writes come from the machine's own apt sources: each source of
# the release in one-line and deb822 form, a mirror as much as the main archive, its options
# kept; updates, security, disabled and other releases' sources give none.
#   tests/scripts/apt_src_entries_test.sh SCRIPT
set -euo pipefail
script=${1:?usage: apt_src_entries_test.sh path/to/apt-src-entries}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/etc/apt/sources.list.d"

cat >"$root/etc/apt/sources.list" <<'LIST'
# the release from a mirror, with options
deb [arch=amd64,i386 signed-by=/usr/share/keyrings/mirror.gpg] http://mirror.example/debian bookworm main contrib
deb http://mirror.example/debian bookworm-updates main
deb http://mirror.example/debian-security bookworm-security main
deb-src http://mirror.example/debian trixie main
deb http://other.example/debian trixie main
LIST
cat >"$root/etc/apt/sources.list.d/local.sources" <<'SOURCES'
Types: deb
# a comment inside the stanza
URIs: https://archive.example/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: https://archive.example/debian-security
Suites: bookworm-security
Components: main

Types: deb
Enabled: no
URIs: https://off.example/debian
Suites: bookworm
Components: main
SOURCES
cat >"$root/etc/apt/sources.list.d/has-src.sources" <<'SOURCES'
Types: deb deb-src
URIs: https://both.example/debian
Suites: bookworm
Components: main
SOURCES
printf 'Types: deb\nURIs: https://ignored.example/debian\nSuites: bookworm\nComponents: main\n' \
  >"$root/etc/apt/sources.list.d/ignored.sources.disabled"

expected='Types: deb-src
URIs: http://mirror.example/debian
Suites: bookworm
Components: main contrib
Architectures: amd64 i386
Signed-By: /usr/share/keyrings/mirror.gpg

Types: deb-src
URIs: https://archive.example/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg'

got=$(bash "$script" bookworm "$root")
if [[ "$got" != "$expected" ]]; then
  echo "unexpected entries:" >&2
  diff <(printf '%s\n' "$expected") <(printf '%s\n' "$got") >&2 || true
  exit 1
fi

# A machine with no source of the release is told so, and nothing is printed.
if out=$(bash "$script" sid "$root" 2>/dev/null); then
  echo "expected a failure for a release no source installs, got: $out" >&2
  exit 1
fi

# Nothing in the project names an archive's host itself.
src_root=$(cd "$(dirname "$0")/../.." && pwd)
if grep -rIn --exclude-dir=build --exclude-dir=node_modules --exclude-dir=.git -e 'deb\.debian\.org' -e 'security\.debian\.org' \
    "$src_root/scripts" "$src_root/Makefile" "$src_root/README.md" "$src_root/cmake" "$src_root/packaging" 2>/dev/null; then
  echo "the project names an archive's host" >&2
  exit 1
fi
echo "apt-src-entries: ok"
