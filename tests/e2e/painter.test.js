'use strict';
// A painting belongs to the map and the layer it was made on: leaving the map with unsaved
// painting asks first, Cancel keeps both the map and the painting, Discard never lets it reach the
// next map's layer; a save names its own map; a change from another tab and a revert tell the
// user about the painting they throw away. Two map folders with a layer of the same path.
// Then what the painter shows: the layer over the map picture, a dragged stroke saved as an
// unbroken line, the brush outline scaled with the zoom; and the painter on a real-sized map: a
// layer whose every pixel is set (farmlands) lets the map picture show through at the opacity
// chosen, the legend beside the map gives the values, names and colours of the part shown, and
// the painter is photographed at two window sizes.
//
// Usage: node painter.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');
const bigmap = require('./bigmap');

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

// ---- what the painter shows ----

// The colours of screen points (page coordinates) as a screenshot has them: the picture is read
// back by the page itself.
async function screenColours(page, points) {
  const png = await page.screenshot();
  return page.evaluate(async ({ data, points }) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + data;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    const ctx = c.getContext('2d');
    ctx.drawImage(img, 0, 0);
    return points.map(([x, y]) => Array.from(ctx.getImageData(Math.round(x), Math.round(y), 1, 1).data.slice(0, 3)));
  }, { data: png.toString('base64'), points });
}

const OVERVIEW_GREY = 170;
const PICTURE_MAP_XML = '<map width="512" height="512" imageFilename="maps/overview.dds">\n    <filename>maps/map.i3d</filename>\n</map>\n';

test('the painter draws the layer over the map picture, zooms and paints lines', { timeout: 120000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-painter-view', viewport: { width: 1280, height: 800 } });
  const { root, page, pageErrors, shot } = s;
  // The game writes overview.dds; a PNG of the same name is read in its place.
  const dir = harness.makeMap(path.join(root, 'maps', 'FS25_Picture'), layerMap('Picture Map', 'Picture', {
    'maps/map.xml': PICTURE_MAP_XML, 'maps/overview.png': harness.greyPng(512, 512, () => OVERVIEW_GREY) }));
  await harness.addMaps(s, [dir]);
  await harness.openPage(s);
  await harness.openMap(page, 'Picture Map');
  await page.locator('#tabs .tab[data-tab="data"]').click();
  await page.locator(`#tab-data tr[data-path="${LAYER}"]`).getByRole('button', { name: 'Paint…' }).click();
  const stage = page.locator('#tab-data .painter-stage');
  const canvas = stage.locator('canvas.painter-canvas');
  const outline = stage.locator('.brush-outline');
  await canvas.waitFor();
  await page.waitForFunction(() => {
    const img = document.querySelector('.painter-stage img.layer-base');
    return img && img.complete && img.naturalWidth > 0 && img.src.startsWith('blob:');
  });
  const side = 256;
  // The screen point of a layer point at the present zoom, and the screen pixels a layer pixel.
  const view = () => page.evaluate(() => { const r = document.querySelector('.painter-stage').getBoundingClientRect(); return [r.x, r.y, r.width]; });
  const screenOf = async (x, y) => {
    const [sx, sy, w] = await view();
    return [sx + (x / side) * w, sy + (y / side) * w];
  };
  const setSize = async (n) => {
    await page.getByRole('spinbutton', { name: 'Brush size' }).fill(String(n));
    await page.getByRole('spinbutton', { name: 'Brush size' }).dispatchEvent('change');
  };

  await t.test('the map picture shows where the layer is empty', async () => {
    const points = [await screenOf(128, 128), await screenOf(10, 240)];
    for (const rgb of await screenColours(page, points)) {
      for (const c of rgb) assert.ok(Math.abs(c - OVERVIEW_GREY) <= 2, `the map picture's grey under an empty layer: ${rgb}`);
    }
    await shot('painter-backdrop');
  });

  await t.test('the brush outline covers the brush at the zoom shown', async () => {
    await setSize(4);
    const [cx, cy] = await screenOf(128.5, 128.5);
    await page.mouse.move(cx, cy);
    await outline.waitFor();
    const pixel = (await view())[2] / side;
    const fitted = await outline.boundingBox();
    assert.ok(Math.abs(fitted.width - 7 * pixel) < 0.5, `a brush of size 4 covers 7 layer pixels: ${fitted.width} px at ${pixel} px a pixel`);
    await page.mouse.wheel(0, -100);
    await page.getByRole('button', { name: 'Zoom in' }).click();
    await page.mouse.move(cx, cy);
    const zoomed = await outline.boundingBox();
    const ratio = zoomed.width / fitted.width;
    assert.ok(Math.abs(ratio - 1.5625) < 0.01, `two zoom steps of 1.25 scale the outline by ${ratio}`);
    await shot('painter-zoomed');
    await page.getByRole('button', { name: 'Fit' }).click();
  });

  await t.test('a fast drag paints an unbroken line', async () => {
    await setSize(2);
    await page.getByRole('combobox', { name: 'Value' }).selectOption('3');
    const from = [20.5, 30.5];
    const to = [200.5, 150.5];
    await page.mouse.move(...(await screenOf(...from)));
    await page.mouse.down();
    await page.mouse.move(...(await screenOf(...to)), { steps: 2 });
    await page.mouse.up();
    await page.getByRole('button', { name: 'Save' }).click();
    await page.locator('#toast').getByText(LAYER + ' saved').waitFor();
    const { line, off } = await page.evaluate(async ({ layer, from, to, side }) => {
      const { mapId } = await import('/core/frame.js');
      const { fetchLayerValues } = await import('/painter/save.js');
      const { values } = await fetchLayerValues(mapId(), layer);
      const line = [];
      for (let i = 0; i <= 1000; i++) {
        const x = Math.floor(from[0] + ((to[0] - from[0]) * i) / 1000);
        const y = Math.floor(from[1] + ((to[1] - from[1]) * i) / 1000);
        line.push(values[y * side + x]);
      }
      return { line, off: values[30 * side + 200] };
    }, { layer: LAYER, from, to, side });
    assert.deepEqual([...new Set(line)], [3], 'every pixel along the drag is painted');
    assert.equal(off, 0, 'nothing far from the line is painted');
    // The legend is read again from the saved layer.
    const legend = page.locator('#tab-data .painter-side');
    await legend.locator('a', { hasText: 'what it marks' }).waitFor();
    assert.match(await legend.locator('.legend-row').innerText(), /^\s*value 3 \d+\.\d%$/);
  });

  await t.test('the page raised no script errors', () => {
    assert.deepEqual(pageErrors, []);
  });
});

// The legend beside the painter's map: the value or name and the colour of each of its rows, as
// the page shows them.
const painterLegend = (page) => page.locator('#tab-data .painter-side .legend-row').evaluateAll((rows) => rows.map((r) => {
  const dot = r.querySelector('.dot');
  const box = dot.getBoundingClientRect();
  return { label: r.childNodes[2].textContent.trim(), color: getComputedStyle(dot).backgroundColor, size: [box.width, box.height] };
}));

test('the painter on a real-sized map: its layers over the map picture, their legends, two window sizes', { timeout: 240000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-painter-big', viewport: { width: 1280, height: 800 } });
  const { root, page, pageErrors, shot } = s;
  const files = bigmap.bigMapFiles();
  // Squares of 64 px in two greys. The map picture is the overview's middle half, so a
  // sixteenth of the map is one square, and a farmland's square (an eighth) holds four of them.
  const greys = [90, 150];
  files['maps/overview.png'] = harness.greyPng(2048, 2048, (x, y) => greys[((x >> 6) + (y >> 6)) % 2]);
  const dir = harness.makeMap(path.join(root, 'maps', 'FS25_BigMap'), files);
  await harness.addMaps(s, [dir]);
  await harness.openPage(s);
  await harness.openMap(page, 'Big Map');
  const stage = page.locator('#tab-data .painter-stage');
  const opacity = page.getByRole('slider', { name: 'Layer opacity' });
  const openPainter = async (layer) => {
    await page.locator('#tabs .tab[data-tab="data"]').click();
    if (await page.getByRole('button', { name: 'Close' }).isVisible()) await page.getByRole('button', { name: 'Close' }).click();
    await page.locator(`#tab-data tr[data-path="${layer}"]`).getByRole('button', { name: 'Paint…' }).click();
    await stage.locator('canvas.painter-canvas').waitFor({ timeout: 60000 });
    await page.locator('#busy').waitFor({ state: 'hidden', timeout: 60000 });
    await page.waitForFunction(() => {
      const img = document.querySelector('.painter-stage img.layer-base');
      return img && img.complete && img.naturalWidth > 0;
    });
    await page.getByRole('button', { name: 'Fit' }).click();
  };
  // The composed colours at two points of the first farmland's square, over the two greys.
  const overTheGreys = async () => {
    const box = await stage.boundingBox();
    return screenColours(page, [[box.x + box.width / 32, box.y + box.height / 32], [box.x + box.width * 3 / 32, box.y + box.height / 32]]);
  };
  const setOpacity = (v) => opacity.evaluate((e, v) => { e.value = String(v); e.dispatchEvent(new Event('input', { bubbles: true })); }, v);

  await t.test('a layer whose every pixel is set lets the map picture show through', async () => {
    await openPainter('maps/data/infoLayer_farmlands.grle');
    const [a, b] = await overTheGreys();
    for (let c = 0; c < 3; c++) assert.ok(Math.abs(a[c] - b[c]) >= 12, `the map's two greys show through farmland 1: ${a} and ${b}`);
    await shot('painter-farmlands');
  });

  await t.test('the opacity is chosen with the slider and kept for the session', async () => {
    await setOpacity(1);
    const [a, b] = await overTheGreys();
    assert.deepEqual(a, b, 'an opaque layer hides the map');
    await setOpacity(0.3);
    await openPainter('maps/data/infoLayer_farmlands.grle');
    assert.equal(await opacity.inputValue(), '0.3');
  });

  await t.test('the legend beside the painter gives each value with its colour', async () => {
    await page.locator('#tab-data .painter-side a', { hasText: /^Value: 48 colours$/i }).waitFor();
    const rows = await painterLegend(page);
    // The farmland layer's values are the farmlands of farmlands.xml, by name; the brush offers
    // those and no other number.
    const farmlands = Array.from({ length: 48 }, (_, i) => 'Farmland ' + (i + 1));
    const number = (label) => Number(label.replace(/^Farmland /, ''));
    assert.deepEqual(rows.map((r) => r.label).sort((x, y) => number(x) - number(y)), farmlands);
    assert.deepEqual(await page.getByRole('combobox', { name: 'Value' }).locator('option').allInnerTexts(), ['nothing', ...farmlands]);
    for (const r of rows) assert.deepEqual(r.size, [10, 10], `the swatch of ${r.label}`);
    const colourOf = Object.fromEntries(rows.map((r) => [r.label, r.color]));
    assert.deepEqual([1, 2, 3, 4, 5].map((v) => colourOf['Farmland ' + v]),
      ['rgb(160, 194, 19)', 'rgb(160, 70, 225)', 'rgb(232, 217, 114)', 'rgb(70, 199, 225)', 'rgb(232, 114, 178)']);
    await shot('painter-farmlands-legend');
  });

  await t.test('a layer with named values lists their names; another part shown gets its own legend', async () => {
    await openPainter('maps/data/infoLayer_soilmap.grle');
    await page.locator('#tab-data .painter-side a', { hasText: /^Soil type: 4 colours$/i }).waitFor();
    assert.deepEqual((await painterLegend(page)).map((r) => [r.label, r.color]).sort(), [
      ['Loam', 'rgb(160, 70, 225)'], ['Loamy Sand', 'rgb(225, 70, 70)'], ['Sandy Loam', 'rgb(160, 194, 19)'], ['Silty Clay', 'rgb(232, 217, 114)']]);
    await openPainter('maps/data/densityMap_fruits.gdm');
    await page.locator('#tab-data .painter-side a', { hasText: /^foliage type: \d+ colours$/i }).waitFor();
    await page.getByRole('combobox', { name: 'Part' }).selectOption({ label: 'Growth state' });
    await page.locator('#tab-data .painter-side a', { hasText: /^growth state: \d+ colours$/i }).waitFor({ timeout: 60000 });
    assert.ok((await painterLegend(page)).every((r) => /^value \d+$/.test(r.label)));
  });

  for (const [width, height] of [[1280, 800], [860, 560]]) {
    await t.test(`${width}x${height}: the map and its tools fit the window`, async () => {
      await page.setViewportSize({ width, height });
      await page.getByRole('button', { name: 'Fit' }).click();
      await stage.scrollIntoViewIfNeeded();
      const box = await stage.boundingBox();
      assert.ok(box.width >= 240, `the stage is ${box.width} px wide`);
      assert.ok(await page.getByRole('button', { name: 'Save' }).isVisible());
      assert.ok(await opacity.isVisible());
      await page.mouse.move(box.x + box.width * 0.4, box.y + box.height * 0.4);
      for (let i = 0; i < 6; i++) await page.mouse.wheel(0, -100);
      await page.mouse.move(box.x + box.width * 0.45, box.y + box.height * 0.42);
      await stage.locator('.brush-outline').waitFor();
      await shot(`painter-bigmap-${width}x${height}`);
    });
  }

  await t.test('the page raised no script errors', () => {
    assert.deepEqual(pageErrors, []);
  });
});

// A layer of one foliage, weeds: its values are the states its foliage file names.
const WEED_I3D = `<i3D name="map">
  <Files>
    <File fileId="1" filename="data/densityMap_weed.gdm"/>
    <File fileId="2" filename="foliage/weed/weed.xml"/>
  </Files>
  <Scene>
    <TerrainTransformGroup name="terrain">
      <FoliageMultiLayer densityMapId="1" numChannels="4" numTypeIndexChannels="0">
        <FoliageType name="weed" foliageXmlId="2"/>
      </FoliageMultiLayer>
    </TerrainTransformGroup>
  </Scene>
</i3D>
`;
const WEED_STATES = ['small', 'medium', 'large', 'withered small'];
const WEED_XML = `<foliageType>\n    <foliageLayer numDensityMapChannels="4">\n${WEED_STATES.map((n) => `        <foliageState name="${n}"/>`).join('\n')}\n    </foliageLayer>\n</foliageType>\n`;
const WEED_LAYER = 'maps/data/densityMap_weed.gdm';

test('a weed layer is painted by the names of its states, and the painter fills the window', { timeout: 180000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-painter-weed', viewport: { width: 1280, height: 800 } });
  const { root, page, pageErrors, shot } = s;
  const dir = harness.makeMap(path.join(root, 'maps', 'FS25_Weeds'), harness.mapFiles('Weed Map', {
    'maps/map.i3d': WEED_I3D, 'maps/foliage/weed/weed.xml': WEED_XML,
    [WEED_LAYER]: harness.constantGdm({ dimLog2: 2, chunkLog2: 5, boundaries: [4], chunkValue: (c) => (c % 4) + 1 }),
  }));
  await harness.addMaps(s, [dir]);
  await harness.openPage(s);
  await harness.openMap(page, 'Weed Map');
  await page.locator('#tabs .tab[data-tab="data"]').click();
  await page.locator(`#tab-data tr[data-path="${WEED_LAYER}"]`).getByRole('button', { name: 'Paint…' }).click();
  await page.locator('#tab-data canvas.painter-canvas').waitFor({ timeout: 60000 });
  await page.locator('#busy').waitFor({ state: 'hidden', timeout: 60000 });

  for (const [width, height] of [[1280, 800], [860, 560]]) {
    await t.test(`${width}x${height}: the value list and the legend name the weed's states`, async () => {
      await page.setViewportSize({ width, height });
      const options = await page.getByRole('combobox', { name: 'Value' }).locator('option').allInnerTexts();
      assert.deepEqual(options, ['nothing', ...WEED_STATES]);
      await page.locator('#tab-data .painter-side a', { hasText: /: 4 colours$/i }).waitFor();
      assert.deepEqual((await painterLegend(page)).map((r) => r.label).sort(), [...WEED_STATES].sort());
      await shot(`painter-weed-${width}x${height}`);
    });

    await t.test(`${width}x${height}: the canvas takes the height the pane has left, its tools in view`, async () => {
      await page.getByRole('button', { name: 'Fit' }).click();
      const fit = await page.evaluate(() => {
        const main = document.getElementById('main').getBoundingClientRect();
        const stage = document.querySelector('#tab-data .painter-stage').getBoundingClientRect();
        const hint = document.querySelector('#tab-data .painter-hint').getBoundingClientRect().height;
        return { pane: document.getElementById('main').clientHeight, hint, top: stage.top - main.top, bottom: main.bottom - stage.bottom, side: stage.height };
      });
      assert.ok(fit.top >= 0 && fit.bottom >= 0, `the canvas lies in the pane: ${JSON.stringify(fit)}`);
      // Beside the paddings (about 60 px) and the hint under it, the pane's height is the canvas's.
      if (height === 560) assert.ok(fit.side >= fit.pane - fit.hint - 70, `the canvas is ${fit.side} px of a pane of ${fit.pane} px: ${JSON.stringify(fit)}`);
      for (const name of ['Save', 'Close', 'Fit']) assert.ok(await page.getByRole('button', { name, exact: true }).isVisible(), name);
      assert.ok(await page.getByRole('combobox', { name: 'Value' }).isVisible());
      await shot(`painter-weed-fit-${width}x${height}`);
    });
  }

  await t.test('the page raised no script errors', () => {
    assert.deepEqual(pageErrors, []);
  });
});
