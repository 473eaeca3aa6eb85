#!/usr/bin/env bash
# Checks the Windows downloads as a user gets them: the zip holds the program and its converter and
# nothing else, both import only DLLs that every Windows 10 and 11 has and carry the program's
# manifest, and the unpacked program answers --version; the program, the converter, the installer
# and the uninstaller it writes carry the version resource of this version with a copyright line;
# the installer installs the same files silently into a folder of its own, the installed program
# answers too, and the silent installer claims no success over a running program; the uninstaller,
# silent or started as the uninstall entry starts it, ends the running program in order, takes away
# what the installer put there and, run silently, keeps the data folder, and leaves nothing in the
# temporary folder; the installer's pages name the program and its version, and the last one offers
# to start it beside the program's own picture.
#
#   tests/windows/package_check.sh ZIP SETUP VERSION PICTURE [RUNNER...]
#
# PICTURE is the BMP the build drew for the installer's pages (packaging/make-icon.py). RUNNER runs a
# Windows program (the build's wine-run); without one they run directly.
set -euo pipefail

zip=$1 setup=$2 version=$3 picture=$4
shift 4
runner=("$@")
name=$(basename "$zip" .zip)
work=$(mktemp -d "${TMPDIR:-/tmp}/vrn-package-XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "package check: $*" >&2
  exit 1
}

# The path as a Windows program under Wine sees it: the Unix root is drive Z:.
windows_path() {
  if ((${#runner[@]} > 0)); then
    local p=${1//\//\\}
    echo "Z:$p"
  else
    echo "$1"
  fi
}

# DLLs that ship with Windows itself; a DLL of the compiler's (libstdc++, libgcc, winpthread) or of
# a library would have to come with the program.
declare -A system_dll
for dll in advapi32 bcrypt comctl32 comdlg32 crypt32 dbghelp gdi32 iphlpapi kernel32 msvcrt mswsock ntdll ole32 \
  oleaut32 psapi rpcrt4 secur32 shell32 shlwapi user32 userenv version winhttp ws2_32; do
  system_dll[$dll.dll]=1
done

check_imports() {
  local exe=$1 dll
  local dlls
  dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]')
  [[ -n "$dlls" ]] || fail "$exe imports no DLL at all: is it a Windows program?"
  for dll in $dlls; do
    [[ -n "${system_dll[$dll]:-}" ]] || fail "$exe needs $dll, which Windows does not have"
  done
}

# The manifest Windows reads at start: the user's own rights, and paths past 260 characters.
check_manifest() {
  local exe=$1
  grep -aq '<requestedExecutionLevel level="asInvoker"' "$exe" || fail "$exe carries no manifest asking for the user's own rights"
  grep -aq '<longPathAware[^>]*>true</longPathAware>' "$exe" || fail "$exe carries no manifest allowing long paths"
}

# The version resource Properties shows: its fixed numbers and its texts, as the programs carry them.
check_version_resource() {
  python3 - "$1" "$version" <<'PY' || fail "$1 carries no version resource of VRN Map Manager $version"
import re, struct, sys
exe, version = sys.argv[1], sys.argv[2]
data = open(exe, 'rb').read()
utf16 = lambda text: text.encode('utf-16-le')
# The resource's key followed by its fixed file information (the program may hold the key's text
# elsewhere too, as a text of its own).
found = [(m.start(), data.find(b'\xbd\x04\xef\xfe', m.start(), m.start() + 48))
         for m in re.finditer(re.escape(utf16('VS_VERSION_INFO\0')), data)]
found = [(at, fixed) for at, fixed in found if fixed >= 0]
if not found:
    sys.exit(exe + ': no VS_VERSION_INFO with its fixed file information')
at, fixed = found[-1]
parts = ([int(p) for p in version.split('.')] + [0, 0, 0, 0])[:4]
want = ((parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3])
numbers = struct.unpack_from('<6I', data, fixed)
if numbers[2:4] != want or numbers[4:6] != want:
    sys.exit(exe + ': file and product versions ' + repr(numbers[2:6]) + ', not ' + repr(want * 2))
for key, value in (('CompanyName', 'VRN'), ('ProductName', 'VRN Map Manager'), ('FileVersion', version),
                   ('ProductVersion', version)):
    if not re.search(re.escape(utf16(key + '\0')) + b'(\0\0)?' + re.escape(utf16(value + '\0')), data[at:]):
        sys.exit(exe + ': no ' + key + ' "' + value + '"')
# The copyright line Properties shows: the sign (not its UTF-8 bytes read as ANSI) and the program's name.
copyright = re.search(re.escape(utf16('LegalCopyright\0')) + b'(?:\0\0)?((?:[^\0].|\0[^\0])+)\0\0', data[at:], re.S)
text = copyright.group(1).decode('utf-16-le', 'replace') if copyright else ''
if not text.startswith('\u00a9 ') or 'VRN Map Manager' not in text:
    sys.exit(exe + ': no LegalCopyright "\u00a9 ... VRN Map Manager ...", but "' + text + '"')
PY
}

# What the installer carries: after nsis's first header, one LZMA stream (SetCompressor /SOLID lzma)
# of its own header (the script's texts, UTF-16), then each file it writes. Unpacked into OUT.
unpack_installer() {
  python3 - "$1" "$2" <<'PY' || fail "$1 could not be unpacked"
import lzma, struct, sys
data = open(sys.argv[1], 'rb').read()
at = data.find(b'\xef\xbe\xad\xdeNullsoftInst')
if at < 4:
    sys.exit('no nsis header')
start = at - 4 + 28
props = data[start:start + 5]
dict_size = struct.unpack('<I', props[1:5])[0]
lc, rest = props[0] % 9, props[0] // 9
filters = [{'id': lzma.FILTER_LZMA1, 'dict_size': dict_size, 'lc': lc, 'lp': rest % 5, 'pb': rest // 5}]
out = lzma.LZMADecompressor(format=lzma.FORMAT_RAW, filters=filters).decompress(data[start + 5:], max_length=1 << 28)
open(sys.argv[2], 'wb').write(out)
PY
}

# The texts of the installer's pages as its script gave them, from its unpacked stream: a text a line.
installer_texts() {
  python3 - "$1" <<'PY' || fail "the texts of the installer could not be read"
import re, struct, sys
out = open(sys.argv[1], 'rb').read()
header = out[4:4 + struct.unpack('<I', out[:4])[0]]
for text in re.findall(rb'(?:[\x20-\x7e]\x00){4,}', header):
    print(text.decode('utf-16-le'))
PY
}

# Whether the unpacked installer holds the bytes of the file.
holds_file() {
  python3 -c 'import sys; sys.exit(open(sys.argv[2], "rb").read() not in open(sys.argv[1], "rb").read())' "$1" "$2"
}

answers_version() {
  local out
  out=$("${runner[@]}" "$1" --version | tr -d '\r')
  [[ "$out" == "VRN Map Manager $version" ]] || fail "$1 --version said \"$out\", not \"VRN Map Manager $version\""
}

[[ -f "$zip" ]] || fail "no $zip"
[[ -f "$setup" ]] || fail "no $setup"

# The zip: one folder named after it with the program and grleconvert/grleconvert.exe.
unzip -q "$zip" -d "$work/zip"
unpacked="$work/zip/$name"
listing=$(cd "$work/zip" && find . -type f | sort)
expected=$(printf './%s\n' "$name/grleconvert/grleconvert.exe" "$name/vrn-map-manager.exe")
[[ "$listing" == "$expected" ]] || fail "the zip holds"$'\n'"$listing"$'\n'"rather than"$'\n'"$expected"
check_imports "$unpacked/vrn-map-manager.exe"
check_imports "$unpacked/grleconvert/grleconvert.exe"
check_manifest "$unpacked/vrn-map-manager.exe"
check_manifest "$unpacked/grleconvert/grleconvert.exe"
check_version_resource "$unpacked/vrn-map-manager.exe"
check_version_resource "$unpacked/grleconvert/grleconvert.exe"
check_version_resource "$setup"
# Every page's bottom line names the program and its version, and the last page offers to start it
# beside the program's own picture (nsis's stock one is on the build machine beside makensis).
unpack_installer "$setup" "$work/setup.unpacked"
texts=$(installer_texts "$work/setup.unpacked")
grep -qxF "VRN Map Manager $version" <<<"$texts" || fail "the installer's pages do not name VRN Map Manager $version"
if grep -q "Nullsoft Install System" <<<"$texts"; then fail "the installer's pages name Nullsoft Install System"; fi
grep -qxF "Start VRN Map Manager" <<<"$texts" || fail "the installer's last page offers no \"Start VRN Map Manager\""
holds_file "$work/setup.unpacked" "$picture" || fail "the installer's last page does not show the picture $picture"
stock_picture=/usr/share/nsis/Contrib/Graphics/Wizard/win.bmp
if [[ -f "$stock_picture" ]] && holds_file "$work/setup.unpacked" "$stock_picture"; then
  fail "the installer still carries nsis's stock picture $stock_picture"
fi
answers_version "$unpacked/vrn-map-manager.exe"

# The installer, silent, into a folder of the check's own (/D must come last, unquoted).
installed="$work/installed"
"${runner[@]}" "$setup" /S "/D=$(windows_path "$installed")"
for rel in vrn-map-manager.exe grleconvert/grleconvert.exe; do
  cmp -s "$unpacked/$rel" "$installed/$rel" || fail "the installer did not install $rel as the zip holds it"
done
[[ -f "$installed/uninstall.exe" ]] || fail "the installer wrote no uninstall.exe"
check_version_resource "$installed/uninstall.exe"
answers_version "$installed/vrn-map-manager.exe"

uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\VRN Map Manager'
"${runner[@]}" reg query "$uninstall_key" /v EstimatedSize | grep -q 'EstimatedSize.*REG_DWORD.*0x[1-9a-f]' ||
  fail "the uninstall entry has no EstimatedSize"

# The installed program, running from the folder the check installed it into.
start_installed_program() {
  LOCALAPPDATA=$(windows_path "$work/appdata") VRN_MM_TOKEN=check \
    "${runner[@]}" "$installed/vrn-map-manager.exe" --no-window >"$work/running.out" 2>&1 &
  running=$!
  until grep -q '^listening on' "$work/running.out"; do
    kill -0 "$running" 2>/dev/null || fail "the installed program did not start: $(cat "$work/running.out")"
    sleep 0.2
  done
}

# The program the uninstaller asked to end has ended in order, with 0 (given 30 seconds).
program_ended_in_order() {
  local status=0
  for _ in $(seq 150); do
    kill -0 "$running" 2>/dev/null || break
    sleep 0.2
  done
  if kill -0 "$running" 2>/dev/null; then
    kill "$running"
    fail "the program still ran after the $1 uninstall"
  fi
  wait "$running" || status=$?
  ((status == 0)) || fail "the program the $1 uninstall asked to end ended with $status: $(cat "$work/running.out")"
}

# While the installed program runs its files cannot be replaced: the silent installer waits for it,
# then fails and changes nothing, rather than report success.
before=$(md5sum <"$installed/vrn-map-manager.exe")
start_installed_program
if "${runner[@]}" "$setup" /S "/D=$(windows_path "$installed")"; then
  fail "the silent installer reported success over a running program"
fi
[[ "$(md5sum <"$installed/vrn-map-manager.exe")" == "$before" ]] || fail "the failed installer changed the program"

# The data folder as the uninstaller finds it, in the user's local application data: a silent
# uninstall keeps it.
local_app_data=$("${runner[@]}" cmd /c 'echo %LOCALAPPDATA%' | tr -d '\r')
if ((${#runner[@]} > 0)); then
  data_dir="$("${runner[@]}" winepath -u "$local_app_data" | tr -d '\r')/com.vrn.mapmanager"
else
  data_dir="$local_app_data/com.vrn.mapmanager"
fi
made_data=0
[[ -e "$data_dir" ]] || { mkdir -p "$data_dir"; made_data=1; }
echo "the user's own" >"$data_dir/uninstall-check.txt"

# The uninstaller run in place (_?=) while the program still runs: it asks the program to end, which
# ends in order, waits until it is done and leaves only itself behind.
"${runner[@]}" "$installed/uninstall.exe" /S "_?=$(windows_path "$installed")" ||
  fail "the silent uninstaller failed while the program ran: $(cat "$work/running.out")"
program_ended_in_order silent
[[ -f "$data_dir/uninstall-check.txt" ]] || fail "the silent uninstaller removed the data folder $data_dir"
rm -f "$data_dir/uninstall-check.txt"
if ((made_data)); then rmdir "$data_dir" 2>/dev/null || true; fi
left=$(cd "$installed" && find . -mindepth 1 | sort)
[[ "$left" == "./uninstall.exe" ]] || fail "after uninstalling, $installed still holds"$'\n'"$left"

# The uninstaller as the uninstall entry starts it (here with /S), while the program runs: nsis runs
# a copy of it from a ~nsu*.tmp folder in the temporary folder and answers 0 at once, so only what is
# left tells: the program has ended, nothing of it is left, and the copy's folder goes once the copy
# has ended (given a minute and a half). Such folders left by earlier runs are cleared first.
temp_dir=$("${runner[@]}" cmd /c 'echo %TEMP%' | tr -d '\r')
if ((${#runner[@]} > 0)); then temp_dir=$("${runner[@]}" winepath -u "$temp_dir" | tr -d '\r'); fi
[[ -d "$temp_dir" ]] || fail "no temporary folder $temp_dir"
find "$temp_dir" -maxdepth 1 -type d -name '~nsu*.tmp' -exec rm -rf {} +
"${runner[@]}" "$setup" /S "/D=$(windows_path "$installed")"
uninstall_string=$("${runner[@]}" reg query "$uninstall_key" /v UninstallString | tr -d '\r' |
  sed -n 's/^[[:space:]]*UninstallString[[:space:]]*REG_SZ[[:space:]]*//p')
[[ "$uninstall_string" == \"*\" ]] || fail "the uninstall entry's UninstallString is $uninstall_string, not a quoted path"
uninstaller=${uninstall_string:1:${#uninstall_string}-2}
start_installed_program
"${runner[@]}" "$uninstaller" /S
deadline=$((SECONDS + 90))
while left=$(find "$temp_dir" -maxdepth 1 -name '~nsu*' | sort) && [[ -n "$left" ]]; do
  ((SECONDS < deadline)) || fail "after an ordinary uninstall, the temporary folder still holds"$'\n'"$left"
  sleep 0.5
done
program_ended_in_order ordinary
[[ ! -e "$installed" ]] || fail "the ordinary uninstall left $installed"
if "${runner[@]}" reg query "$uninstall_key" >/dev/null 2>&1; then
  fail "the ordinary uninstall left the uninstall entry"
fi

echo "package check passed: $name.zip and its installer"
