'use strict';
// The page's side of the program's open dialog, which is open once at a time: asked again while a
// dialog is open, the program answers so in a field (409 with {"dialogOpen": true}), and the page
// says that a dialog is open, opens no dialog of its own and adds nothing, and asks the program
// again next time. The program's answer is stood in for here; the Windows check of the
// default-browser mode (tests/windows/browser_session.sh) gets it from the program itself.
//
// Usage: node open_dialog.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

harness.programArgs(__filename);

test('a second open dialog is answered as one already open', { timeout: 60000 }, async (t) => {
  const s = await harness.session(t, { name: 'dialog' });
  const { page } = s;
  let asked = 0;
  await page.route('**/dialog/open', (route) => {
    asked += 1;
    return route.fulfill({ status: 409, contentType: 'application/json', body: '{"dialogOpen":true}' });
  });
  await harness.openPage(s);

  const toast = page.locator('#toast');
  await page.locator('#addZip').click();
  await toast.filter({ hasText: 'A file dialog is already open' }).waitFor();
  assert.equal(asked, 1);
  assert.equal(await page.locator('.path-dialog').count(), 0, 'the page opened its own path dialog');

  // The next click asks the program again: an open dialog does not send the page to its own.
  await page.evaluate(() => { document.getElementById('toast').hidden = true; });
  await page.locator('#addZip').click();
  await toast.filter({ hasText: 'A file dialog is already open' }).waitFor();
  assert.equal(asked, 2);
  assert.equal(await page.locator('.path-dialog').count(), 0, 'the page opened its own path dialog');
  const listed = await (await s.invoke('library_get', { refresh: false })).json();
  assert.equal(listed.library.maps.length, 0, 'a map was added');
  assert.deepEqual(s.pageErrors, []);
});
