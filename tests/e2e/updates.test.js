'use strict';
// The updater as the user meets it: the background check finds a newer release on a feed the test
// serves, the update bar offers it, "What's new" shows its notes, and the settings page's "Check
// now" says it is available.
//
// Usage: node updates.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const http = require('node:http');
const crypto = require('node:crypto');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

harness.programArgs(__filename);

// The test's own release key; the program takes it for a feed on the loopback.
const releaseKey = crypto.generateKeyPairSync('ed25519');
const releaseKeyHex = Buffer.from(releaseKey.publicKey.export({ format: 'jwk' }).x, 'base64url').toString('hex');

function signRelease(release) {
  const text = `VRN Map Manager release\nversion ${release.version}\nfile ${release.file}\n` +
    `size ${release.size}\nsha512 ${release.sha512}\n`;
  return crypto.sign(null, Buffer.from(text), releaseKey.privateKey).toString('base64');
}

// A feed on the loopback naming a release far newer than any build.
function serveFeed() {
  return new Promise((resolve) => {
    let requests = 0;
    const server = http.createServer((req, res) => {
      requests += 1;
      const { port } = server.address();
      res.setHeader('content-type', 'application/json');
      const release = {
        version: '99.0.0',
        file: 'VRN-Map-Manager-99.0.0.run',
        url: `http://127.0.0.1:${port}/VRN-Map-Manager-99.0.0.run`,
        size: 4194304,
        sha512: 'ab'.repeat(64),
        notes: ['Faster density maps', 'A new farms view'],
        date: '2025-06-05',
      };
      res.end(JSON.stringify({ ...release, signature: signRelease(release) }));
    });
    server.listen(0, '127.0.0.1', () => resolve({ server, count: () => requests }));
  });
}

test('a newer release is offered in the bar, with its notes', { timeout: 120000 }, async (t) => {
  const feed = await serveFeed();
  t.after(() => feed.server.close());
  const { port } = feed.server.address();
  const s = await harness.session(t, { name: 'updates', env: { VRN_MM_UPDATE_FEED: `http://127.0.0.1:${port}/latest`, VRN_MM_UPDATE_KEY: releaseKeyHex } });
  const { page } = s;
  await page.goto(s.url);
  await harness.dismissLaunchInfo(page);

  // The background check runs a few seconds after start-up.
  const bar = page.locator('.update-bar');
  await bar.waitFor({ state: 'visible', timeout: 20000 });
  assert.match(await bar.innerText(), /Version 99\.0\.0 is out\. You have \d+\.\d+\.\d+\./);
  assert.ok(feed.count() >= 1);

  await bar.getByRole('button', { name: "What's new" }).click();
  const dialog = page.locator('.dialog', { hasText: "What's new in 99.0.0" });
  await dialog.waitFor();
  const text = await dialog.innerText();
  assert.match(text, /released June 5, 2025\./);
  assert.match(text, /Faster density maps/);
  assert.ok(await dialog.getByRole('button', { name: 'Install now' }).isVisible());
  await s.shot('updates-notes');
  await dialog.getByRole('button', { name: 'Close' }).click();
  await dialog.waitFor({ state: 'detached' });

  await page.click('#openSettings');
  await page.getByRole('button', { name: 'Check now' }).click();
  await page.locator('#updateStatus', { hasText: 'Version 99.0.0 is available.' }).waitFor();
  // A manual check that finds a newer release opens its notes at once.
  await page.locator('.dialog', { hasText: "What's new in 99.0.0" }).waitFor();
  await page.keyboard.press('Escape');

  await bar.getByRole('button', { name: 'Later' }).click();
  await bar.waitFor({ state: 'detached' });
  assert.deepEqual(s.pageErrors, []);
});
