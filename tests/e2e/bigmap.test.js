'use strict';
// A pass over the newer tabs on a real-sized map in headless Chromium against the real program:
// a map folder with 4096 px layers (one of 8192 px) and a few hundred files, and a zipped map made
// the same way with other numbers. Every tab (Map setup, Trees, Objects, PF Manager, Row crop,
// Farms & placeables, the TestRunner fix plan and the XML editor window) is opened on the big map
// and photographed (full page, into the artefacts folder) with no error toast and no console error;
// a value typed but not saved on a tab does not follow the user to the other map; and a change of
// the Trees tab is undone from the Backups tab, the files back byte for byte. It also looks for
// values written into a tab as text ("null", "[object ...]"), a Farms list wider than its pane, and
// an XML editor that changes a file's encoding.
//
// How long each tab takes to show the big map is printed, not asserted.
//
// Usage: node bigmap.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');
const bigmap = require('./bigmap');

const { artefacts } = harness.programArgs(__filename);

const FOLDER_MAP = 'Grand Valley';
const ZIP_MAP = 'Harbour Plains';

// Two files the fix plan has something to say about, beside the big map's own.
// A file in the encoding GIANTS Editor writes, with a letter outside ASCII, for the XML editor.
const EXTRA = { 'extra/latin.xml': Buffer.from('<?xml version="1.0" encoding="iso-8859-1"?>\n<a name="for\xEAt"/>\n', 'latin1'),
  'extra/late.xml': '\n\n<?xml version="1.0"?><a/>', 'extra/reopen.xml': '<?xml version="1.0"?>\n<map>\n  <a x="1"/>\n    <b/>\n  </a>\n</map>\n' };

// How each tab says it has shown the map.
const TABS = [
  { key: 'setup', ready: '#setupView .setup-card' },
  { key: 'trees', ready: '#tab-trees #treeTable' },
  { key: 'objects', ready: '#tab-objects #objectTable' },
  { key: 'pf', ready: '#tab-pf h2' },
  { key: 'rowcrop', ready: '#tab-rowcrop #rcState' },
  { key: 'farms', ready: '#tab-farms .fm-section' },
  // The fix plan fills its card in after the tab is drawn: the photograph waits for it.
  { key: 'test', ready: '#tab-test #testFixesCard #fixLogs' },
];

// ---- helpers ----

// Text nodes of a view that read like a value the page forgot to leave out.
const strayTexts = (page, selector) => page.locator(selector).evaluate((root) => {
  const found = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (/^\s*(null|undefined|NaN)\s*$|\[object \w+\]|^\s*,{2,}/.test(n.data)) found.push(n.data.trim());
  }
  return found;
});

// Every file below `dir` with the hash of its bytes.
function snapshot(dir) {
  const out = {};
  const walk = (d) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else out[path.relative(dir, p)] = crypto.createHash('sha1').update(fs.readFileSync(p)).digest('hex');
    }
  };
  walk(dir);
  return out;
}

// Error toasts are caught as they come up (they go away by themselves), from the page's start.
function watchErrorToasts(page) {
  return page.addInitScript(() => {
    window.__errorToasts = [];
    const watch = () => {
      const t = document.getElementById('toast');
      if (!t) { setTimeout(watch, 50); return; }
      new MutationObserver(() => {
        if (!t.hidden && t.classList.contains('error')) {
          const text = t.textContent;
          if (window.__errorToasts[window.__errorToasts.length - 1] !== text) window.__errorToasts.push(text);
        }
      }).observe(t, { attributes: true, childList: true, characterData: true, subtree: true });
    };
    document.addEventListener('DOMContentLoaded', watch);
  });
}

const takeErrorToasts = (page) => page.evaluate(() => window.__errorToasts.splice(0));

const settled = (page) => harness.settled(page);

// The page made as tall as its longest scrolled panel and photographed in slices of one window
// height (name-1.png, name-2.png...), then put back.
async function fullShot(page, name) {
  const size = page.viewportSize();
  const hidden = await page.evaluate(() => Math.max(0, ...[...document.querySelectorAll('*')]
    .filter((e) => /(auto|scroll)/.test(getComputedStyle(e).overflowY)).map((e) => e.scrollHeight - e.clientHeight)));
  const height = Math.min(size.height + hidden, 9000);
  await page.setViewportSize({ width: size.width, height });
  await harness.nextFrames(page);  // laid out at the new height
  for (let y = 0, n = 1; y < height; y += size.height, n++) {
    const clip = { x: 0, y, width: size.width, height: Math.min(size.height, height - y) };
    await page.screenshot({ path: path.join(artefacts, `${name}-${n}.png`), clip });
  }
  await page.setViewportSize(size);
}

async function openTab(page, key, ready) {
  const t0 = Date.now();
  await page.locator(`#tabs .tab[data-tab="${key}"]`).click();
  await page.locator(ready).first().waitFor({ timeout: 60000 });
  await settled(page);
  return Date.now() - t0;
}

// Opens a map from the sidebar; the title of one map is never part of the other's.
async function switchMap(page, title) {
  await page.locator('.map-item', { hasText: title }).click();
  await page.locator('#mapTitle', { hasText: title }).waitFor({ timeout: 120000 });
  await settled(page);
}

// The medium seed rate of WHEAT on the PF Manager tab, its fold opened (it may be open already).
async function wheatMedium(page) {
  const fold = page.locator('#tab-pf .pf-seeds details', { has: page.locator('summary', { hasText: 'WHEAT' }) });
  if (!(await fold.evaluate((d) => d.open))) await fold.locator('summary').click();
  return fold.getByRole('spinbutton', { name: 'Seeds per m², second value' });
}

// ---- the scenario ----

test('the newer tabs on a real-sized map', { timeout: 290000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-bigmap', viewport: { width: 1400, height: 900 } });
  const { root, page, pageErrors } = s;
  const consoleErrors = [];
  page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(`${m.text()} (${m.location().url})`); });
  await watchErrorToasts(page);

  const made = Date.now();
  const folderDir = path.join(root, 'maps', 'FS25_GrandValley');
  harness.makeMap(folderDir, { ...bigmap.bigMapFiles({ title: FOLDER_MAP, mapId: 'GrandValley' }), ...EXTRA });
  const zipFile = path.join(root, 'maps', 'FS25_HarbourPlains.zip');
  harness.makeMap(zipFile, bigmap.bigMapFiles({ title: ZIP_MAP, mapId: 'HarbourPlains', variant: 1 }));
  console.log(`big maps made in ${Date.now() - made} ms: ${Object.keys(snapshot(folderDir)).length} files, ` +
    `zip ${(fs.statSync(zipFile).size / 1048576).toFixed(1)} MB`);
  const before = snapshot(folderDir);

  await harness.addMaps(s, [folderDir, zipFile]);
  await harness.openPage(s);
  await switchMap(page, FOLDER_MAP);

  const strayByTab = {};
  for (const { key, ready } of TABS) {
    await t.test(`the ${key} tab shows the big map without an error`, async () => {
      try {
        const ms = await openTab(page, key, ready);
        console.log(`tab ${key}: shown in ${ms} ms`);
      } finally {
        await fullShot(page, `bigmap-${key}`);
      }
      assert.deepEqual(await takeErrorToasts(page), [], `error toast on the ${key} tab`);
      const stray = await strayTexts(page, `#tab-${key}`);
      if (stray.length) strayByTab[key] = stray;
    });
  }

  await t.test('no tab shows a stray null, undefined, NaN or [object ...]', () => {
    assert.deepEqual(strayByTab, {}, 'stray texts by tab');
  });

  await t.test('the XML editor opens the big i3d', async () => {
    await page.locator('#editXml').click();
    const win = page.locator('#xmlEditor');
    await win.waitFor();
    await win.locator('.xe-file', { hasText: 'map.i3d' }).first().click();
    await win.locator('.xe-path', { hasText: 'maps/map.i3d' }).waitFor({ timeout: 60000 });
    await win.locator('.xe-colour .x-tag').first().waitFor();
    await fullShot(page, 'bigmap-xmleditor');
    await win.getByRole('button', { name: 'Close', exact: true }).click();
    await win.waitFor({ state: 'detached' });
    await settled(page);
    assert.deepEqual(await takeErrorToasts(page), []);
  });

  await t.test('a value typed on a tab does not follow to the other map', async () => {
    // Trees: a whole-tree distance typed, not applied.
    await openTab(page, 'trees', '#tab-trees #treeTable');
    const oak = page.locator('#tab-trees').getByLabel('Whole tree of oak');
    await oak.fill('700');
    await page.locator('#treeApplyBar span', { hasText: '1 new value' }).waitFor();
    const folderTotal = await page.locator('#tab-trees p.muted.small').last().innerText();
    await switchMap(page, ZIP_MAP);
    await page.locator('#tab-trees #treeTable').waitFor({ timeout: 120000 });
    await settled(page);
    await fullShot(page, 'bigmap-switch-trees');
    assert.equal(await page.locator('#tab-trees').getByLabel('Whole tree of oak').inputValue(), '');
    assert.doesNotMatch(await page.locator('#treeApplyBar').innerText(), /new value/);
    assert.notEqual(await page.locator('#tab-trees p.muted.small').last().innerText(), folderTotal, 'the other map\'s trees are counted');

    // PF Manager: a seed rate changed, not saved.
    await switchMap(page, FOLDER_MAP);
    await openTab(page, 'pf', '#tab-pf h2');
    const medium = await wheatMedium(page);
    assert.equal(await medium.inputValue(), '300');
    await medium.fill('999');
    await page.locator('#pfBar').waitFor();
    await switchMap(page, ZIP_MAP);
    await page.locator('#tab-pf h2').first().waitFor();
    await fullShot(page, 'bigmap-switch-pf');
    assert.equal(await page.locator('#pfBar').isHidden(), true, 'no save bar for an edit of the other map');
    assert.equal(await (await wheatMedium(page)).inputValue(), '301');

    // Farms: an entry ticked, not moved.
    await switchMap(page, FOLDER_MAP);
    await openTab(page, 'farms', '#tab-farms .fm-section');
    await page.locator('#tab-farms .fm-row').first().locator('input[type=checkbox]').check();
    await page.locator('#tab-farms .fm-tickbar').getByText('1 selected').waitFor();
    await switchMap(page, ZIP_MAP);
    await page.locator('#tab-farms .fm-section').first().waitFor();
    await fullShot(page, 'bigmap-switch-farms');
    assert.equal(await page.locator('#tab-farms .fm-tickbar').count(), 0);
    assert.deepEqual(await takeErrorToasts(page), []);
  });

  await t.test('a tree distance applied on the big map is undone from Backups', async () => {
    await switchMap(page, FOLDER_MAP);
    await openTab(page, 'trees', '#tab-trees #treeTable');
    await page.locator('#tab-trees').getByLabel('Whole tree of oak').fill('700');
    await page.locator('#treeApplyBar').getByRole('button', { name: 'Apply' }).click();
    await page.locator('#toast', { hasText: /Clip distance set on .* The Backups tab can undo it\./ }).waitFor({ timeout: 120000 });
    await settled(page);
    assert.notDeepEqual(snapshot(folderDir), before, 'the change reached the files');
    await openTab(page, 'backups', '.backup-row');
    await fullShot(page, 'bigmap-backups');
    await page.locator('.backup-row').first().getByRole('button', { name: 'Revert' }).click();
    await page.locator('.overlay.confirm .dialog').getByRole('button', { name: 'Revert' }).click();
    await page.locator('#toast', { hasText: 'Reverted:' }).waitFor({ timeout: 120000 });
    await settled(page);
    assert.deepEqual(snapshot(folderDir), before, 'every file is back as it was');
    await openTab(page, 'trees', '#tab-trees #treeTable');
    await fullShot(page, 'bigmap-reverted-trees');
    assert.deepEqual(await takeErrorToasts(page), []);
  });

  await t.test('the Farms list shows its entries without scrolling sideways', async () => {
    await openTab(page, 'farms', '#tab-farms .fm-section');
    const cut = await page.locator('#tab-farms').evaluate((view) => {
      const list = view.querySelector('#fm-list').getBoundingClientRect();
      return [...view.querySelectorAll('#fm-list .fm-row')].filter((row) => row.getBoundingClientRect().right > list.right + 1).length;
    });
    assert.equal(cut, 0, 'rows wider than the list');
  });

  await t.test('the XML editor keeps a file in the encoding it declares', async () => {
    const win = page.locator('#xmlEditor');
    await page.locator('#editXml').click();
    await win.waitFor();
    await win.locator('.xe-file', { hasText: 'latin.xml' }).click();
    await win.locator('.xe-path', { hasText: 'extra/latin.xml' }).waitFor();
    await win.getByText(/ISO-8859-1/).first().waitFor();
    assert.deepEqual(await takeErrorToasts(page), []);

    await win.locator('.xe-file', { hasText: 'map.i3d' }).first().click();
    await win.locator('.xe-path', { hasText: 'maps/map.i3d' }).waitFor();
    const text = win.locator('textarea.xe-text');
    await text.press('Control+Home');
    await text.press('ArrowDown');
    await text.press('End');
    await page.keyboard.type('<!-- Forêt -->');
    await page.keyboard.press('Control+s');
    await page.locator('#toast', { hasText: 'Saved maps/map.i3d.' }).waitFor();
    await fullShot(page, 'bigmap-xmleditor-saved');
    const bytes = fs.readFileSync(path.join(folderDir, 'maps', 'map.i3d'));
    assert.ok(bytes.includes(Buffer.from('For\xEAt', 'latin1')), 'the letter is written in the encoding the i3d declares');
    await win.getByRole('button', { name: 'Close', exact: true }).click();
    await win.waitFor({ state: 'detached' });
    await settled(page);
  });

  await t.test('the page raised no script or console error', () => {
    assert.deepEqual(pageErrors, []);
    assert.deepEqual(consoleErrors, []);
  });
});

