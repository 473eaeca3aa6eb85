'use strict';
// Texts of the page as its users read them, at 1280x800 and 860x560: the Trees and Objects tables
// wrap long node names and paths only at their separators and keep the distance fields in view,
// the Collectibles card says when the rest show on the map in a sentence (and nothing about it for
// an empty list), and an answer that did not come from the program reads as a sentence of the
// program instead of a parse error.
//
// Usage: node pagetexts.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

harness.programArgs(__filename);

// ---- fixtures ----

// Names as real maps write them: long, with separators, and with long words between them.
const TREE = 'treeWillow_stage05_var2.terrainDetail_decoLayer';
const OBJECT = 'mapBorder_terrainDetailHills.northEast_shapes';
const MAP_I3D = `<?xml version="1.0" encoding="utf-8"?>
<i3D name="map">
  <Files/>
  <Scene>
    <TransformGroup name="forest">
      <TransformGroup name="${TREE}" lodDistance="0 80">
        <Shape name="${TREE}_trunkShapes" splitType="3" clipDistance="1800"/>
        <Shape name="${TREE}_lod0Shapes" clipDistance="1800"/>
      </TransformGroup>
    </TransformGroup>
    <TransformGroup name="${OBJECT}"><Shape name="${OBJECT}_terrainDetailMesh" materialIds="1"/></TransformGroup>
  </Scene>
</i3D>
`;

const collectiblesXml = (n) => ['<?xml version="1.0" encoding="utf-8" standalone="no" ?>', '<collectibles>',
  '    <group name="g1" moneyReward="500" />',
  ...Array.from({ length: n }, (_, i) => `    <collectible name="coin${i}" group="g1" moneyReward="10" />`),
  '</collectibles>', ''].join('\n');
const mapXml = '<map width="2048" height="2048">\n    <filename>maps/map.i3d</filename>\n' +
  '    <collectibles filename="maps/collectibles.xml" />\n</map>\n';

// Every line break inside a text of `root`'s cells that falls inside a word: the characters around it.
function midWordBreaks(root) {
  const faults = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const range = document.createRange();
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent;
    let lastTop = null;
    for (let i = 0; i < text.length; i++) {
      range.setStart(node, i);
      range.setEnd(node, i + 1);
      const rect = range.getClientRects()[0];
      if (!rect || rect.width === 0) continue;
      if (lastTop !== null && rect.top > lastTop + 2 && /\w/.test(text[i - 1]) && /\w/.test(text[i])) {
        faults.push(text.slice(Math.max(0, i - 12), i) + '|' + text.slice(i, i + 12));
      }
      lastTop = rect.top;
    }
  }
  return faults;
}

// The distance fields of the table that lie, with their unit, outside the visible part of its
// table box.
function fieldsOutOfView(table) {
  const box = table.closest('.table-box').getBoundingClientRect();
  const outside = (input) => {
    const r = input.parentElement.getBoundingClientRect();
    return r.left < box.left - 0.5 || r.right > box.right + 0.5;
  };
  return [...table.querySelectorAll('input[type=number], input[type=text]')].filter(outside)
    .map((input) => `${input.getAttribute('aria-label')}: ${Math.round(input.parentElement.getBoundingClientRect().right)} of ${Math.round(box.right)}`);
}

const SIZES = [{ width: 1280, height: 800 }, { width: 860, height: 560 }];

// ---- the scenario ----

test('texts of the page', { timeout: 180000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-pagetexts', viewport: SIZES[0] });
  const { root, page, pageErrors, shot } = s;
  const named = harness.makeMap(path.join(root, 'maps', 'FS25_LongNames'), harness.mapFiles('Long Names', {
    'maps/map.i3d': MAP_I3D, 'maps/map.xml': mapXml, 'maps/collectibles.xml': collectiblesXml(8),
  }));
  const empty = harness.makeMap(path.join(root, 'maps', 'FS25_NoCoins'), harness.mapFiles('No Coins', {
    'maps/map.xml': mapXml, 'maps/collectibles.xml': collectiblesXml(0),
  }, 'MapB'));
  await harness.addMaps(s, [named, empty]);
  await harness.openPage(s);
  const toast = page.locator('#toast');

  for (const size of SIZES) {
    const at = `${size.width}x${size.height}`;
    await t.test(`${at}: names in the Trees and Objects tables break only at their separators`, async () => {
      await page.setViewportSize(size);
      await harness.openMap(page, 'Long Names');
      for (const [tab, table, shown] of [['trees', '#treeTable', TREE], ['objects', '#objectTable', OBJECT]]) {
        await page.locator(`#tabs .tab[data-tab=${tab}]`).click();
        const rows = page.locator(`${table} tr`, { hasText: shown });
        await rows.first().waitFor();
        // The row opened shows its nodes and files too.
        if (!(await page.locator(`${table} .detail-row`).count())) await rows.first().locator('button.name').click();
        await page.locator(`${table} .detail-row`).waitFor();
        await page.locator(table).scrollIntoViewIfNeeded();
        await shot(`pagetexts-${tab}-${at}`);
        const faults = await page.locator(table).evaluate(midWordBreaks);
        assert.deepEqual(faults, [], `${tab} at ${at}`);
        assert.deepEqual(await page.locator(table).evaluate(fieldsOutOfView), [], `the distance fields of ${tab} at ${at}`);
      }
    });

    await t.test(`${at}: the nodes drawn too far are told apart in the page's text`, async () => {
      await page.locator('#tabs .tab[data-tab=trees]').click();
      const tags = page.locator('.warn-card td').filter({ has: page.locator('.tag.warn') }).first();
      await tags.waitFor();
      const text = await tags.evaluate((td) => td.textContent);
      assert.match(text, /^\S+: [\d,]+ m( \S+: [\d,]+ m)+$/, text);
    });

    await t.test(`${at}: the Collectibles card says in a sentence when the rest show on the map`, async () => {
      const facts = page.locator('#tab-setup .setup-card').filter({ has: page.locator('h2', { hasText: /^Collectibles$/ }) })
        .locator('p', { hasText: /^\d+ collectibles? in / });
      const cases = [
        ['Long Names', '8 collectibles in 1 group. Once 2 collectibles are found, the rest show on the map (a quarter, as the game does by default).'],
        ['No Coins', '0 collectibles in 1 group.'],
      ];
      for (const [title, text] of cases) {
        await harness.openMap(page, title);
        await page.locator('#tabs .tab[data-tab="setup"]').click();
        await facts.waitFor();
        assert.equal(await facts.innerText(), text, title);
      }
    });
  }

  await t.test('an answer that did not come from the program reads as a sentence of the program', async () => {
    const answers = [
      { status: 200, text: 'The program did not answer this request itself: something between the page and the program answered instead, or the program was restarted. Reload the page and try again.' },
      { status: 502, text: 'The program did not answer this request itself (HTTP 502): something between the page and the program answered instead, or the program was restarted. Reload the page and try again.' },
    ];
    for (const { status, text } of answers) {
      await page.route('**/invoke/map_text_read', (route) => route.fulfill({
        status, contentType: 'text/html', body: '<!DOCTYPE html><html><body><h1>Bad gateway</h1></body></html>' }));
      await page.locator('#editXml').click();
      await toast.filter({ hasText: text }).waitFor();
      assert.equal(await toast.innerText(), text);
      await page.unroute('**/invoke/map_text_read');
      await page.keyboard.press('Escape');
      await page.locator('#xmlEditor').waitFor({ state: 'detached' });
    }
  });

  await t.test('the page raised no script error', () => {
    assert.deepEqual(pageErrors, []);
  });
});
