'use strict';
// Numbers as the page shows them: a line number is a place and never grouped with thousands
// separators, and two sizes side by side are shown to the precision that tells them apart.
//
// Usage: node numbers.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

harness.programArgs(__filename);

// A reference that finds no file on line 1,221 of map.xml.
const MAP_XML = ['<map>', '    <filename>maps/map.i3d</filename>', ...Array(1218).fill(''), '    <gone filename="maps/config/gone.xml"/>', '</map>', ''].join('\n');

test('numbers in the page', { timeout: 120000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-numbers' });
  const { root, page, pageErrors, shot } = s;
  const mapDir = harness.makeMap(path.join(root, 'maps', 'FS25_LongLines'), harness.mapFiles('Long Lines', { 'maps/map.xml': MAP_XML }));
  await harness.addMaps(s, [mapDir]);
  await harness.openPage(s);
  await harness.openMap(page, 'Long Lines');

  await t.test('a line number of the file audit is not grouped', async () => {
    await page.locator('#tabs .tab[data-tab="audit"]').click();
    await page.locator('#runAudit').click();
    const row = page.locator('#auditResults .au-missing tbody tr', { hasText: 'maps/config/gone.xml' });
    await row.waitFor();
    assert.equal(await row.locator('td.au-from').innerText(), 'maps/map.xml:1221');
    await shot('numbers-audit-line');
  });

  await t.test('two sizes side by side read apart', async () => {
    const cases = [
      [[14 * 1024, 14 * 1024 + 300], ['14.0 KB', '14.3 KB']],
      [[14 * 1024, 15 * 1024], ['14 KB', '15 KB']],
      [[1000, 1001], ['1,000 bytes', '1,001 bytes']],
      [[2048, 2049], ['2.000 KB', '2.001 KB']],
      [[5 * 1048576, 5 * 1048576 + 1], ['5,242,880 bytes', '5,242,881 bytes']],
      [[700, 700], ['700 B', '700 B']],
    ];
    const shown = await page.evaluate(async (list) => {
      const { fmtBytesApart } = await import('/core/dom.js');
      return list.map(([[a, b]]) => fmtBytesApart(a, b));
    }, cases);
    assert.deepEqual(shown, cases.map(([, want]) => want));
  });

  await t.test('the page raised no script error', () => {
    assert.deepEqual(pageErrors, []);
  });
});
