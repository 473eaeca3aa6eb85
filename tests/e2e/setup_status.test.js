'use strict';
// The setup status across starts of the program: shown at every start while something is not set,
// kept away by reloads of the page once it is dismissed, and shown again by the next start. Both
// starts serve on the same address, so the page's stored data of the first start is still there.
//
// Usage: node setup_status.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const crypto = require('node:crypto');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

const args = harness.programArgs(__filename);

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function stopped(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    child.once('exit', () => resolve());
    child.kill('SIGTERM');
  });
}

test('setup status across starts', { timeout: 180000 }, async (t) => {
  const { chromium } = harness.playwright();
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vrn-e2e-setup-status-'));
  const localAppData = path.join(root, 'appdata');
  const token = crypto.randomBytes(32).toString('hex');
  const port = String(await freePort());
  const context = await harness.launchBrowser(chromium, root);
  let child = null;
  t.after(async () => {
    await context.close().catch(() => {});
    if (child) await stopped(child);
    fs.rmSync(root, { recursive: true, force: true });
  });
  const pageErrors = [];
  // Each start of the program opens a window of its own.
  const openWindow = async (url) => {
    const page = await context.newPage();
    harness.watchCalls(page);
    page.setDefaultTimeout(15000);
    page.on('pageerror', (e) => pageErrors.push(e.message));
    await page.goto(url);
    return page;
  };

  let started = await harness.startProgram(args.binary, localAppData, token, {}, ['--port', port]);
  child = started.child;
  const first = await openWindow(started.url);

  await t.test('the first start shows the setup status and a reload does not bring it back', async () => {
    const dialog = first.locator('#launchInfo');
    await dialog.waitFor({ state: 'visible' });
    await first.locator('#launchInfoDismiss').click();
    await dialog.waitFor({ state: 'hidden' });
    await first.reload();
    await first.locator('#mapList').getByText('No maps yet. Add a zip or a folder above.').waitFor();
    await harness.settled(first);  // the start has read the settings and the library
    assert.ok(await dialog.isHidden());
  });

  await t.test('the next start shows it again while something is not set', async () => {
    await first.close();
    await stopped(child);
    started = await harness.startProgram(args.binary, localAppData, token, {}, ['--port', port]);
    child = started.child;
    assert.equal(new URL(started.url).port, port);
    const second = await openWindow(started.url);
    await second.locator('#launchInfo').waitFor({ state: 'visible' });
    assert.match(await second.locator('#launchInfoNote').innerText(), /^[1-4] of 4 not set\./);
  });

  assert.deepEqual(pageErrors, []);
});
