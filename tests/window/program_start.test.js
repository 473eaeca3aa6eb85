'use strict';
// The program as `make run` starts it: with a display it opens its page in its own window (the page
// loads and its token opens the event stream), and closing that window ends the program with 0;
// without a display it says so, serves its page, prints its address and ends with 0 when asked to.
//
// Usage: node program_start.test.js PROGRAM CLOSE_WINDOW
// PROGRAM must be built with its native window; CLOSE_WINDOW is tests/window/close_window.

const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { test } = require('node:test');

const [program, closeWindow] = process.argv.slice(2);
if (!program || !closeWindow) {
  console.error('usage: node program_start.test.js PROGRAM CLOSE_WINDOW');
  process.exit(2);
}
const windowTitle = 'VRN Map Manager';

function sleep(ms) { return new Promise((r) => setTimeout(r, ms)); }

// A virtual screen of its own; the display's number is the one the server picked.
async function startScreen(t) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x900x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  t.after(() => xvfb.kill());
  let err = '';
  xvfb.stderr.on('data', (d) => { err += d; });
  const number = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('Xvfb named no display within 30 s\n' + err)), 30000);
    xvfb.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) { clearTimeout(timer); resolve(out.trim()); }
    });
    xvfb.on('exit', (code) => { clearTimeout(timer); reject(new Error(`Xvfb ended (${code})\n${err}`)); });
  });
  return ':' + number;
}

// Starts the program in a data folder of its own; resolves once it printed its address.
async function startProgram(t, display) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vrn-start-'));
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  const token = crypto.randomBytes(32).toString('hex');
  const env = { ...process.env, LOCALAPPDATA: path.join(root, 'data'), XDG_RUNTIME_DIR: root, VRN_MM_TOKEN: token,
    VRN_MM_TEST_COMMANDS: '1', VRN_MM_UPDATE_FEED: 'http://127.0.0.1:9/latest' };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  if (display) env.DISPLAY = display;
  fs.mkdirSync(env.LOCALAPPDATA);
  const child = spawn(program, ['--port', '0'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const run = { child, token, out: '', err: '', exited: null };
  run.exit = new Promise((resolve) => child.on('exit', (code, signal) => { run.exited = { code, signal }; resolve(run.exited); }));
  t.after(() => { if (!run.exited) child.kill('SIGKILL'); });
  child.stdout.on('data', (d) => { run.out += d; });
  child.stderr.on('data', (d) => { run.err += d; });
  for (let waited = 0; ; waited += 100) {
    const m = run.out.match(/listening on (http:\/\/127\.0\.0\.1:\d+\/)\?token=([0-9a-f]+)/);
    if (m) {
      assert.equal(m[2], token, 'the address carries the token');
      run.base = m[1];
      return run;
    }
    assert.ok(!run.exited, `the program ended (${JSON.stringify(run.exited)}) before printing its address\n${run.out}${run.err}`);
    assert.ok(waited < 120000, `no "listening on" line within 120 s\n${run.out}${run.err}`);
    await sleep(100);
  }
}

async function invoke(run, name, body) {
  const res = await fetch(new URL('/invoke/' + name, run.base), {
    method: 'POST', headers: { 'x-vrn-token': run.token, 'content-type': 'application/json' }, body: JSON.stringify(body),
  });
  const text = await res.text();
  assert.equal(res.status, 200, `${name}: ${text}`);
  return JSON.parse(text);
}

async function exitWithin(run, ms) {
  let timer;
  const late = new Promise((resolve) => { timer = setTimeout(() => resolve(null), ms); });
  const ended = await Promise.race([run.exit, late]);
  clearTimeout(timer);
  assert.ok(ended, `the program did not end within ${ms / 1000} s\n${run.out}${run.err}`);
  return ended;
}

// The program in its window on a screen of the test's own, once the window's page has connected.
async function startWindowed(t) {
  const display = await startScreen(t);
  const run = await startProgram(t, display);
  // The page opens the event stream with the token it was given once its modules have loaded.
  let listening = false;
  for (let waited = 0; !listening; waited += 250) {
    assert.ok(waited < 120000, `the window's page did not connect within 120 s\n${run.out}${run.err}`);
    assert.ok(!run.exited, `the program ended (${JSON.stringify(run.exited)})\n${run.out}${run.err}`);
    listening = await invoke(run, 'debug_window_listening', { window: 'main' });
    if (!listening) await sleep(250);
  }
  assert.doesNotMatch(run.err, /No window could be opened/);
  return { run, display };
}

test('with a display the page opens in the program\'s window, and closing it ends the program', { timeout: 240000 }, async (t) => {
  const { run, display } = await startWindowed(t);
  const closed = spawnSync(closeWindow, [windowTitle], { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
  assert.equal(closed.status, 0, `close_window: ${closed.stderr}`);
  const ended = await exitWithin(run, 60000);
  assert.deepEqual(ended, { code: 0, signal: null }, run.out + run.err);
});

test('a termination request ends the program in its window in order, as it ends the serving-only one', { timeout: 240000 }, async (t) => {
  const { run } = await startWindowed(t);
  run.child.kill('SIGTERM');
  const ended = await exitWithin(run, 60000);
  assert.deepEqual(ended, { code: 0, signal: null }, run.out + run.err);
});

test('without a display it serves its page and prints its address', { timeout: 240000 }, async (t) => {
  const run = await startProgram(t, null);
  assert.match(run.err, /No window could be opened; serving only\./);
  const page = await fetch(run.base);
  assert.equal(page.status, 200);
  assert.match(await page.text(), /<title>[^<]*VRN Map Manager<\/title>/);
  const settings = await invoke(run, 'settings_get', {});
  assert.equal(typeof settings, 'object');
  run.child.kill('SIGTERM');
  const ended = await exitWithin(run, 60000);
  assert.deepEqual(ended, { code: 0, signal: null }, run.out + run.err);
});
