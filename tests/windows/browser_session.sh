#!/usr/bin/env bash
# The Windows program without Edge, under Wine: it opens its page in the default browser (Wine hands
# the address to xdg-open, a stand-in here that notes it), offers Quit, serves while a page holds its
# event stream, and ends by itself with 0 once no page has held it for the idle delay (shortened
# through VRN_MM_IDLE_EXIT_MS). A second start meanwhile opens the page again and says so. Its open
# dialog, which has no window of the program's to stay in front of, is open once at a time: asked
# again meanwhile it answers that one is open, and the open one is cancelled as the program ends.
#
#   tests/windows/browser_session.sh PROGRAM RUNNER...
#
# RUNNER runs a Windows program (the build's wine-run).
set -euo pipefail

program=$1
shift
runner=("$@")
work=$(mktemp -d "${TMPDIR:-/tmp}/vrn-browser-XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "browser session check: $*" >&2
  [[ -f "$work/out.txt" ]] && cat "$work/out.txt" >&2
  exit 1
}

idle_ms=3000
mkdir -p "$work/bin" "$work/appdata"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' "$work/opened.txt" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"

PATH="$work/bin:$PATH" LOCALAPPDATA="Z:${work//\//\\}\\appdata" VRN_MM_IDLE_EXIT_MS=$idle_ms VRN_MM_TOKEN=check \
  VRN_MM_UPDATE_FEED=http://127.0.0.1:9/latest "${runner[@]}" "$program" --port 0 >"$work/out.txt" 2>&1 &
program_pid=$!
pids+=("$program_pid")

# The page's address reaches the default browser, token and all.
for _ in $(seq 600); do
  [[ -s "$work/opened.txt" ]] && break
  kill -0 "$program_pid" 2>/dev/null || fail "the program ended before it opened its page"
  sleep 0.1
done
address=$(head -n 1 "$work/opened.txt")
[[ "$address" =~ ^http://127\.0\.0\.1:[0-9]+/\?token=check$ ]] || fail "the browser was asked to open \"$address\""
base=${address%%\?*}

session=$(curl -s -X POST -H 'x-vrn-token: check' -H 'content-type: application/json' -d '{}' "${base}invoke/app_session")
[[ "$session" == '{"quit":true}' ]] || fail "app_session answered $session"

# A page holds the event stream for well past the delay: the program serves on.
curl -s -N "${base}events?window=main&token=check" >/dev/null &
page_pid=$!
pids+=("$page_pid")
sleep $((idle_ms * 3 / 1000))
kill -0 "$program_pid" 2>/dev/null || fail "the program ended while its page was open"

# A second start on the folder opens the running program's page in the browser again, and says so:
# no window of the program's was brought forward.
second=$(PATH="$work/bin:$PATH" LOCALAPPDATA="Z:${work//\//\\}\\appdata" VRN_MM_UPDATE_FEED=http://127.0.0.1:9/latest \
  "${runner[@]}" "$program" 2>&1) || fail "the second start failed: $second"
[[ "$second" == *"VRN Map Manager already runs on this data folder; its page was opened in the browser."* ]] ||
  fail "the second start said: $second"
for _ in $(seq 100); do
  (($(wc -l <"$work/opened.txt") == 2)) && break
  sleep 0.1
done
(($(wc -l <"$work/opened.txt") == 2)) || fail "the second start did not open the page: $(cat "$work/opened.txt")"

# A second start with --no-window is given the address and opens no other page.
third=$(PATH="$work/bin:$PATH" LOCALAPPDATA="Z:${work//\//\\}\\appdata" VRN_MM_UPDATE_FEED=http://127.0.0.1:9/latest \
  "${runner[@]}" "$program" --no-window 2>&1) || fail "the start with --no-window failed: $third"
[[ "$third" == *"VRN Map Manager already runs on this data folder at ${base}?token=check"* ]] ||
  fail "the start with --no-window said: $third"
(($(wc -l <"$work/opened.txt") == 2)) || fail "the start with --no-window opened a page: $(cat "$work/opened.txt")"
# Two pages ask for the open dialog at once: one of them gets it, the other is told at once that a
# dialog is open (rather than getting a second one), and the first is still waiting for its answer.
ask_for_dialog() {
  curl -s -o "$work/dialog-$1.body" -w '%{http_code}' -X POST -H 'x-vrn-token: check' \
    -H 'content-type: application/json' -d "{\"title\":\"Dialog $1\"}" "${base}dialog/open" >"$work/dialog-$1.status"
}
ask_for_dialog 1 &
dialogs=($!)
ask_for_dialog 2 &
dialogs+=($!)
pids+=("${dialogs[@]}")
told=
for _ in $(seq 200); do
  for i in 0 1; do
    if ! kill -0 "${dialogs[$i]}" 2>/dev/null; then told=$i; break 2; fi
  done
  sleep 0.1
done
[[ -n "$told" ]] || fail "neither of two requests for the open dialog was answered: a second dialog opened"
waiting=$((1 - told))
[[ "$(cat "$work/dialog-$((told + 1)).status")" == 409 && "$(cat "$work/dialog-$((told + 1)).body")" == '{"dialogOpen":true}' ]] ||
  fail "the second request for the open dialog was answered $(cat "$work/dialog-$((told + 1)).status") $(cat "$work/dialog-$((told + 1)).body")"
kill -0 "${dialogs[$waiting]}" 2>/dev/null || fail "the open dialog was answered before anyone chose: $(cat "$work/dialog-$((waiting + 1)).status")"
kill "$page_pid"

# The page has gone: the program ends by itself, with 0.
for _ in $(seq 300); do
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$program_pid" 2>/dev/null && fail "the program still runs 30 s after its page has gone"
status=0
wait "$program_pid" || status=$?
((status == 0)) || fail "the program ended with $status"
wait "${dialogs[$waiting]}" || true
[[ "$(cat "$work/dialog-$((waiting + 1)).status")" == 200 && "$(cat "$work/dialog-$((waiting + 1)).body")" == null ]] ||
  fail "the open dialog was answered $(cat "$work/dialog-$((waiting + 1)).status") $(cat "$work/dialog-$((waiting + 1)).body") as the program ended, not as cancelled"
echo "browser session check passed: the program ended after its page had gone"
