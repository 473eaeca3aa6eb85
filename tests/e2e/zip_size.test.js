'use strict';
// A zipped map in the page: its first open shows how far the extraction is, and the side bar shows
// its size as the zip has it now: after a change committed into the zip and after its revert from
// the Backups tab, without a new scan of the library.
//
// Usage: node zip_size.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

harness.programArgs(__filename);

// Text that does not compress, so the zip grows by about its length.
function noise(length) {
  let seed = 7;
  let text = '';
  while (text.length < length) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    text += String.fromCharCode(97 + (seed % 26));
  }
  return text;
}

test('a zipped map opens with its progress and keeps its size in the side bar', { timeout: 120000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-zipsize' });
  const { page, pageErrors, shot } = s;
  const zip = harness.makeMap(path.join(s.root, 'maps', 'FS25_ZipSize.zip'), harness.mapFiles('Zip Size'));
  await harness.addMaps(s, [zip]);
  await harness.openPage(s);

  await t.test('the first open shows how far the extraction is', async () => {
    // The open is held back a moment and the answer of how far it is fixed, so that the page is
    // seen showing it; the back end's own telling is checked where the zip is extracted.
    const release = await harness.holdWithProgress(page, 'open_map', { done: 3, total: 8, what: 'maps/map.i3d' });
    await page.locator('.map-item', { hasText: 'Zip Size' }).click();
    await page.locator('#busyText', { hasText: 'Opening zip (first open extracts it)… 37 %' }).waitFor();
    assert.equal(await page.locator('#busyBar').getAttribute('value'), '3');
    await page.locator('#busyBar').waitFor({ state: 'visible' });
    await shot('zipsize-extracting');
    await page.locator('#mapTitle', { hasText: 'Zip Size' }).waitFor();
    await release();
    assert.equal(await page.locator('#busyBar').isVisible(), false);
  });

  const line = page.locator('.map-item', { hasText: 'Zip Size' }).locator('.line2');
  const shown = async () => (await line.innerText()).trim();
  const sizeText = (bytes) => page.evaluate(async (n) => (await import('/core/dom.js')).fmtBytes(n), bytes);
  const before = await sizeText(fs.statSync(zip).size);
  assert.ok((await shown()).includes(before), await shown());

  await t.test('a change committed into the zip shows the new size', async () => {
    const id = await harness.openMapId(page);
    const read = await (await s.invoke('map_text_read', { id, path: 'maps/map.xml' })).json();
    const text = read.text.replace('</map>', '<!-- ' + noise(300000) + ' --></map>');
    const saved = await s.invoke('map_text_save', { id, path: 'maps/map.xml', text, bom: read.bom, version: read.version });
    assert.equal(saved.status, 200, await saved.text());
    const grown = await sizeText(fs.statSync(zip).size);
    assert.notEqual(grown, before);
    await page.locator('#reloadMap').click();
    await page.waitForFunction((want) => {
      const item = [...document.querySelectorAll('.map-item')].find((e) => e.textContent.includes('Zip Size'));
      return item && item.querySelector('.line2').textContent.includes(want);
    }, grown, { timeout: 30000 });
    await shot('zipsize-grown');
  });

  await t.test('its revert from the Backups tab shows the size again', async () => {
    await page.locator('#tabs .tab[data-tab="backups"]').click();
    await page.locator('#tab-backups .backup-row').first().getByRole('button', { name: 'Revert' }).click();
    await page.locator('.overlay.confirm .dialog').getByRole('button', { name: 'Revert' }).click();
    await page.locator('#toast', { hasText: 'Reverted: ' }).waitFor({ timeout: 60000 });
    const now = await sizeText(fs.statSync(zip).size);
    await page.waitForFunction((want) => {
      const item = [...document.querySelectorAll('.map-item')].find((e) => e.textContent.includes('Zip Size'));
      return item && item.querySelector('.line2').textContent.includes(want);
    }, now, { timeout: 30000 });
    assert.ok((await shown()).includes(now), await shown());
  });

  assert.deepEqual(pageErrors, []);
});
