#!/usr/bin/env bash
# Checks the Windows downloads as a user gets them: the zip holds the program and its converter and
# nothing else, both import only DLLs that every Windows 10 and 11 has and carry the program's
# manifest, and the unpacked program answers --version; the program, the converter, the installer
# and the uninstaller it writes carry the version resource of this version; the installer installs
# the same files silently into a folder of its own, the installed program answers too, neither the
# installer nor the uninstaller claims success over a running program, and the uninstaller takes
# away what the installer put there and, run silently, keeps the data folder, and started as the
# uninstall entry starts it leaves nothing in the temporary folder; the installer's pages name the
# program and its version, and the last one offers to start it.
#
#   tests/windows/package_check.sh ZIP SETUP VERSION [RUNNER...]
#
# RUNNER runs a Windows program (the build's wine-run); without one they run directly.
set -euo pipefail

zip=$1 setup=$2 version=$3
shift 3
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
PY
}

# The texts of the installer's pages as its script gave them: the header that follows nsis's first
# header is one LZMA stream (SetCompressor /SOLID lzma), its texts UTF-16. Prints each text a line.
installer_texts() {
  python3 - "$1" <<'PY' || fail "the texts of $1 could not be read"
import lzma, re, struct, sys
data = open(sys.argv[1], 'rb').read()
at = data.find(b'\xef\xbe\xad\xdeNullsoftInst')
if at < 4:
    sys.exit('no nsis header')
start = at - 4 + 28
props = data[start:start + 5]
dict_size = struct.unpack('<I', props[1:5])[0]
lc, rest = props[0] % 9, props[0] // 9
filters = [{'id': lzma.FILTER_LZMA1, 'dict_size': dict_size, 'lc': lc, 'lp': rest % 5, 'pb': rest // 5}]
out = lzma.LZMADecompressor(format=lzma.FORMAT_RAW, filters=filters).decompress(data[start + 5:], max_length=1 << 24)
header = out[4:4 + struct.unpack('<I', out[:4])[0]]
for text in re.findall(rb'(?:[\x20-\x7e]\x00){4,}', header):
    print(text.decode('utf-16-le'))
PY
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
# Every page's bottom line names the program and its version, and the last page offers to start it.
texts=$(installer_texts "$setup")
grep -qxF "VRN Map Manager $version" <<<"$texts" || fail "the installer's pages do not name VRN Map Manager $version"
if grep -q "Nullsoft Install System" <<<"$texts"; then fail "the installer's pages name Nullsoft Install System"; fi
grep -qxF "Start VRN Map Manager" <<<"$texts" || fail "the installer's last page offers no \"Start VRN Map Manager\""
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

# While the installed program runs its files cannot be replaced or removed: the silent installer and
# the uninstaller wait for it, then fail and change nothing, rather than report success.
before=$(md5sum <"$installed/vrn-map-manager.exe")
LOCALAPPDATA=$(windows_path "$work/appdata") VRN_MM_TOKEN=check \
  "${runner[@]}" "$installed/vrn-map-manager.exe" --no-window >"$work/running.out" 2>&1 &
running=$!
until grep -q '^listening on' "$work/running.out"; do
  kill -0 "$running" 2>/dev/null || fail "the installed program did not start: $(cat "$work/running.out")"
  sleep 0.2
done
if "${runner[@]}" "$setup" /S "/D=$(windows_path "$installed")"; then
  fail "the silent installer reported success over a running program"
fi
[[ "$(md5sum <"$installed/vrn-map-manager.exe")" == "$before" ]] || fail "the failed installer changed the program"
if "${runner[@]}" "$installed/uninstall.exe" /S "_?=$(windows_path "$installed")"; then
  fail "the uninstaller reported success while the program ran"
fi
[[ -f "$installed/vrn-map-manager.exe" && -f "$installed/uninstall.exe" ]] || fail "the failed uninstaller removed files"
"${runner[@]}" reg query "$uninstall_key" >/dev/null 2>&1 || fail "the failed uninstaller removed the uninstall entry"
kill "$running"
wait "$running" || true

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

# The uninstaller run in place (_?=) waits until it is done and leaves only itself behind.
"${runner[@]}" "$installed/uninstall.exe" /S "_?=$(windows_path "$installed")"
[[ -f "$data_dir/uninstall-check.txt" ]] || fail "the silent uninstaller removed the data folder $data_dir"
rm -f "$data_dir/uninstall-check.txt"
if ((made_data)); then rmdir "$data_dir" 2>/dev/null || true; fi
left=$(cd "$installed" && find . -mindepth 1 | sort)
[[ "$left" == "./uninstall.exe" ]] || fail "after uninstalling, $installed still holds"$'\n'"$left"

# The uninstaller as the uninstall entry starts it (here with /S): nsis runs a copy of it from a
# ~nsu*.tmp folder in the temporary folder, which must go once that copy has ended (given a minute and
# a half), leaving nothing behind there. Such folders left by earlier runs are cleared first.
temp_dir=$("${runner[@]}" cmd /c 'echo %TEMP%' | tr -d '\r')
if ((${#runner[@]} > 0)); then temp_dir=$("${runner[@]}" winepath -u "$temp_dir" | tr -d '\r'); fi
[[ -d "$temp_dir" ]] || fail "no temporary folder $temp_dir"
find "$temp_dir" -maxdepth 1 -type d -name '~nsu*.tmp' -exec rm -rf {} +
"${runner[@]}" "$setup" /S "/D=$(windows_path "$installed")"
uninstall_string=$("${runner[@]}" reg query "$uninstall_key" /v UninstallString | tr -d '\r' |
  sed -n 's/^[[:space:]]*UninstallString[[:space:]]*REG_SZ[[:space:]]*//p')
[[ "$uninstall_string" == \"*\" ]] || fail "the uninstall entry's UninstallString is $uninstall_string, not a quoted path"
uninstaller=${uninstall_string:1:${#uninstall_string}-2}
"${runner[@]}" "$uninstaller" /S
deadline=$((SECONDS + 90))
while left=$(find "$temp_dir" -maxdepth 1 -name '~nsu*' | sort) && [[ -n "$left" ]]; do
  ((SECONDS < deadline)) || fail "after an ordinary uninstall, the temporary folder still holds"$'\n'"$left"
  sleep 0.5
done
[[ ! -e "$installed" ]] || fail "the ordinary uninstall left $installed"
if "${runner[@]}" reg query "$uninstall_key" >/dev/null 2>&1; then
  fail "the ordinary uninstall left the uninstall entry"
fi

echo "package check passed: $name.zip and its installer"
