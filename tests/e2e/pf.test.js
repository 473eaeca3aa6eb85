'use strict';
// The PF Manager tab in headless Chromium against the real program: a map with a seed rate and a
// comment in its precision-farming block. The tab shows the map's setup; changing the seed rate's
// medium rate shows the save bar, saving writes only that entry (the comment and the rest of the
// map XML stay as they were), reports the change and reloads the tab with the bar hidden.
// The soil map's legend gives each soil type with its colour. "Paint on the map…" opens a soil map
// that is a data layer in the Data layers tab's painter, and tells when the soil map is not among
// the data layers, without keeping the other map's painter.
//
// Usage: node pf.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

harness.programArgs(__filename);

const MAP_XML = `<map width="4096">
    <filename>maps/map.i3d</filename>
    <precisionFarming>
        <!-- seed rates of the map's own crop -->
        <seedRateMap>
            <fruitTypes>
                <fruitType name="QUINOA">
                    <seedRates rates="180 300 420" usages="0.03 0.05 0.07"/>
                    <soilTypes>
                        <soilType index="1" yields="1 1 1"/>
                        <soilType index="2" yields="1 1 1"/>
                        <soilType index="3" yields="1 1 1"/>
                        <soilType index="4" yields="1 1 1"/>
                    </soilTypes>
                </fruitType>
            </fruitTypes>
        </seedRateMap>
    </precisionFarming>
</map>
`;

test('changing a seed rate and saving it', { timeout: 180000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-pf' });
  const { page, pageErrors, shot } = s;
  const mapDir = harness.makeMap(path.join(s.root, 'maps', 'FS25_Quinoa'), harness.mapFiles('Quinoa Valley', {
    'maps/map.xml': MAP_XML,
  }));
  await harness.addMaps(s, [mapDir]);
  await harness.openPage(s);
  await harness.openMap(page, 'Quinoa Valley');

  const tab = page.locator('#tab-pf');
  await page.locator('#tabs .tab[data-tab="pf"]').click();
  await tab.locator('h2', { hasText: 'Precision Farming' }).first().waitFor();
  assert.match(await tab.locator('.pf-ok').innerText(), /^This map is set up for Precision Farming\. It uses the mod's generic soil map\. Set in the map: 1 seed rate\.$/);
  assert.equal(await tab.locator('h2', { hasText: 'Seed rates (1)' }).count(), 1);
  assert.equal(await page.locator('#pfBar').isHidden(), true);

  await tab.locator('.pf-seeds summary', { hasText: 'QUINOA' }).click();
  const medium = tab.getByRole('spinbutton', { name: 'Seeds per m², second value' });
  assert.equal(await medium.inputValue(), '300');
  await medium.fill('333');
  await page.locator('#pfBar').waitFor();
  await shot('pf-edited');

  await page.locator('#pfBar').getByRole('button', { name: 'Save to the map' }).click();
  await page.locator('#toast', { hasText: 'Settings saved. The Backups tab can undo it.' }).waitFor();
  const result = tab.locator('.pf-result');
  await result.waitFor();
  assert.equal(await result.locator('h2').innerText(), 'Precision Farming settings saved');
  assert.deepEqual(await result.locator('li').allInnerTexts(), ['Seed rate of QUINOA: changed']);
  assert.equal(await page.locator('#pfBar').isHidden(), true);
  await shot('pf-saved');

  const written = fs.readFileSync(path.join(mapDir, 'maps/map.xml'), 'utf8');
  assert.match(written, /<seedRates rates="180 333 420" usages="0\.03 0\.05 0\.07"\/>/);
  const outside = (text) => text.replace(/<fruitType name="QUINOA">[\s\S]*<\/fruitType>/, '');
  assert.equal(outside(written), outside(MAP_XML));

  // Reverted on the Backups tab, the saved settings are gone from the map and so is their result.
  await page.locator('#tabs .tab[data-tab="backups"]').click();
  await page.locator('.backup-row').getByRole('button', { name: 'Revert' }).click();
  await page.locator('.overlay.confirm .dialog').getByRole('button', { name: 'Revert' }).click();
  await page.locator('#toast', { hasText: 'Reverted: ' }).waitFor();
  assert.equal(fs.readFileSync(path.join(mapDir, 'maps/map.xml'), 'utf8'), MAP_XML);
  await page.locator('#tabs .tab[data-tab="pf"]').click();
  // The tab drawn before the revert stays until the status is read again: wait for its result to go.
  await result.waitFor({ state: 'detached' });
  const seeds = tab.getByRole('spinbutton', { name: 'Seeds per m², second value' });
  if (!(await seeds.isVisible())) await tab.locator('.pf-seeds summary', { hasText: 'QUINOA' }).click();
  assert.equal(await seeds.inputValue(), '300');
  await shot('pf-reverted');

  assert.deepEqual(pageErrors, []);
});

// A map whose i3d links its soil map as the soilMap info layer, and one whose soil map is a PNG
// (no data layer at all).
const SOIL_LAYER = 'maps/data/infoLayer_soilMap.grle';
const SOIL_I3D = `<i3D name="map">
  <Files>
    <File fileId="4" filename="data/infoLayer_soilMap.grle"/>
  </Files>
  <Scene>
    <TerrainTransformGroup name="terrain">
      <Layers>
        <InfoLayer name="soilMap" fileId="4" numChannels="3"/>
      </Layers>
    </TerrainTransformGroup>
  </Scene>
</i3D>
`;
const soilXml = (file) => `<map width="2048">
    <filename>maps/map.i3d</filename>
    <precisionFarming>
        <soilMap filename="${file}"/>
    </precisionFarming>
</map>
`;

test('"Paint on the map…" opens the soil map in the painter, or says it is no data layer', { timeout: 180000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-pf-paint' });
  const { page, pageErrors, shot } = s;
  const layered = harness.makeMap(path.join(s.root, 'maps', 'FS25_Layered'), harness.mapFiles('Layered Soil', {
    'maps/map.xml': soilXml(SOIL_LAYER), 'maps/map.i3d': SOIL_I3D, [SOIL_LAYER]: harness.emptyGrle(),
  }, 'Layered'));
  const pictured = harness.makeMap(path.join(s.root, 'maps', 'FS25_Pictured'), harness.mapFiles('Pictured Soil', {
    'maps/map.xml': soilXml('maps/data/soilMap.png'), 'maps/data/soilMap.png': harness.greyPng(256, 256),
  }, 'Pictured'));
  await harness.addMaps(s, [layered, pictured]);
  await harness.openPage(s);

  const pfTab = page.locator('#tab-pf');
  const dataTab = page.locator('#tab-data');
  const canvas = dataTab.locator('canvas.painter-canvas');
  const paint = pfTab.getByRole('button', { name: 'Paint on the map…' });
  const openPaintButton = async () => {
    await page.locator('#tabs .tab[data-tab="pf"]').click();
    await paint.waitFor();
    assert.equal(await paint.getAttribute('title'), 'Open the soil map in the painter of the Data layers tab');
    await paint.click();
  };

  await t.test('the soil legend shows each soil type with its colour', async () => {
    await harness.openMap(page, 'Layered Soil');
    await page.locator('#tabs .tab[data-tab="pf"]').click();
    const row = pfTab.locator('.pf-legend tr', { hasText: 'Loamy Sand' });
    await row.waitFor();
    assert.deepEqual(await row.locator('td').allInnerTexts(), ['', 'Loamy Sand', '100.0 %']);
    const swatch = await row.locator('.dot').evaluate((d) => {
      const box = d.getBoundingClientRect();
      return { color: getComputedStyle(d).backgroundColor, size: [box.width, box.height] };
    });
    assert.deepEqual(swatch, { color: 'rgb(225, 70, 70)', size: [10, 10] });
    await shot('pf-soil-legend');
  });

  await t.test('a soil map that is a data layer opens in the painter', async () => {
    await openPaintButton();
    await canvas.waitFor();
    assert.equal(await pfTab.isHidden(), true);
    assert.equal(await page.locator('#tabs .tab.active').getAttribute('data-tab'), 'data');
    assert.equal(await dataTab.locator('.painter h3').innerText(), 'Painting Info layer "soilMap"');
    await shot('pf-paint-opened');
  });

  await t.test('a soil map that is no data layer gives the toast, and no painter of the other map shows', async () => {
    await harness.openMap(page, 'Pictured Soil');
    await openPaintButton();
    const toast = page.locator('#toast.error', { hasText: 'maps/data/soilMap.png is not among the data layers.' });
    await toast.waitFor();
    assert.equal(await dataTab.isHidden(), false);
    await dataTab.locator('h2', { hasText: 'Data layers (0)' }).waitFor();
    assert.equal(await canvas.count(), 0);
    await shot('pf-paint-absent');
  });

  assert.deepEqual(pageErrors, []);
});

// A map that registers a custom spray type for the TH PF Config mod.
const TH_XML = `<map width="2048">
    <filename>maps/map.i3d</filename>
    <thPFConfig>
        <sprayTypeMapping>
            <sprayType name="COMPOST" parent="MANURE"/>
        </sprayTypeMapping>
    </thPFConfig>
</map>
`;

test('a custom spray type\'s fields suggest what the mod knows', { timeout: 180000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-pf-th' });
  const { page, pageErrors, shot } = s;
  const mapDir = harness.makeMap(path.join(s.root, 'maps', 'FS25_Compost'), harness.mapFiles('Compost Hills', { 'maps/map.xml': TH_XML }));
  await harness.addMaps(s, [mapDir]);
  await harness.openPage(s);
  await harness.openMap(page, 'Compost Hills');
  await page.locator('#tabs .tab[data-tab="pf"]').click();
  const card = page.locator('#tab-pf .pf-th');
  await card.locator('h3', { hasText: 'Custom spray types (1)' }).waitFor();

  const fields = [
    { label: 'Parent', width: 150, value: 'MANURE',
      suggestions: ['FERTILIZER', 'LIQUIDFERTILIZER', 'MANURE', 'LIQUIDMANURE', 'DIGESTATE', 'LIME', 'HERBICIDE'] },
    { label: 'Group', width: 120, value: '', suggestions: ['FERTILIZER', 'MANURE', 'DIGESTATE', 'LIME', 'HERBICIDE'] },
    { label: 'Sub type', width: 90, value: '', suggestions: ['SOLID', 'LIQUID'] },
  ];
  for (const f of fields) {
    const input = card.getByRole('combobox', { name: f.label, exact: true });
    assert.equal(await input.inputValue(), f.value, f.label);
    assert.equal(await input.evaluate((e) => e.offsetWidth), f.width, f.label);
    assert.deepEqual(await input.evaluate((e) => [...e.list.options].map((o) => o.value)), f.suggestions, f.label);
  }
  // Each field has a list of its own.
  const lists = await card.locator('.pf-table input[list]').evaluateAll((all) => all.map((e) => e.getAttribute('list')));
  assert.equal(new Set(lists).size, 3);
  await shot('pf-th-spray-types');

  // A suggestion taken is a change like any typed one.
  await card.getByRole('combobox', { name: 'Sub type', exact: true }).fill('SOLID');
  await page.locator('#pfBar').waitFor();

  assert.deepEqual(pageErrors, []);
});
