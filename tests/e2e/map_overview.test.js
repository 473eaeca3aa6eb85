'use strict';
// Opens a map folder in headless Chromium against the real program and checks its Overview tab
// (tiles and report cards) and its Foliage layers tab (the layer card with its foliage types, and
// expanding a layer with a density map).
//
// Usage: node map_overview.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

harness.programArgs(__filename);

const MAP_XML = `<map width="2048" height="2048">
    <filename>maps/map.i3d</filename>
    <fruitTypes>
        <fruitType filename="maps/foliage/oat/oat.xml"/>
    </fruitTypes>
</map>
`;
const MAP_I3D = `<i3D name="map">
  <Files>
    <File fileId="5" filename="data/densityMap_fruits.png"/>
    <File fileId="12" filename="foliage/wheat/wheat.xml"/>
  </Files>
  <Scene>
    <TerrainTransformGroup name="terrain" unitsPerPixel="2" heightScale="255">
      <FoliageMultiLayer densityMapId="5" numChannels="10" numTypeIndexChannels="5" compressionChannels="5">
        <FoliageType name="wheat" foliageXmlId="12"/>
        <FoliageType name="barley" foliageXmlId="12"/>
      </FoliageMultiLayer>
    </TerrainTransformGroup>
  </Scene>
</i3D>
`;

test('map overview and foliage layers', { timeout: 120000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-map' });
  const { page, pageErrors, shot } = s;
  const mapDir = harness.makeMap(path.join(s.root, 'maps', 'FS25_LayerMap'), harness.mapFiles('Layer Map', {
    'maps/map.xml': MAP_XML,
    'maps/map.i3d': MAP_I3D,
    'maps/foliage/wheat/wheat.xml': '<foliageType><foliageLayer numDensityMapChannels="4"/></foliageType>',
  }, 'LayerMap'));
  await harness.addMaps(s, [mapDir]);
  await harness.openPage(s);
  await harness.openMap(page, 'Layer Map');

  await t.test('the Overview tab shows tiles and report cards', async () => {
    const view = page.locator('#tab-overview');
    await view.waitFor({ state: 'visible' });
    const tile = (label) => view.locator('.ov-tile', { hasText: label }).locator('.ov-tile-value');
    assert.equal(await tile('Map size').innerText(), '2,048 x 2,048 m');
    // The size stays on one line of its tile, and whole, at both window sizes.
    for (const size of [{ width: 1280, height: 800 }, { width: 860, height: 560 }]) {
      await page.setViewportSize(size);
      const fits = await tile('Map size').evaluate((v) => ({ height: v.getBoundingClientRect().height, whole: v.scrollWidth <= v.clientWidth }));
      assert.ok(fits.height < 30 && fits.whole, `at ${size.width}x${size.height}: ${JSON.stringify(fits)}`);
    }
    await page.setViewportSize({ width: 1280, height: 900 });
    assert.equal(await tile('Foliage types').innerText(), '2 / 31');
    const foliage = view.locator('.ov-card[data-group="Foliage"]');
    assert.match(await foliage.innerText(), /2 of 31 foliage types, 5 type \+ 5 state channels/);
    assert.equal(await view.locator('.ov-card[data-group="Foliage layer problems"] > h2').innerText(), 'Foliage layer problems (1)');
    assert.match(await view.locator('.ov-card[data-group="Extra fruit types (map.xml)"]').innerText(), /maps\/foliage\/oat\/oat\.xml/);
    const files = await view.locator('.ov-card[data-group="Files"]').innerText();
    assert.match(files, /\.i3d\s+1 file, \d+ B/);
    assert.match(files, /\.xml\s+3 files, \d+ B/);
    await shot('map-overview');
  });

  await t.test('the Foliage layers tab lists the layer and its types', async () => {
    await page.locator('#tabs .tab[data-tab="layers"]').click();
    const card = page.locator('#tab-layers .fl-card[data-layer="5"]');
    await card.waitFor();
    assert.equal(await card.locator('h2').innerText(), 'densityMap_fruits.gdm');
    const rows = card.locator('.fl-types tbody tr');
    assert.equal(await rows.count(), 2);
    assert.match(await rows.nth(0).innerText(), /1\s+wheat\s+foliage\/wheat\/wheat\.xml\s+4/);
    assert.match(await card.innerText(), /2 of 31 foliage types used · 29 free/);
    assert.match(await card.innerText(), /Density map file not found: maps\/data\/densityMap_fruits\.gdm/);
    assert.ok(await card.getByRole('button', { name: 'Scan pixels' }).isDisabled());
    assert.ok(await card.getByRole('button', { name: 'Add foliage type…' }).isEnabled());
    // A new type is a decoration until the user says it is a crop.
    await card.getByRole('button', { name: 'Add foliage type…' }).click();
    const panel = page.locator('.fl-panel', { hasText: 'Add foliage type' });
    assert.equal(await panel.getByLabel(/Also list it under <fruitTypes> in map\.xml/).isChecked(), false);
    await panel.getByRole('button', { name: 'Close' }).click();
    await panel.waitFor({ state: 'detached' });
    await shot('map-foliage-layers');
  });

  await t.test('expanding a foliage layer reports its pixels with thousands separators', async () => {
    // The same map with its density map: 1024 px, wheat in one chunk and barley in another.
    const fruitDir = harness.makeMap(path.join(s.root, 'maps', 'FS25_FruitMap'), harness.mapFiles('Fruit Map', {
      'maps/map.xml': MAP_XML,
      'maps/map.i3d': MAP_I3D,
      'maps/data/densityMap_fruits.gdm': harness.constantGdm({ dimLog2: 4, chunkLog2: 6, boundaries: [5, 10],
        chunkValue: (c) => [1, 2 | (3 << 5)][c] || 0 }),
    }, 'FruitMap'));
    await harness.addMaps(s, [fruitDir]);
    await page.reload();
    await harness.dismissLaunchInfo(page);
    await harness.openMap(page, 'Fruit Map');
    await page.locator('#tabs .tab[data-tab="layers"]').click();
    const card = page.locator('#tab-layers .fl-card[data-layer="5"]');
    await card.getByRole('button', { name: 'Expand capacity…' }).click();
    await page.locator('.fl-panel').getByRole('button', { name: 'Convert GDM + i3d' }).click();
    await page.locator('.overlay.confirm .dialog').getByRole('button', { name: 'Expand' }).click();
    await page.locator('#toast', { hasText: 'Converted. Every pixel keeps its foliage type: 1,048,576 pixels of 3 foliage types checked.' }).waitFor();
    await page.locator('#tab-layers .fl-conversion h2', { hasText: 'Conversion complete' }).waitFor();
    await shot('map-foliage-expanded');
  });

  await t.test('the page raised no script errors', () => {
    assert.deepEqual(pageErrors, []);
  });
});
