'use strict';
// The game-log window's page against the real program: it shows the chosen log file and what the
// game adds to it while it is open.
//
// Usage: node gamelog.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

harness.programArgs(__filename);

test('the game log follows its file', { timeout: 120000 }, async (t) => {
  const s = await harness.session(t, { name: 'gamelog' });
  const log = path.join(s.root, 'log.txt');
  fs.writeFileSync(log, '2025-06-05 10:00 Game started\n');
  const set = await s.invoke('game_log_set_file', { path: log });
  assert.equal(set.status, 200, await set.text());

  const { page } = s;
  await page.goto(new URL('gamelog.html?token=' + s.token, s.url).toString());
  const text = page.locator('#glText');
  await page.locator('#glText', { hasText: 'Game started' }).waitFor();
  assert.match(await page.locator('#glSource').innerText(), /The file you chose/);

  fs.appendFileSync(log, 'Error: something about the map\n');
  await page.locator('#glText', { hasText: 'something about the map' }).waitFor();
  assert.equal(await text.innerText(), '2025-06-05 10:00 Game started\nError: something about the map\n');

  fs.writeFileSync(log, 'A new game\n');
  await page.locator('#glText', { hasText: 'A new game' }).waitFor();
  assert.doesNotMatch(await text.innerText(), /Game started/);
  await s.shot('gamelog');
  assert.deepEqual(s.pageErrors, []);
});
