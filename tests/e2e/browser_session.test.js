'use strict';
// The program without a window of its own (a display is named but none can be reached): it opens
// its page in the default browser (a stand-in xdg-open here that notes the address), offers Quit in
// the page, and ends by itself once no page has held its event stream for the idle delay (shortened
// through VRN_MM_IDLE_EXIT_MS). Started with --no-window it offers no Quit and serves on without a
// page.
//
// Usage: node browser_session.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const crypto = require('node:crypto');
const { spawn } = require('node:child_process');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

const { binary } = harness.programArgs(__filename);

const IDLE_MS = 4000;

function sleep(ms) { return new Promise((r) => setTimeout(r, ms)); }

// Starts a browser, then the program as a user does (no --no-window unless `args` has it), with
// a display that does not exist and an xdg-open that writes the address it was given into a file.
// The browser comes first: the program's wait for its first page starts with the program.
async function startProgram(t, args = [], { token = crypto.randomBytes(32).toString('hex'), viewport } = {}) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vrn-browser-'));
  const context = await harness.launchBrowser(harness.playwright().chromium, root, viewport);
  const bin = path.join(root, 'bin');
  const opened = path.join(root, 'opened.txt');
  fs.mkdirSync(bin);
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  const env = { ...process.env, PATH: bin + path.delimiter + process.env.PATH, DISPLAY: ':987654',
    LOCALAPPDATA: path.join(root, 'data'), XDG_RUNTIME_DIR: root, VRN_MM_TOKEN: token,
    VRN_MM_IDLE_EXIT_MS: String(IDLE_MS), VRN_MM_UPDATE_FEED: 'http://127.0.0.1:9/latest' };
  delete env.WAYLAND_DISPLAY;
  fs.mkdirSync(env.LOCALAPPDATA);
  const child = spawn(binary, ['--port', '0', ...args], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const page = context.pages()[0] || (await context.newPage());
  page.setDefaultTimeout(15000);
  const run = { child, token, root, opened, page, out: '', err: '', exited: null };
  run.exit = new Promise((resolve) => child.on('exit', (code, signal) => { run.exited = { code, signal }; resolve(run.exited); }));
  t.after(async () => {
    await context.close().catch(() => {});
    if (!run.exited) child.kill('SIGKILL');
    fs.rmSync(root, { recursive: true, force: true });
  });
  child.stdout.on('data', (d) => { run.out += d; });
  child.stderr.on('data', (d) => { run.err += d; });
  for (let waited = 0; ; waited += 50) {
    const m = run.out.match(/listening on (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+)/);
    if (m) { run.url = m[1]; break; }
    assert.ok(!run.exited, `the program ended (${JSON.stringify(run.exited)}) before its address\n${run.out}${run.err}`);
    assert.ok(waited < 20000, `no "listening on" line within 20 s\n${run.out}${run.err}`);
    await sleep(50);
  }
  run.invoke = harness.invoker(run.url, token);
  return run;
}

async function openedAddress(run) {
  for (let waited = 0; waited < 10000; waited += 50) {
    if (fs.existsSync(run.opened)) {
      const text = fs.readFileSync(run.opened, 'utf8').trim();
      if (text) return text;
    }
    await sleep(50);
  }
  assert.fail(`the default browser was not asked to open the page\n${run.out}${run.err}`);
}

async function endsWithin(run, ms) {
  let timer;
  const late = new Promise((resolve) => { timer = setTimeout(() => resolve(null), ms); });
  const ended = await Promise.race([run.exit, late]);
  clearTimeout(timer);
  return ended;
}

test('a page in the default browser keeps the program, which ends a while after the page has gone', { timeout: 120000 }, async (t) => {
  const run = await startProgram(t);
  const address = await openedAddress(run);
  assert.equal(address, run.url, 'the default browser opens the page with its token');
  assert.match(run.err, /page opened in the default browser/);
  const { page } = run;
  await page.goto(address);
  await page.locator('#quitApp').waitFor({ state: 'visible' });
  // Well past the delay with the page open, the program still serves.
  await sleep(IDLE_MS * 3);
  assert.equal(run.exited, null, 'the program ended while its page was open');
  assert.equal((await run.invoke('app_session', {})).status, 200);
  await page.close();
  const ended = await endsWithin(run, IDLE_MS + 10000);
  assert.deepEqual(ended, { code: 0, signal: null }, `the program did not end after its page had gone\n${run.out}${run.err}`);
});

test('Quit in the page ends the program', { timeout: 120000 }, async (t) => {
  const run = await startProgram(t);
  const { page } = run;
  await page.goto(await openedAddress(run));
  await harness.dismissLaunchInfo(page);
  await page.locator('#quitApp').click();
  await page.locator('.dialog').getByRole('button', { name: 'Quit' }).click();
  await page.getByText('VRN Map Manager has ended. You can close this page.').waitFor();
  const ended = await endsWithin(run, 10000);
  assert.deepEqual(ended, { code: 0, signal: null }, run.out + run.err);
});

test('with --no-window the program serves without a page until it is ended, and offers no Quit', { timeout: 120000 }, async (t) => {
  const run = await startProgram(t, ['--no-window']);
  const session = await (await run.invoke('app_session', {})).json();
  assert.deepEqual(session, { quit: false });
  const { page } = run;
  const asked = harness.callAnswered(page, 'app_session');
  await page.goto(run.url);
  await page.locator('#openSettings').waitFor();
  await asked;
  assert.equal(await page.locator('#quitApp').isVisible(), false);
  await page.close();
  await sleep(IDLE_MS * 3);
  assert.equal(run.exited, null, 'a program started with --no-window ended without being asked');
  assert.equal(fs.existsSync(run.opened), false, 'no browser is opened with --no-window');
  run.child.kill('SIGTERM');
  assert.deepEqual(await endsWithin(run, 10000), { code: 0, signal: null });
});

// The event stream's tries of a page, counted from now on.
function countStreamTries(page) {
  const tries = { n: 0 };
  page.on('request', (r) => { if (new URL(r.url()).pathname === '/events') tries.n++; });
  return tries;
}

test('a page told that the program ended stops trying its event stream', { timeout: 120000 }, async (t) => {
  const run = await startProgram(t, [], { viewport: { width: 1280, height: 800 } });
  const { page } = run;
  await page.goto(await openedAddress(run));
  await harness.dismissLaunchInfo(page);
  await page.locator('#quitApp').click();
  await page.locator('.dialog').getByRole('button', { name: 'Quit' }).click();
  await page.getByText('VRN Map Manager has ended. You can close this page.').waitFor();
  const tries = countStreamTries(page);
  assert.deepEqual(await endsWithin(run, 10000), { code: 0, signal: null }, run.out + run.err);
  // The browser tries a lost stream again every 3 s.
  await sleep(7000);
  assert.equal(tries.n, 0, 'the ended page kept trying its event stream');
});

test('a page of an earlier start does not keep the next program on its port', { timeout: 120000 }, async (t) => {
  const first = await startProgram(t, [], { viewport: { width: 860, height: 560 } });
  const port = new URL(first.url).port;
  const { page } = first;
  await page.goto(await openedAddress(first));
  await page.locator('#openSettings').waitFor();
  // Ended without a word to its page, which goes on trying its stream.
  first.child.kill('SIGKILL');
  await first.exit;
  let refused = false;
  page.on('response', (r) => { if (new URL(r.url()).pathname === '/events' && r.status() === 410) refused = true; });
  const tries = countStreamTries(page);
  const second = await startProgram(t, ['--port', port], { token: first.token });
  // The second program's own page never opens: no live page, so it ends after its delay.
  const ended = await endsWithin(second, IDLE_MS + 10000);
  assert.deepEqual(ended, { code: 0, signal: null }, `a page of the earlier start kept the program\n${second.out}${second.err}`);
  assert.ok(refused, 'the page of the earlier start was not refused');
  const afterRefusal = tries.n;
  await sleep(4000);
  assert.equal(tries.n, afterRefusal, 'the refused page went on trying its stream');
});
