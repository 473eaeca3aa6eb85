'use strict';
// The map view of the Data layers tab: "Show all" asks for every layer's picture at once rather
// than one after another, each row tells what its picture holds once it has come, and the map
// picture lies under them. Moving a layer's opacity draws the view again with its legend as it was,
// open or closed.
//
// Usage: node layer_map.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

harness.programArgs(__filename);

// Four layers: the empty info layer and three density maps, each filled in some of its chunks.
const I3D = `<i3D name="map">
  <Files>
    <File fileId="3" filename="data/infoLayer_paint.grle"/>
    <File fileId="4" filename="data/one.gdm"/>
    <File fileId="5" filename="data/two.gdm"/>
    <File fileId="6" filename="data/three.gdm"/>
  </Files>
  <Scene>
    <TerrainTransformGroup name="terrain">
      <Layers>
        <InfoLayer name="paint" fileId="3" numChannels="4"/>
        <DetailLayer name="one" densityMapId="4" numDensityMapChannels="4"/>
        <DetailLayer name="two" densityMapId="5" numDensityMapChannels="4"/>
        <DetailLayer name="three" densityMapId="6" numDensityMapChannels="4"/>
      </Layers>
    </TerrainTransformGroup>
  </Scene>
</i3D>
`;
const gdm = (filled) => harness.constantGdm({ dimLog2: 2, chunkLog2: 6, boundaries: [4], chunkValue: (c) => (c < filled ? 1 + c % 3 : 0) });

test('Show all reads the pictures side by side', { timeout: 120000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-layer-map' });
  const { page, pageErrors, shot } = s;
  const mapDir = harness.makeMap(path.join(s.root, 'maps', 'FS25_LayerMap'), harness.paintLayerMap('Layer Map', 'LayerMap', {
    'maps/map.i3d': I3D, 'maps/data/one.gdm': gdm(4), 'maps/data/two.gdm': gdm(8), 'maps/data/three.gdm': gdm(16),
    'maps/map.xml': harness.MAP_XML.replace('<map', '<map imageFilename="maps/overview.png"'),
    'maps/overview.png': harness.greyPng(128, 128, (x, y) => 60 + ((x >> 4) + (y >> 4)) % 2 * 100),
  }));
  await harness.addMaps(s, [mapDir]);
  await harness.openPage(s);
  await harness.openMap(page, 'Layer Map');
  await page.locator('#tab-overview').waitFor({ state: 'visible' });

  await t.test('every layer is asked for before the first answer comes', async () => {
    await page.locator('#tabs .tab[data-tab="data"]').click();
    const view = page.locator('#tab-data');
    await view.locator('tr[data-path="maps/data/one.gdm"]').waitFor();
    await view.getByRole('button', { name: 'Map', exact: true }).click();
    let open = 0;
    let most = 0;
    let asked = 0;
    const isPicture = (r) => r.url().endsWith('/invoke/layer_picture');
    page.on('request', (r) => { if (isPicture(r)) { asked++; most = Math.max(most, ++open); } });
    const done = (r) => { if (isPicture(r)) open--; };
    page.on('requestfinished', done);
    page.on('requestfailed', done);
    await view.getByRole('button', { name: 'Show all' }).click();
    for (const share of ['25.0% filled', '50.0% filled', '100.0% filled']) await view.getByText(share).waitFor();
    await view.getByText('empty', { exact: true }).waitFor();
    assert.equal(asked, 4);
    assert.equal(most, 4, 'the four pictures were asked for at once');
    assert.equal(await view.locator('img.layer-pic').count(), 3);
    // Under the layers lies the map picture, come as image bytes: its middle half, 64 px a side.
    await page.waitForFunction(() => {
      const img = document.querySelector('#tab-data img.layer-base');
      return img && img.complete && img.naturalWidth === 64 && img.src.startsWith('blob:');
    }, null, { timeout: 30000 });
    await shot('data-layers-map-view');
  });

  await t.test('moving a layer\'s opacity keeps its legend open or closed', async () => {
    const view = page.locator('#tab-data');
    const row = view.locator('.layer-row', { has: page.getByText('100.0% filled') });
    const link = row.locator('.legend-block > a');
    const legend = row.locator('.legend-block > .legend');
    // Each move of the slider draws the view again: the row is a new one after it.
    const slide = async (v) => {
      await row.evaluate((r) => { r.dataset.before = '1'; });
      await row.getByRole('slider', { name: 'Opacity' }).fill(String(v));
      await view.locator('.layer-row[data-before]').waitFor({ state: 'detached' });
      assert.equal(await row.getByRole('slider', { name: 'Opacity' }).inputValue(), String(v));
    };
    assert.equal(await legend.isHidden(), true, 'the legend starts closed');
    await link.click();
    await legend.waitFor();
    await slide(0.4);
    assert.equal(await legend.isVisible(), true, 'the open legend stays open');
    assert.equal(await link.getAttribute('aria-expanded'), 'true');
    assert.ok((await legend.locator('.legend-row').count()) > 0);
    // The legend reads as a sentence: what it colours by, then how many colours; no bare numbers.
    assert.match(await link.innerText(), /^(what it marks|\S.*: \d+ colours?)$/);
    for (const text of await legend.locator('.legend-row').allInnerTexts()) assert.doesNotMatch(text, /^\s*\d+\s/);
    await shot('data-layers-map-opacity-legend');
    await link.click();
    await slide(0.9);
    assert.equal(await legend.isHidden(), true, 'the closed legend stays closed');
    assert.equal(await link.getAttribute('aria-expanded'), 'false');
  });

  await t.test('the page raised no script errors', () => {
    assert.deepEqual(pageErrors, []);
  });
});
