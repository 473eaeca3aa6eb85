'use strict';
// Numbers as the page shows them: a line number is a place and never grouped with thousands
// separators, a refusal's numbers are grouped as the page's own, and two sizes side by side are
// shown to the precision that tells them apart.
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

  await t.test('a refusal groups its numbers but not its places, stamps and names', async () => {
    const cases = [
      ['maps/data/densityMap_fruits.gdm: 4096 px to 16384 px', 'maps/data/densityMap_fruits.gdm: 4,096 px to 16,384 px'],
      ['m.zip unpacks to 123456789 bytes (limit 5000).', 'm.zip unpacks to 123,456,789 bytes (limit 5,000).'],
      ['maps/map.xml is not well-formed XML: line 1221, column 1034: x', 'maps/map.xml is not well-formed XML: line 1221, column 1034: x'],
      ['See maps/map.xml:1221 and Line 4096.', 'See maps/map.xml:1221 and Line 4096.'],
      ['20261229-101010-ok.log of 2026-12-29 10:10:10 UTC', '20261229-101010-ok.log of 2026-12-29 10:10:10 UTC'],
      ['FS25_Map2048 v1.2.3000 sets "4096"', 'FS25_Map2048 v1.2.3000 sets "4096"'],
      ['already 4,096 px', 'already 4,096 px'],
    ];
    const shown = await page.evaluate(async (list) => {
      const { groupNumbers } = await import('/core/dom.js');
      return list.map(([text]) => groupNumbers(text));
    }, cases);
    assert.deepEqual(shown, cases.map(([, want]) => want));
    // A refusal reaches the page through the busy overlay's toast.
    await page.evaluate(async () => {
      const { busy } = await import('/core/dom.js');
      await busy('Working…', async () => { throw { message: 'The row width 4096 px is too narrow.' }; });
    });
    assert.equal(await page.locator('#toast').innerText(), 'The row width 4,096 px is too narrow.');
  });

  await t.test('sizes and counts in the answers read as the rest of the page', async () => {
    // Each answer of the program that carries a size or a count, and the text the page shows of it.
    const sizes = harness.makeMap(path.join(root, 'maps', 'FS25_Sizes'), harness.paintLayerMap('Sizes', 'MapS', {
      'modDesc.xml': harness.modDesc({ title: 'Sizes', mapId: 'MapS' }).replace('    <maps>',
        '    <l10n>\n        <text name="a"><en>A</en><sw>A</sw></text>\n        <text name="b"><en>B</en></text>\n    </l10n>\n    <maps>'),
      'maps/overview.png': harness.greyPng(1000, 1000),
    }));
    await harness.addMaps(s, [sizes]);
    await page.reload();
    await harness.openMap(page, 'Sizes');
    const cases = [
      ['a painting of another size than the layer', async () => page.evaluate(async (layer) => {
        const { mapId } = await import('/core/frame.js');
        const { vrnShell } = await import('/core/shell.js');
        const head = new DataView(new ArrayBuffer(12));
        head.setUint32(0, 1024, true);
        head.setUint32(4, 1024, true);
        head.setUint32(8, 1, true);
        const res = await fetch('/invoke/layer_paint_save', { method: 'POST', body: new Blob([head.buffer, new Uint8Array(1024 * 1024)]),
          headers: { 'content-type': 'application/octet-stream', 'x-vrn-token': vrnShell.token, 'x-map': encodeURIComponent(mapId()), 'x-layer': encodeURIComponent(layer) } });
        return res.text();
      }, harness.PAINT_LAYER), 'maps/data/infoLayer_paint.grle is 256 x 256 now, not the 1,024 x 1,024 that was edited. Open it again.'],
      ['a language the game does not ship lacks a text', async () => page.evaluate(async () => {
        const { invoke } = await import('/core/shell.js');
        const { mapId } = await import('/core/frame.js');
        const res = await invoke('map_check', { id: mapId() });
        return res.filter((f) => f.area === 'Translations').map((f) => f.text).join(' ');
      }), 'Some languages lack texts the map has in others, and players with them see "Missing translation" there: the language code sw lacks a text (b).'],
      ['a picture of another size than the TestRunner wants', async () => page.evaluate(async () => {
        const { invoke } = await import('/core/shell.js');
        const { mapId } = await import('/core/frame.js');
        return (await invoke('mod_picture', { id: mapId(), kind: 'overview', reference: 'maps/overview.png' })).problems.join(' ');
      }), /(^| )It is 1,000 x 1,000 pixels; the TestRunner wants 4,096 x 4,096\.$/],
    ];
    for (const [what, run, want] of cases) {
      if (want instanceof RegExp) assert.match(await run(), want, what);
      else assert.equal(await run(), want, what);
    }
  });

  await t.test('the page raised no script error', () => {
    assert.deepEqual(pageErrors, []);
  });
});
