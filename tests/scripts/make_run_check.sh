#!/usr/bin/env bash
# The README's first command as a new user runs it, serving only: `make run` must build, start the
# program and serve its page. The program gets a data folder of its own and no update feed to ask.
#   bash tests/scripts/make_run_check.sh      (from the project's folder; MAKE_RUN_TIMEOUT in seconds)
set -euo pipefail
cd "$(dirname "$0")/../.."
limit=${MAKE_RUN_TIMEOUT:-1800}
work=$(mktemp -d)
log=$work/make-run.log
mkdir -p "$work/data"

# A process group of its own, so that the program is ended with the make that started it.
LOCALAPPDATA=$work/data VRN_MM_UPDATE_FEED=http://127.0.0.1:9/latest \
  setsid timeout "$limit" make --no-print-directory run ARGS="--no-window --port 0" >"$log" 2>&1 &
group=$!
finish() {
  kill -TERM -- "-$group" 2>/dev/null || true
  wait "$group" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

address=""
for ((waited = 0; waited < limit * 10; waited++)); do
  address=$(grep -oE 'listening on http://127\.0\.0\.1:[0-9]+/\?token=[0-9a-f]+' "$log" | head -n 1 | cut -d' ' -f3 || true)
  [[ -n $address ]] && break
  if ! kill -0 "$group" 2>/dev/null; then
    echo "make run ended before the program printed its address:" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
  sleep 0.1
done
if [[ -z $address ]]; then
  echo "make run printed no address within $limit s:" >&2
  tail -n 40 "$log" >&2
  exit 1
fi

# The page, and one command with the token the address carries.
node - "$address" <<'JS'
const assert = require('node:assert/strict');
(async () => {
  const address = new URL(process.argv[2]);
  const page = await fetch(new URL('/', address));
  assert.equal(page.status, 200);
  assert.match(await page.text(), /<title>[^<]*VRN Map Manager<\/title>/);
  const answer = await fetch(new URL('/invoke/settings_get', address), {
    method: 'POST', headers: { 'x-vrn-token': address.searchParams.get('token'), 'content-type': 'application/json' }, body: '{}',
  });
  assert.equal(answer.status, 200, await answer.text());
})().catch((e) => { console.error(e.message); process.exit(1); });
JS
echo "make run: built, started and served its page at ${address%%\?*}"

# The program `make run` built ends in order on SIGTERM, however soon after it starts serving the
# signal comes and whichever of its threads the system hands it to.
program=build/release/app/vrn-map-manager
tries=${TERM_TRIES:-50}
mkdir -p "$work/term-data"
for ((try = 1; try <= tries; try++)); do
  out=$work/term-$try.log
  : >"$out"
  LOCALAPPDATA=$work/term-data VRN_MM_UPDATE_FEED=http://127.0.0.1:9/latest \
    "$program" --no-window --port 0 >"$out" 2>&1 &
  pid=$!
  until grep -q '^listening on ' "$out"; do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  kill -TERM "$pid" 2>/dev/null || true
  status=0
  wait "$pid" || status=$?
  if ((status != 0)); then
    echo "SIGTERM at start $try of $tries: the program ended with $status:" >&2
    cat "$out" >&2
    exit 1
  fi
done
echo "make run's program: ended with 0 on SIGTERM $tries times of $tries"
