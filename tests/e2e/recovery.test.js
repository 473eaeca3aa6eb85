'use strict';
// A change cut off by a kill is recovered when its map is opened, and the page says so once: a
// map folder with a half-made change (its mark and its backup as a killed program leaves them)
// is rolled back on opening, the toast names the change, and opening the map again says nothing.
//
// Usage: node recovery.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

harness.programArgs(__filename);

test('a change cut off by a kill is rolled back on opening and told once', { timeout: 120000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-recovery' });
  const { root, page, pageErrors, shot } = s;
  const cutMap = harness.makeMap(path.join(root, 'maps', 'FS25_CutMap'), harness.mapFiles('Cut Map'));
  const otherMap = harness.makeMap(path.join(root, 'maps', 'FS25_OtherMap'), harness.mapFiles('Other Map'));
  await harness.addMaps(s, [cutMap, otherMap]);

  // The killed change had recorded modDesc.xml and begun to write it.
  const library = JSON.parse(fs.readFileSync(path.join(s.dataDir, 'library.json'), 'utf8'));
  const { id } = library.maps.find((m) => m.title === 'Cut Map');
  const modDescFile = path.join(cutMap, 'modDesc.xml');
  const before = fs.readFileSync(modDescFile);
  const backups = path.join(s.dataDir, 'backups', id);
  const backupId = '20260101-120000';
  fs.mkdirSync(path.join(backups, backupId, 'files'), { recursive: true });
  fs.writeFileSync(path.join(backups, backupId, 'files', '0.bin'), before);
  fs.writeFileSync(path.join(backups, backupId, 'manifest.json'), JSON.stringify({
    id: backupId, action: 'Set the title', created: '2026-01-01 12:00:00 UTC',
    files: [{ path: 'modDesc.xml', external: false, existed: true, size: before.length, stored: '0.bin' }],
    bytes: before.length, blocked_by: null,
  }, null, 2));
  fs.writeFileSync(path.join(backups, 'change-in-progress.json'), JSON.stringify({ backup: backupId, kind: 'folder' }));
  fs.writeFileSync(modDescFile, '<?xml version="1.0" encoding="utf-8"?>\n<modDesc descVersion="92">\n    <tit');

  await harness.openPage(s);
  await harness.openMap(page, 'Cut Map');
  const toast = page.locator('#toast');
  await toast.getByText('An interrupted change to this map was rolled back: "Set the title"').waitFor();
  await shot('recovery-told');
  assert.deepEqual(fs.readFileSync(modDescFile), before);
  assert.equal(fs.existsSync(path.join(backups, 'change-in-progress.json')), false);
  await page.locator('#tabs .tab[data-tab="backups"]').click();
  await page.locator('#tab-backups').getByText('Change history (0)').waitFor();

  // Opening it again finds nothing to recover.
  await harness.openMap(page, 'Other Map');
  await page.evaluate(() => { document.getElementById('toast').hidden = true; });
  await harness.openMap(page, 'Cut Map');
  await page.locator('#tab-backups').getByText('Change history (0)').waitFor();
  assert.ok(await toast.isHidden() || !(await toast.textContent()).includes('interrupted'));
  assert.deepEqual(pageErrors, []);
});
