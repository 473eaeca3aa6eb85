#!/usr/bin/env bash
# `cmake --install` as a packager or a user runs it: the program, its converter, the desktop entry
# and the icons land in the freedesktop layout, and the installed program starts from bin/, finds
# its data folder and serves its page.
#   install_check.sh BUILD-FOLDER
set -euo pipefail
build=${1:?build folder}
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
pid=""
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

fail() { echo "$*" >&2; cat "$work/install.log" >&2; exit 1; }
for file in bin/vrn-map-manager share/applications/vrn-map-manager.desktop \
            share/icons/hicolor/48x48/apps/vrn-map-manager.png share/icons/hicolor/256x256/apps/vrn-map-manager.png; do
  [[ -e $prefix/$file ]] || fail "cmake --install put no $file into the prefix"
done
grep -qx 'Exec=vrn-map-manager' "$prefix/share/applications/vrn-map-manager.desktop" || fail "the desktop entry starts no vrn-map-manager"
grep -qx 'Icon=vrn-map-manager' "$prefix/share/applications/vrn-map-manager.desktop" || fail "the desktop entry names no icon"
# A menu lists an entry under each main category it names: one, so that it shows once.
main_categories=$(grep -m1 '^Categories=' "$prefix/share/applications/vrn-map-manager.desktop" | cut -d= -f2 | tr ';' '\n' |
  grep -cxE 'AudioVideo|Audio|Video|Development|Education|Game|Graphics|Network|Office|Science|Settings|System|Utility' || true)
((main_categories == 1)) || fail "the desktop entry names $main_categories main categories"
# The converter lies where the program looks for it, beside the program's own file.
program=$(readlink -f "$prefix/bin/vrn-map-manager")
[[ $program == "$prefix"/* ]] || fail "bin/vrn-map-manager points outside the prefix: $program"
[[ -x $(dirname "$program")/grleconvert/grleconvert ]] || fail "no converter beside the installed program"
set +e
"$(dirname "$program")/grleconvert/grleconvert" >/dev/null 2>&1
usage=$?
set -e
[[ $usage == 2 ]] || fail "the installed converter did not run (exit $usage)"

mkdir -p "$work/data"
LOCALAPPDATA=$work/data VRN_MM_UPDATE_FEED=http://127.0.0.1:9/latest \
  "$prefix/bin/vrn-map-manager" --no-window --port 0 >"$work/out.log" 2>&1 &
pid=$!
address=""
for _ in $(seq 600); do
  address=$(grep -oE 'http://127\.0\.0\.1:[0-9]+/\?token=[0-9a-f]+' "$work/out.log" | head -n 1 || true)
  [[ -n $address ]] && break
  kill -0 "$pid" 2>/dev/null || fail "the installed program ended: $(cat "$work/out.log")"
  sleep 0.1
done
[[ -n $address ]] || fail "the installed program printed no address: $(cat "$work/out.log")"
node -e '
  fetch(process.argv[1]).then(async (r) => {
    if (r.status !== 200 || !/<title>[^<]*VRN Map Manager<\/title>/.test(await r.text())) process.exit(1);
  }).catch(() => process.exit(1));' "$address" || fail "the installed program did not serve its page"
echo "cmake --install: the program, its converter, the desktop entry and the icons, and it starts"
