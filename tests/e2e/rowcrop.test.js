'use strict';
// Drives the Row crop tab in headless Chromium against the real program: a map whose maize is not
// planted in rows gets the row crop system for it at the resolution it has, the foliage file holds
// the row element, the tab read again shows it with the result, and reverting the change from the
// Backups tab puts the file back as it was.
//
// Usage: node rowcrop.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

harness.programArgs(__filename);

const MAP_XML = '<map width="2048" height="2048">\n    <filename>maps/map.i3d</filename>\n</map>\n';
const MAP_I3D = `<?xml version="1.0" encoding="utf-8"?>
<i3D name="map">
  <Files>
    <File fileId="1" filename="data/densityMap_fruits.png"/>
    <File fileId="2" filename="foliage/maize/maize.xml"/>
    <File fileId="3" filename="foliage/grass/grass.xml"/>
  </Files>
  <Scene>
    <TerrainTransformGroup name="terrain">
      <Layers>
        <FoliageMultiLayer densityMapId="1" numChannels="10" numTypeIndexChannels="5">
          <FoliageType name="maize" foliageXmlId="2"/>
          <FoliageType name="grass" foliageXmlId="3"/>
        </FoliageMultiLayer>
      </Layers>
    </TerrainTransformGroup>
  </Scene>
</i3D>
`;
const foliage = (name) => `<?xml version="1.0" encoding="utf-8"?>
<foliageType>
    <fruitType name="${name}"/>
    <foliageLayers>
        <foliageLayer name="${name}" plantSeparation="0.12 0.12" plantOffset="0 0"/>
    </foliageLayers>
</foliageType>
`;

test('row crop tab', { timeout: 180000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-rowcrop' });
  const { root, page, pageErrors, shot } = s;
  const mapDir = harness.makeMap(path.join(root, 'maps', 'FS25_RowFarm'), harness.mapFiles('Row Farm', {
    'maps/map.xml': MAP_XML,
    'maps/map.i3d': MAP_I3D,
    'maps/foliage/maize/maize.xml': foliage('maize'),
    'maps/foliage/grass/grass.xml': foliage('grass'),
    'maps/data/densityMap_fruits.gdm': harness.constantGdm({ dimLog2: 2, chunkLog2: 8, boundaries: [5, 10] }),
  }));
  const maize = path.join(mapDir, 'maps', 'foliage', 'maize', 'maize.xml');
  const view = page.locator('#tab-rowcrop');

  await t.test('the tab shows the crops and offers rows for maize', async () => {
    await harness.addMaps(s, [mapDir]);
    await harness.openPage(s);
    await harness.openMap(page, 'Row Farm');
    await page.locator('#tabs .tab[data-tab=rowcrop]').click();
    await view.locator('#rcState').waitFor();
    assert.equal(await view.locator('#rcState').innerText(),
      'This map does not have the row crop system. Its fruit density map is 1,024 px a side, 2 m a pixel.');
    assert.ok(await view.getByLabel('Plant maize in rows').isChecked());
    assert.equal(await view.getByLabel('Row width of maize in metres').inputValue(), '0.75');
    assert.equal(await view.getByLabel('Plant grass in rows').count(), 0, 'grass is not a row crop: only row crops are listed');
    assert.deepEqual(await view.locator('#rcAddSide option').allInnerTexts(),
      ['Row crop: 16,384 px (0.125 m a pixel)', 'Keep 1,024 px (2 m a pixel)']);
    // Without a ticked crop the button cannot be used, and the tab says why.
    await view.getByLabel('Plant maize in rows').uncheck();
    assert.ok(await view.locator('#rcAdd').isDisabled());
    assert.equal(await view.locator('#rcAdd').getAttribute('title'), 'Tick a crop to plant in rows first.');
    assert.equal(await view.locator('#rcCopyNote').innerText(), 'Tick a crop to plant in rows first.');
    await view.getByLabel('Plant maize in rows').check();
    assert.ok(await view.locator('#rcAdd').isEnabled());
    await shot('rowcrop-01-status');
  });

  await t.test('the question warns of rows narrower than two pixels at the resolution chosen', async () => {
    const dialog = page.locator('.overlay.confirm .dialog');
    // At 16,384 px a pixel is 0.125 m: rows 0.75 m apart fit.
    await view.locator('#rcAdd').click();
    assert.doesNotMatch(await dialog.innerText(), /A pixel of the fruit density map/);
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
    await view.locator('#rcAddSide').selectOption('1024');
    await view.locator('#rcAdd').click();
    assert.match(await dialog.innerText(), /A pixel of the fruit density map is 2 m wide\. Rows less than two pixels apart run into each other; use the row crop resolution for them\./);
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
  });

  await t.test('adding the row crop system writes the row element and shows the result', async () => {
    await view.locator('#rcAddSide').selectOption('1024');
    await view.locator('#rcAdd').click();
    const dialog = page.locator('.overlay.confirm .dialog');
    assert.match(await dialog.innerText(), /Plant 1 crop in rows on Row Farm\?/);
    // The busy overlay shows how far the work is as the back end tells it: the change is held
    // back a moment and the answer of how far it is fixed, so that the page is seen showing it.
    const release = await harness.holdWithProgress(page, 'rowcrop_apply', { done: 1, total: 4, what: 'maps/data/densityMap_fruits.gdm' });
    await dialog.getByRole('button', { name: 'Add row crop system' }).click();
    // Beside how far, what the work is on: a layer, and on a zipped map the zip's commit after it.
    await page.locator('#busyText', { hasText: 'Adding rows… 25 % · maps/data/densityMap_fruits.gdm' }).waitFor();
    assert.equal(await page.locator('#busyBar').getAttribute('value'), '1');
    await page.locator('#busyBar').waitFor({ state: 'visible' });
    await shot('rowcrop-progress');
    await page.locator('#toast', { hasText: 'Row crop system added. The Backups tab can undo it.' }).waitFor();
    await release();
    assert.equal(await page.locator('#busyBar').isVisible(), false);
    await view.locator('#rcResult').waitFor();
    assert.match(await view.locator('#rcResult').innerText(), /maize: rows 0\.75 m apart \(maps\/foliage\/maize\/maize\.xml\)/);
    assert.match(fs.readFileSync(maize, 'utf8'), /<thRowCropSystem spacingWidth="0.75"\/>/);
    assert.equal(await view.locator('#rcState').innerText(),
      'This map has the row crop system: 1 crop planted in rows. Its fruit density map is 1,024 px a side, 2 m a pixel.');
    await shot('rowcrop-02-added');
  });

  await t.test('reverting the change from Backups puts the foliage file back', async () => {
    await view.locator('#rcResult').getByRole('button', { name: 'Open Backups' }).click();
    const row = page.locator('.backup-row', { hasText: 'Add row crop system' });
    await row.getByRole('button', { name: 'Revert' }).click();
    await page.locator('.overlay.confirm .dialog').getByRole('button', { name: 'Revert' }).click();
    await page.locator('#toast', { hasText: 'Reverted: Add row crop system' }).waitFor();
    assert.equal(fs.readFileSync(maize, 'utf8'), foliage('maize'));
    await page.locator('#tabs .tab[data-tab=rowcrop]').click();
    await view.locator('#rcState', { hasText: 'This map does not have the row crop system.' }).waitFor();
    assert.equal(await view.locator('#rcResult').count(), 0, 'the result of the reverted change is gone');
    await shot('rowcrop-03-reverted');
  });

  await t.test('the page raised no script error', () => {
    assert.deepEqual(pageErrors, []);
  });
});
