'use strict';
// A painting belongs to the map and the layer it was made on: leaving the map with unsaved
// painting asks first, Cancel keeps both the map and the painting, Discard never lets it reach the
// next map's layer; a save names its own map; a change from another tab and a revert tell the
// user about the painting they throw away. Two map folders with a layer of the same path.
//
// Usage: node painter.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

harness.programArgs(__filename);

const LAYER = harness.PAINT_LAYER;
const DISCARD = 'Discard the unsaved painting on Info layer "paint"?';
const layerMap = harness.paintLayerMap;

test('a painting stays with its map and layer', { timeout: 180000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-painter' });
  const { root, page, pageErrors, shot } = s;
  const dirA = harness.makeMap(path.join(root, 'maps', 'FS25_MapA'), layerMap('Map A', 'MapA'));
  const dirB = harness.makeMap(path.join(root, 'maps', 'FS25_MapB'), layerMap('Map B', 'MapB'));
  const fileA = path.join(dirA, LAYER);
  const fileB = path.join(dirB, LAYER);
  const original = fs.readFileSync(fileA);
  await harness.addMaps(s, [dirA, dirB]);
  await harness.openPage(s);
  await harness.openMap(page, 'Map A');
  const idA = await harness.openMapId(page);

  const view = page.locator('#tab-data');
  const canvas = view.locator('canvas.painter-canvas');
  const question = page.locator('.overlay.confirm .dialog');
  const toast = page.locator('#toast');

  // Paints one pixel of value 3 at (f, f) of the open map's layer, opening the painter unless it
  // is open (it stays open after its own save): unsaved painting.
  const paintOnePixel = async (f) => {
    await page.locator('#tabs .tab[data-tab="data"]').click();
    if (!(await canvas.count())) {
      await view.locator(`tr[data-path="${LAYER}"]`).getByRole('button', { name: 'Paint…' }).click();
      await canvas.waitFor();
    }
    await page.getByRole('combobox', { name: 'Value' }).selectOption('3');
    const box = await canvas.boundingBox();
    await canvas.click({ position: { x: box.width * f, y: box.height * f } });
  };
  const answer = async (label) => {
    await question.getByText(DISCARD).waitFor();
    assert.equal(await question.locator('h2').innerText(), '?\nUnsaved changes');
    await question.getByRole('button', { name: label }).click();
    await question.waitFor({ state: 'detached' });
  };

  await t.test('leaving the map asks first; Cancel stays on the map with the painting', async () => {
    await paintOnePixel(0.5);
    await page.locator('.map-item', { hasText: 'Map B' }).click();
    await answer('Cancel');
    assert.equal(await harness.openMapId(page), idA);
    await page.locator('#mapTitle', { hasText: 'Map A' }).waitFor();
    await canvas.waitFor();
    await page.locator('.map-item.active', { hasText: 'Map A' }).waitFor();
  });

  await t.test('Discard opens the other map without the painting; neither layer file changed', async () => {
    await page.locator('.map-item', { hasText: 'Map B' }).click();
    await answer('Discard');
    await page.locator('#mapTitle', { hasText: 'Map B' }).waitFor();
    await canvas.waitFor({ state: 'detached' });
    await view.locator(`tr[data-path="${LAYER}"]`).waitFor();
    assert.deepEqual(fs.readFileSync(fileB), original);
    assert.deepEqual(fs.readFileSync(fileA), original);
  });

  await t.test('a save names the map and the layer it was painted on', async () => {
    const idB = await harness.openMapId(page);
    await paintOnePixel(0.5);
    const sent = page.waitForRequest((r) => r.url().endsWith('/invoke/layer_paint_save'));
    await page.getByRole('button', { name: 'Save' }).click();
    const headers = (await sent).headers();
    assert.equal(decodeURIComponent(headers['x-map']), idB);
    assert.equal(decodeURIComponent(headers['x-layer']), LAYER);
    await toast.getByText(LAYER + ' saved.').waitFor();
    assert.notDeepEqual(fs.readFileSync(fileB), original);
    assert.deepEqual(fs.readFileSync(fileA), original);
  });

  await t.test('a change from another tab drops the painting and says so', async () => {
    await paintOnePixel(0.25);
    await page.locator('#tabs .tab[data-tab="mods"]').click();
    await page.getByLabel('Name of the mod to list as a dependency').fill('FS25_Extra');
    await page.getByRole('button', { name: 'List as dependency' }).click();
    await toast.getByText('1 mod listed under <dependencies> in modDesc.xml.').waitFor();
    await toast.getByText(/The unsaved painting on Info layer "paint" was discarded: the map changed\./).waitFor();
    await page.locator('#tabs .tab[data-tab="data"]').click();
    await canvas.waitFor({ state: 'detached' });
    await view.locator(`tr[data-path="${LAYER}"]`).waitFor();
  });

  await t.test('a revert asks about unsaved painting; Cancel keeps the file as it is', async () => {
    const painted = fs.readFileSync(fileB);
    await paintOnePixel(0.75);
    await shot('painter-unsaved');
    await page.locator('#tabs .tab[data-tab="backups"]').click();
    const row = page.locator('#tab-backups .backup-row', { hasText: 'Paint ' + LAYER });
    await row.getByRole('button', { name: 'Revert' }).click();
    await question.getByRole('button', { name: 'Revert' }).click();
    await answer('Cancel');
    assert.deepEqual(fs.readFileSync(fileB), painted);

    await row.getByRole('button', { name: 'Revert' }).click();
    await question.getByRole('button', { name: 'Revert' }).click();
    await answer('Discard');
    await toast.getByText('Reverted: Paint ' + LAYER).waitFor();
    assert.deepEqual(fs.readFileSync(fileB), original);
  });

  await t.test('the page raised no script errors', () => {
    assert.deepEqual(pageErrors, []);
  });
});
