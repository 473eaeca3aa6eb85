'use strict';
// Copies of one map told apart: in the list of maps every entry whose title another entry carries
// too shows where it is, its folder and name in view; an entry with a title of its own shows none.
// The header cuts a long path in the middle, so that its start and the folder and name at its end
// stay in view, and shows the whole path on hover. At both window sizes.
//
// Usage: node map_paths.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

harness.programArgs(__filename);

const TITLE = 'Copied Valley';
const DEEP = path.join('a rather long folder name of a backup drive', 'older copies kept for a while', 'and one more level');

for (const viewport of [{ width: 860, height: 560 }, { width: 1280, height: 800 }]) {
  test(`two copies of one map are told apart at ${viewport.width}x${viewport.height}`, { timeout: 120000 }, async (t) => {
    const s = await harness.session(t, { name: 'e2e-paths', viewport });
    const { page } = s;
    const copies = ['copy-one', 'copy-two'].map((folder) =>
      harness.makeMap(path.join(s.root, DEEP, folder, 'FS25_CopiedValley'), harness.mapFiles(TITLE)));
    const single = harness.makeMap(path.join(s.root, 'single', 'FS25_Other'), harness.mapFiles('Other Farm'));
    await harness.addMaps(s, [...copies, single]);
    await harness.openPage(s);

    const rows = page.locator('.map-item', { hasText: TITLE });
    assert.equal(await rows.count(), 2);
    for (const [i, folder] of ['copy-one', 'copy-two'].entries()) {
      const where = rows.nth(i).locator('.map-where');
      // The row's own folder and name are in view, and the whole path is the text and the tooltip.
      const tail = where.locator('.cut-tail');
      assert.equal(await tail.textContent(), path.sep + folder + path.sep + 'FS25_CopiedValley');
      const [tailBox, rowBox] = [await tail.boundingBox(), await rows.nth(i).boundingBox()];
      assert.ok(tailBox.x >= rowBox.x && tailBox.x + tailBox.width <= rowBox.x + rowBox.width + 0.5,
        JSON.stringify({ tailBox, rowBox }));
      assert.ok(await tail.evaluate((e) => e.scrollWidth <= e.clientWidth), 'the folder and name are not cut');
      assert.equal(await where.locator('.cut-path').getAttribute('title'), copies[i]);
    }
    assert.equal(await page.locator('.map-item', { hasText: 'Other Farm' }).locator('.map-where').count(), 0);

    await rows.first().click();
    await page.locator('#mapTitle', { hasText: TITLE }).waitFor();
    const header = page.locator('#mapPath .cut-path');
    assert.equal(await header.getAttribute('title'), copies[0]);
    assert.equal(await header.textContent(), copies[0]);
    const cut = await page.locator('#mapPath').evaluate((box) => {
      const head = box.querySelector('.cut-head');
      const tail = box.querySelector('.cut-tail');
      const pane = box.getBoundingClientRect();
      const end = tail.getBoundingClientRect();
      return { headCut: head.scrollWidth > head.clientWidth + 1, tailWhole: tail.scrollWidth <= tail.clientWidth,
        tailInside: end.right <= pane.right + 0.5 };
    });
    // The start gives way; the end of the path stays whole and in the header.
    if (viewport.width === 860) assert.ok(cut.headCut, 'a long path is cut at 860 px');
    assert.ok(cut.tailWhole && cut.tailInside, JSON.stringify(cut));
    // Where a start is cut, its ellipsis follows the last letter it keeps and the tail follows the
    // ellipsis, with no blank between: in the side bar and in the header.
    await page.waitForFunction(() => document.querySelectorAll('.cut-head').length >= 3);
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const gaps = await page.locator('.cut-path').evaluateAll((paths) => paths.map((p) => {
      const head = p.querySelector('.cut-head');
      const text = head.firstChild;
      if (!text || head.scrollWidth <= head.clientWidth + 0.5) return null;
      const probe = document.createElement('span');
      probe.style.cssText = 'position:absolute;visibility:hidden;white-space:pre;font:' + getComputedStyle(head).font;
      probe.textContent = '\u2026';
      document.body.append(probe);
      const ellipsis = probe.getBoundingClientRect().width;
      probe.remove();
      const box = head.getBoundingClientRect();
      const range = document.createRange();
      let kept = box.left;
      for (let i = 0; i < text.length; i++) {
        range.setStart(text, i);
        range.setEnd(text, i + 1);
        const right = range.getBoundingClientRect().right;
        if (right > box.right - ellipsis + 0.01) break;
        kept = right;
      }
      return Math.round((box.right - ellipsis - kept) * 10) / 10;
    }).filter((gap) => gap !== null));
    assert.ok(gaps.length > 0, 'some start is cut');
    assert.ok(gaps.every((gap) => gap <= 1), `blank after an ellipsis: ${gaps.join(', ')} px`);
    assert.deepEqual(s.pageErrors, []);
    await s.shot(`map-paths-${viewport.width}`);
  });
}

// A last folder name longer than the row: that folder gives way too, and the map's own name stays
// whole and in view in the side bar and the header.
for (const viewport of [{ width: 860, height: 560 }, { width: 1280, height: 800 }]) {
  test(`the map's name stays in view after a long folder name at ${viewport.width}x${viewport.height}`, { timeout: 120000 }, async (t) => {
    const s = await harness.session(t, { name: 'e2e-paths-long', viewport });
    const { page } = s;
    const folder = 'Farming_Simulator_Map_Projects_Work_In_Progress_' + 'Backup_Copies_'.repeat(5) + 'End';
    // Two copies, so that the side bar shows where each is.
    const copies = ['A', 'B'].map((end) => harness.makeMap(path.join(s.root, folder + end, 'FS25_LongParent.zip'), harness.mapFiles('Long Parent')));
    await harness.addMaps(s, copies);
    await harness.openPage(s);
    await page.locator('.map-item', { hasText: 'Long Parent' }).first().click();
    await page.locator('#mapTitle', { hasText: 'Long Parent' }).waitFor();
    const inView = (box, row) => box.evaluate((where, rowSel) => {
      const name = where.querySelector('.cut-name');
      const pane = where.closest(rowSel).getBoundingClientRect();
      const end = name.getBoundingClientRect();
      return { text: name.textContent, whole: name.scrollWidth <= name.clientWidth + 0.5, inside: end.left >= pane.left && end.right <= pane.right + 0.5 };
    }, row);
    for (const [where, row] of [[page.locator('.map-item .map-where').first(), '.map-item'], [page.locator('#mapPath'), '#mapPath']]) {
      const seen = await inView(where, row);
      assert.deepEqual(seen, { text: path.sep + 'FS25_LongParent.zip', whole: true, inside: true }, row);
    }
    assert.deepEqual(s.pageErrors, []);
    await s.shot(`map-paths-long-${viewport.width}`);
  });
}

// Paths as Windows compares them, where the page runs for the Windows program: every letter's
// case is folded by the system's table; elsewhere names are as they are spelt.
test('the page compares paths with the platform rule for letter case', { timeout: 60000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-paths-case' });
  await harness.openPage(s);
  const cases = [
    ['C:/Maps/Ωmega', 'c:\\maps\\ωMEGA\\', true, false],
    ['/m/Öl', '/m/öl', true, false],
    ['/m/Straße', '/m/STRASSE', false, false],
    ['/m/Карта', '/m/кАРта', true, false],
    ['/m/a', '/m/a/', true, true],
  ];
  const seen = await s.page.evaluate(async (rows) => {
    const paths = await import('/core/paths.js');
    const out = [];
    for (const platform of ['windows', 'linux']) {
      paths.followPlatform(platform);
      out.push(rows.map(([a, b]) => paths.samePath(a, b) && paths.samePath(b, a)));
    }
    return out;
  }, cases);
  assert.deepEqual(seen, [cases.map((c) => c[2]), cases.map((c) => c[3])]);
});
