'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const harness = require('./harness');
harness.programArgs(__filename);
const I3D = `<i3D name="map">
  <Files>
    <File fileId="3" filename="data/infoLayer_paint.grle"/>
  </Files>
  <Scene>
    <TerrainTransformGroup name="terrain">
      <Layers>
        <InfoLayer name="paint" fileId="3" numChannels="8"/>
      </Layers>
    </TerrainTransformGroup>
  </Scene>
</i3D>
`;
test('painter open time', { timeout: 180000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-ptime' });
  const { root, page } = s;
  const dir = harness.makeMap(path.join(root, 'maps', 'FS25_Big'), harness.mapFiles('Big', {
    'maps/map.i3d': I3D, 'maps/data/infoLayer_paint.grle': fs.readFileSync('/tmp/pt/big.grle') }, 'Big'));
  await harness.addMaps(s, [dir]);
  const id = JSON.parse(await (await s.invoke('library_get', { refresh: false })).text()).library.maps[0].id;
  for (let i = 0; i < 3; i++) {
    let t0 = Date.now();
    const r = await s.invoke('layer_picture', { id, path: 'maps/data/infoLayer_paint.grle', field: null });
    const body = await r.text();
    console.log('picture ms', Date.now() - t0, r.status, body.length);
    t0 = Date.now();
    const v = await s.invoke('layer_values', { id, path: 'maps/data/infoLayer_paint.grle' });
    const vb = await v.arrayBuffer();
    console.log('values ms', Date.now() - t0, v.status, vb.byteLength);
  }
  await harness.openPage(s);
  await harness.openMap(page, 'Big');
  const view = page.locator('#tab-data');
  await page.locator('#tabs .tab[data-tab="data"]').click();
  for (let i = 0; i < 5; i++) {
    const row = view.locator('tr[data-path="maps/data/infoLayer_paint.grle"]');
    await row.waitFor();
    const t0 = Date.now();
    await row.getByRole('button', { name: 'Paint…' }).click();
    await view.locator('canvas.painter-canvas').waitFor();
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    console.log('open ms', Date.now() - t0);
    await page.getByRole('button', { name: 'Close' }).first().click().catch(() => {});
    await harness.openPage(s); await harness.openMap(page, 'Big');
    await page.locator('#tabs .tab[data-tab="data"]').click();
  }
});
