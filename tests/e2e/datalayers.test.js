'use strict';
// Paints a few pixels of an info layer in the Data layers tab's painter against the real program,
// saves, sees the change after a reload, and undoes it from the Backups tab.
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
const MAP_I3D = `<i3D name="map">
  <Files>
    <File fileId="3" filename="data/infoLayer_paint.grle"/>
  </Files>
  <Scene>
    <TerrainTransformGroup name="terrain">
      <Layers>
        <InfoLayer name="paint" fileId="3" numChannels="4"/>
      </Layers>
    </TerrainTransformGroup>
  </Scene>
</i3D>
`;

// A map whose i3d names one info layer of 4 channels, every pixel 0.
const paintMap = (title) => harness.mapFiles(title, {
  'maps/map.xml': MAP_XML, 'maps/map.i3d': MAP_I3D, 'maps/data/infoLayer_paint.grle': harness.emptyGrle(),
}, 'PaintMap');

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
    const { fetchLayerValues } = await import('/datalayers.js');
    const v = await fetchLayerValues(mapId(), 'maps/data/infoLayer_paint.grle');
    return Array.from(v.values).filter((x) => x !== 0).length;
  });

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

  await t.test('painted pixels are saved', async () => {
    await page.locator('#tab-data tr[data-path="maps/data/infoLayer_paint.grle"]').getByRole('button', { name: 'Paint…' }).click();
    const canvas = page.locator('#tab-data canvas.painter-canvas');
    await canvas.waitFor();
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

  await t.test('the page raised no script errors', () => {
    assert.deepEqual(pageErrors, []);
  });
});
