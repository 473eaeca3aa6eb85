'use strict';
// The Data layers tab against the real program: the list, a few pixels of an info layer painted in
// the painter, saved, seen after a reload and undone from the Backups tab; then the layer exported
// as PNG and replaced from PNGs (refused, previewed and written, identical).
//
// Usage: node datalayers.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

harness.programArgs(__filename);

const MAP_XML = `<map width="2048" height="2048">
    <filename>maps/map.i3d</filename>
</map>
`;
// A map whose i3d names one info layer of 4 channels, every pixel 0.
const paintMap = (title) => harness.paintLayerMap(title, 'PaintMap', { 'maps/map.xml': MAP_XML });

test('painting an info layer, saving, reloading and undoing', { timeout: 120000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-paint' });
  const { page, pageErrors, shot } = s;
  const mapDir = harness.makeMap(path.join(s.root, 'maps', 'FS25_PaintMap'), paintMap('Paint Map'));
  const layerFile = path.join(mapDir, 'maps/data/infoLayer_paint.grle');
  const original = fs.readFileSync(layerFile);
  await harness.addMaps(s, [mapDir]);

  // The layer's painted pixels as the program reads them, counted in the page.
  const paintedPixels = () => page.evaluate(async () => {
    const { mapId } = await import('/core/frame.js');
    const { fetchLayerValues } = await import('/painter/save.js');
    const v = await fetchLayerValues(mapId(), 'maps/data/infoLayer_paint.grle');
    return Array.from(v.values).filter((x) => x !== 0).length;
  });

  // Replace from PNG… on the layer, answering its file dialog (the page's own) with `png`; answers
  // what the dialog showed.
  const replaceWith = async (png) => {
    await page.locator('#tab-data tr[data-path="maps/data/infoLayer_paint.grle"]').getByRole('button', { name: 'Replace from PNG…' }).click();
    const pathDialog = page.locator('.path-dialog');
    const title = await pathDialog.locator('h2').innerText();
    const field = pathDialog.locator('input');
    const defaultPath = await field.inputValue();
    assert.equal(title, 'Select the PNG to replace maps/data/infoLayer_paint.grle');
    assert.match(await pathDialog.locator('p').innerText(), /: \*\.png$/);
    await field.fill(png);
    await pathDialog.getByRole('button', { name: 'Open' }).click();
    return { title, defaultPath };
  };

  await harness.openPage(s);
  await harness.openMap(page, 'Paint Map');
  await page.locator('#tab-overview').waitFor({ state: 'visible' });

  await t.test('the list names the info layer with its role', async () => {
    await page.locator('#tabs .tab[data-tab="data"]').click();
    const row = page.locator('#tab-data tr[data-path="maps/data/infoLayer_paint.grle"]');
    await row.waitFor();
    assert.match(await row.innerText(), /GRLE\s+Info layer "paint"\s+4/);
    assert.match(await page.locator('#tab-data h2').innerText(), /^Data layers \(1\)$/);
  });

  await t.test('the table reads as one: headings over their cells, one line per row, the view shown marked', async () => {
    const view = page.locator('#tab-data');
    const aligns = await view.locator('table th, table td').evaluateAll((cells) => [...new Set(cells.map((c) => getComputedStyle(c).textAlign))]);
    assert.deepEqual(aligns, ['left']);
    const row = view.locator('tr[data-path="maps/data/infoLayer_paint.grle"]');
    // The row's actions stand first, two by two, so that a wide table never scrolls them away.
    const buttons = row.locator('td:first-child button');
    assert.equal(await buttons.count(), 4, 'the row\'s actions are its first cell');
    const tops = await buttons.evaluateAll((bs) => [...new Set(bs.map((b) => Math.round(b.getBoundingClientRect().top)))]);
    assert.equal(tops.length, 2, 'the buttons of the row stand in two lines of two');
    const sizeLines = await row.locator('td.size').evaluate((td) => { const r = document.createRange(); r.selectNodeContents(td); return r.getClientRects().length; });
    assert.equal(sizeLines, 1, 'the size does not wrap');
    assert.equal(await view.getByRole('button', { name: 'List', exact: true }).getAttribute('aria-pressed'), 'true');
    assert.equal(await view.getByRole('button', { name: 'Map', exact: true }).getAttribute('aria-pressed'), 'false');
  });

  await t.test('the painter fits the window and marks the tool in use', async () => {
    await page.locator('#tab-data tr[data-path="maps/data/infoLayer_paint.grle"]').getByRole('button', { name: 'Paint…' }).click();
    const canvas = page.locator('#tab-data canvas.painter-canvas');
    await canvas.waitFor();
    const box = await canvas.boundingBox();
    const height = await page.evaluate(() => window.innerHeight);
    assert.ok(box.y + box.height <= height, `the canvas ends at ${box.y + box.height} px, inside the window of ${height} px`);
    assert.ok(await page.getByRole('button', { name: 'Save' }).isVisible());
    const pressed = () => page.locator('.painter-tools button[aria-pressed=true]').allInnerTexts();
    assert.deepEqual(await pressed(), ['Brush']);
    const look = (name) => page.getByRole('button', { name, exact: true }).evaluate((b) => getComputedStyle(b).borderColor);
    assert.notEqual(await look('Brush'), await look('Fill'));
    await page.getByRole('button', { name: 'Fill', exact: true }).click();
    assert.deepEqual(await pressed(), ['Fill']);
    await page.getByRole('button', { name: 'Brush', exact: true }).click();
    assert.deepEqual(await pressed(), ['Brush']);
  });

  await t.test('painted pixels are saved', async () => {
    const canvas = page.locator('#tab-data canvas.painter-canvas');
    await page.getByRole('combobox', { name: 'Value' }).selectOption('3');
    await page.getByRole('spinbutton', { name: 'Brush size' }).fill('1');
    await page.getByRole('spinbutton', { name: 'Brush size' }).dispatchEvent('change');
    const box = await canvas.boundingBox();
    for (const [fx, fy] of [[0.1, 0.1], [0.5, 0.5], [0.9, 0.2]]) {
      await canvas.click({ position: { x: box.width * fx, y: box.height * fy } });
    }
    await page.getByRole('button', { name: 'Save' }).click();
    await page.locator('#toast', { hasText: 'maps/data/infoLayer_paint.grle saved.' }).waitFor();
    assert.notDeepEqual(fs.readFileSync(layerFile), original);
    await shot('data-layers-painter');
  });

  // The painter draws again only what a drag changed: a 5 x 5 square for the press of a brush of
  // size 3, then for each move of 10 px the 10 x 5 pixels the stroke newly covered, one
  // putImageData an event. With VRN_E2E_TIMINGS set the time of each event's handler is printed
  // (not checked: speed is a benchmark's business).
  await t.test('a drag draws only what the stroke covers', async () => {
    await page.getByRole('spinbutton', { name: 'Brush size' }).fill('3');
    await page.getByRole('spinbutton', { name: 'Brush size' }).dispatchEvent('change');
    const drawn = await page.evaluate(() => {
      // The stage shows the layer's own canvas, one pixel a layer pixel, fitted to the stage.
      const canvas = document.querySelector('#tab-data canvas.painter-canvas');
      const layer = document.querySelector('#tab-data canvas.painter-layer');
      const ctx = layer.getContext('2d');
      const calls = [];
      const put = ctx.putImageData;
      ctx.putImageData = function (img, x, y) { calls.push([x, y, img.width, img.height]); return put.call(this, img, x, y); };
      const r = canvas.getBoundingClientRect();
      const at = (x, y) => ({ bubbles: true, pointerId: 1, isPrimary: true, clientX: r.left + (x + 0.5) * r.width / layer.width, clientY: r.top + (y + 0.5) * r.height / layer.height });
      const times = [];
      const dab = (type, x, y) => {
        const t0 = performance.now();
        canvas.dispatchEvent(new PointerEvent(type, at(x, y)));
        times.push(performance.now() - t0);
      };
      dab('pointerdown', 100, 100);
      for (let i = 1; i <= 4; i++) dab('pointermove', 100 + 10 * i, 100);
      canvas.dispatchEvent(new PointerEvent('pointerup', at(140, 100)));
      delete ctx.putImageData;
      const centre = Array.from(ctx.getImageData(120, 100, 1, 1).data);
      const beside = Array.from(ctx.getImageData(120, 103, 1, 1).data);
      return { calls, times, centre, beside };
    });
    if (process.env.VRN_E2E_TIMINGS) console.log('drag handler times (ms): ' + drawn.times.map((t) => t.toFixed(2)).join(' '));
    assert.deepEqual(drawn.calls, [[98, 98, 5, 5], ...[0, 1, 2, 3].map((i) => [103 + 10 * i, 98, 10, 5])]);
    assert.equal(drawn.centre[3], 255, 'the painted line is drawn');
    assert.equal(drawn.beside[3], 0, 'nothing is drawn beside it');
    await page.getByRole('button', { name: 'Close' }).click();
    await page.locator('.overlay.confirm .dialog').getByRole('button', { name: 'Discard' }).click();
    await page.locator('#tab-data canvas.painter-canvas').waitFor({ state: 'detached' });
  });

  await t.test('the change is there after a reload', async () => {
    await page.reload();
    await harness.dismissLaunchInfo(page);
    await page.locator('#tabs .tab[data-tab="data"]').click();
    await page.locator('#tab-data tr[data-path="maps/data/infoLayer_paint.grle"]').waitFor();
    assert.equal(await paintedPixels(), 3);
  });

  await t.test('the Backups tab undoes the painting', async () => {
    await page.locator('#tabs .tab[data-tab="backups"]').click();
    const row = page.locator('#tab-backups .backup-row', { hasText: 'Paint maps/data/infoLayer_paint.grle' });
    await row.getByRole('button', { name: 'Revert' }).click();
    await page.locator('.dialog').getByRole('button', { name: 'Revert' }).click();
    await page.locator('#toast', { hasText: 'Reverted: Paint maps/data/infoLayer_paint.grle' }).waitFor();
    assert.deepEqual(fs.readFileSync(layerFile), original);
    assert.equal(await paintedPixels(), 0);
  });

  await t.test('Export PNG writes the layer into the exports folder', async () => {
    await page.locator('#tabs .tab[data-tab="data"]').click();
    await page.locator('#tab-data tr[data-path="maps/data/infoLayer_paint.grle"]').getByRole('button', { name: 'Export PNG' }).click();
    const png = path.join(s.dataDir, 'exports', await harness.openMapId(page), 'infoLayer_paint.png');
    // Where it went, with the offer to show it in its folder.
    const told = page.locator('.overlay.confirm .dialog', { hasText: 'Exported to:' });
    await told.locator('.path-line', { hasText: png }).waitFor();
    assert.ok(await told.getByRole('button', { name: 'Show in folder' }).isVisible());
    await told.getByRole('button', { name: 'Close' }).click();
    await told.waitFor({ state: 'detached' });
    assert.ok(fs.existsSync(png));
  });

  await t.test('Replace from PNG refuses a PNG of another size and names the layer', async () => {
    const large = path.join(s.root, 'large.png');
    fs.writeFileSync(large, harness.greyPng(512, 512));
    await replaceWith(large);
    await page.locator('#toast.error', {
      hasText: 'The PNG does not have the same size and channel count as maps/data/infoLayer_paint.grle. It must match exactly.',
    }).waitFor();
    assert.deepEqual(fs.readFileSync(layerFile), original);
  });

  await t.test('Replace from PNG previews, asks and writes the layer', async () => {
    const edited = path.join(s.root, 'edited.png');
    fs.writeFileSync(edited, harness.greyPng(256, 256, (x, y) => (x < 16 && y < 4 ? 2 : 0)));
    const dialog = await replaceWith(edited);
    assert.ok(dialog.defaultPath.endsWith(path.join('exports', await harness.openMapId(page), 'infoLayer_paint.png')),
      'the file dialog starts at the PNG last exported: ' + dialog.defaultPath);
    const question = page.locator('.overlay.confirm .dialog');
    await question.getByText('Replace maps/data/infoLayer_paint.grle with the content of ' + edited + '?').waitFor();
    assert.equal(await question.locator('h2').innerText(), '?\nReplace data layer');
    assert.match(await question.innerText(), /The file would go from \d+ B to \d+ B\./);
    await question.getByText('If that is far more than you edited, this is probably the wrong PNG. The current file is backed up and the change can be reverted on the Backups tab.').waitFor();
    await question.getByRole('button', { name: 'Replace' }).click();
    await page.locator('#toast', { hasText: 'maps/data/infoLayer_paint.grle replaced.' }).waitFor();
    assert.equal(await paintedPixels(), 64);

    await replaceWith(edited);
    await page.locator('#toast', { hasText: 'maps/data/infoLayer_paint.grle already has exactly this content - nothing to change.' }).waitFor();
  });

  await t.test('the preview of a density map counts the pixels that would change', async () => {
    const text = await page.evaluate(async () => (await import('/datalayers/actions.js'))
      .replaceQuestion('maps/data/densityMap_fruits.gdm', 'C:/fruits.png', { changed_pixels: 1234567, total_pixels: 16777216 }));
    assert.match(text, /\n\n1,234,567 of 16,777,216 pixels would change \(7\.36%\)\.\n\n/);
  });

  await t.test('the page raised no script errors', () => {
    assert.deepEqual(pageErrors, []);
  });
});
