'use strict';
// Paints a few pixels of an info layer in the Data layers tab's painter against the real program,
// saves, sees the change after a reload, and undoes it from the Backups tab.
//
// Usage: node datalayers.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const crypto = require('node:crypto');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

const { binary, artefacts } = harness.programArgs(__filename);
const { chromium } = harness.playwright();

const MOD_DESC = `<?xml version="1.0" encoding="utf-8" standalone="no"?>
<modDesc descVersion="92">
    <author>Tester</author>
    <version>1.0.0.0</version>
    <title><en>Paint Map</en></title>
    <maps>
        <map id="PaintMap" className="Mission00" configFilename="maps/map.xml">
            <title><en>Paint Map</en></title>
        </map>
    </maps>
</modDesc>
`;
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

// A 256 px GRLE of one byte a pixel, every pixel 0: one run of 65536.
function emptyGrle() {
  const stream = [0, 0];
  let rest = 65536 - 2;
  while (rest >= 255) { stream.push(255); rest -= 255; }
  stream.push(rest);
  const head = Buffer.alloc(21);
  head.write('GRLE', 0, 'latin1');
  head.writeUInt16LE(1, 4);
  head.writeUInt16LE(1, 6);
  head.writeUInt16LE(1, 10);
  head[13] = 1;
  head.writeUInt16LE(stream.length & 0xffff, 17);
  head.writeUInt16LE(stream.length >> 16, 19);
  return Buffer.concat([head, Buffer.from(stream)]);
}

function writeMap(dir) {
  const files = { 'modDesc.xml': MOD_DESC, 'maps/map.xml': MAP_XML, 'maps/map.i3d': MAP_I3D, 'maps/data/infoLayer_paint.grle': emptyGrle() };
  for (const [rel, bytes] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, rel)), { recursive: true });
    fs.writeFileSync(path.join(dir, rel), bytes);
  }
}


test('painting an info layer, saving, reloading and undoing', { timeout: 120000 }, async (t) => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vrn-e2e-paint-'));
  const token = crypto.randomBytes(32).toString('hex');
  const mapDir = path.join(root, 'maps', 'FS25_PaintMap');
  writeMap(mapDir);
  const layerFile = path.join(mapDir, 'maps/data/infoLayer_paint.grle');
  const original = fs.readFileSync(layerFile);
  const { child, url } = await harness.startProgram(binary, path.join(root, 'appdata'), token);
  const invoke = harness.invoker(url, token);
  const added = await invoke('library_add', { paths: [mapDir] });
  assert.equal(added.status, 200, await added.text());

  const context = await harness.launchBrowser(chromium, root, { width: 1280, height: 900 });
  const page = context.pages()[0] || (await context.newPage());
  page.setDefaultTimeout(15000);
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(e.message));
  t.after(async () => {
    await context.close().catch(() => {});
    child.kill('SIGTERM');
    fs.rmSync(root, { recursive: true, force: true });
  });

  // The layer's painted pixels as the program reads them, counted in the page.
  const paintedPixels = () => page.evaluate(async () => {
    const v = await fetchLayerValues(state.id, 'maps/data/infoLayer_paint.grle');
    return Array.from(v.values).filter((x) => x !== 0).length;
  });

  await page.goto(url);
  await harness.dismissLaunchInfo(page);
  await page.locator('.map-item', { hasText: 'Paint Map' }).click();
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
    await page.screenshot({ path: path.join(artefacts, 'data-layers-painter.png') }).catch(() => {});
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
