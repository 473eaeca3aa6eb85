'use strict';
// Prints how long the layer painter takes on the big map's layers in headless Chromium: opening a
// layer (from the click on "Paint…" to the layer drawn over the map picture, with the times of its
// two reads) and saving a stroke. It checks nothing: speed is measured here, not tested. Build the
// program in Release for figures worth reporting.
//
// Usage: node painter_timings.js <path of vrn-map-manager> [artefacts folder]

const path = require('node:path');
const harness = require('./harness');
const bigmap = require('./bigmap');

const { artefacts } = harness.programArgs(__filename);

const LAYERS = [
  'maps/data/densityMap_fruits.gdm',      // 4096 px, 10 channels: 2 bytes a value
  'maps/data/infoLayer_soilmap.grle',     // 4096 px, 1 byte
  'maps/data/infoLayer_tipCollision.grle', // 8192 px, 1 byte
];

async function main() {
  const cleanups = [];
  const t = { after: (f) => cleanups.push(f) };
  try {
    const s = await harness.session(t, { name: 'painter-timings', viewport: { width: 1280, height: 800 } });
    const { page } = s;
    const files = bigmap.bigMapFiles();
    files['maps/overview.png'] = harness.greyPng(2048, 2048, (x, y) => 90 + (((x >> 6) + (y >> 6)) % 2) * 60);
    const dir = harness.makeMap(path.join(s.root, 'maps', 'FS25_BigMap'), files);
    await harness.addMaps(s, [dir]);
    await harness.openPage(s);
    await harness.openMap(page, 'Big Map');
    await page.locator('#tabs .tab[data-tab="data"]').click();
    for (const layer of LAYERS) {
      await page.locator(`#tab-data tr[data-path="${layer}"]`).waitFor();
      await page.evaluate(() => performance.clearResourceTimings());
      const t0 = Date.now();
      await page.locator(`#tab-data tr[data-path="${layer}"]`).getByRole('button', { name: 'Paint…' }).click();
      await page.locator('#tab-data canvas.painter-canvas').waitFor({ timeout: 60000 });
      await page.locator('#busy').waitFor({ state: 'hidden', timeout: 60000 });
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const opened = Date.now() - t0;
      const reads = await page.evaluate(() => performance.getEntriesByType('resource')
        .filter((e) => e.name.includes('/invoke/'))
        .map((e) => `${e.name.split('/invoke/')[1]} ${Math.round(e.duration)} ms`));
      console.log(`${layer}: opened in ${opened} ms (${reads.join(', ')})`);
      await page.screenshot({ path: path.join(artefacts, 'painter-timings-' + path.basename(layer) + '.png') });

      const box = await page.locator('#tab-data .painter-stage, #tab-data canvas.painter-canvas').first().boundingBox();
      await page.mouse.move(box.x + box.width * 0.3, box.y + box.height * 0.3);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width * 0.6, box.y + box.height * 0.5, { steps: 4 });
      await page.mouse.up();
      const t1 = Date.now();
      await page.getByRole('button', { name: 'Save' }).click();
      await page.locator('#toast', { hasText: layer + ' saved' }).waitFor({ timeout: 60000 });
      console.log(`${layer}: saved in ${Date.now() - t1} ms`);
      await page.locator('#busy').waitFor({ state: 'hidden', timeout: 60000 });
      await page.getByRole('button', { name: 'Close' }).click();
      await page.locator('#tab-data canvas.painter-canvas').waitFor({ state: 'detached' });
    }
  } finally {
    for (const f of cleanups.reverse()) await f();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
