'use strict';
// The layout of every tab on a real-sized map (tests/e2e/bigmap.js) in headless Chromium against the
// real program, with scroll bars shown as in the desktop window, at the smallest window the app
// allows (860x560) and at 1280x800: the map header's title, tags and buttons never overlap, every
// tab is in view in a tab bar of at most three rows (two at 1280 px), every button, field and list
// of the header, the tab bar, each tab and the XML editor can be reached without a hidden sideways
// scroll (at 860 px a wide table may scroll in its own box with its scroll bar shown; at 1280 px
// nothing needs a sideways scroll), the XML editor shows its file list at both sizes, nothing in a
// tab is wider than its pane, no text reads "null" or "undefined" or a number without its
// thousands separators, a Data layers role is never broken inside its name, at 860x560 the header
// and the tab bar leave the work area the height (at most 165 px together), and at 1280 px the Data
// layers file column has room for its paths. Each tab and the editor are photographed at both sizes
// into the artefacts folder (layout-<width>-<tab>.png).
//
// Usage: node layout.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');
const bigmap = require('./bigmap');

const { artefacts } = harness.programArgs(__filename);

const TITLE = 'Grand Valley';
// At the smallest window a wide table may scroll in its own box, where its scroll bar shows, and the
// tab bar wraps onto a third row; at 1280 px every control is in view as it stands, under two rows
// of tabs.
const SIZES = [{ width: 860, height: 560, scrolls: true, tabRows: 3 }, { width: 1280, height: 800, scrolls: false, tabRows: 2 }];

// The first row of a clip-distance table opened, with the nodes it holds (opening it again on a
// later visit closes it, so it is opened only while closed).
async function openFirstRow(page, table) {
  if (await page.locator(`${table} .detail-row`).count()) return;
  await page.locator(`${table} .link.name`).first().click();
  await page.locator(`${table} .detail-row`).first().waitFor();
}

// What a tab needs before it shows everything: the File audit scans only when asked, the trees and
// objects show their nodes when a row is opened.
const PREPARE = {
  trees: (page) => openFirstRow(page, '#treeTable'),
  objects: (page) => openFirstRow(page, '#objectTable'),
  audit: async (page) => {
    await page.locator('#runAudit').click();
    await page.locator('#auditResults .card').first().waitFor({ timeout: 120000 });
  },
  test: (page) => page.locator('#tab-test #testFixesCard h3').waitFor({ timeout: 120000 }),
};

const settled = (page) => harness.settled(page);

// Shows the tab with everything folded in it unfolded, so that lists built on opening are measured too.
async function showTab(page, key) {
  await page.locator(`#tabs .tab[data-tab="${key}"]`).click();
  await page.locator(`#tab-${key} > *`).first().waitFor({ timeout: 120000 });
  await settled(page);
  if (PREPARE[key]) await PREPARE[key](page);
  await page.locator(`#tab-${key}`).evaluate((view) => {
    for (const d of view.querySelectorAll('details:not([open])')) d.open = true;
  });
  await settled(page);
}

// Everything the checks need, measured in the page: overlapping header parts, the rows of the tab
// bar, what sticks out past the page or the pane (an element inside a box that scrolls or clips on
// its own may be wider than the pane), and text nodes that read "null" or "undefined".
const measure = (page, key) => page.evaluate((key) => {
  const name = (e) => e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') +
    (typeof e.className === 'string' && e.className ? '.' + e.className.trim().split(/\s+/).join('.') : '');
  const shown = (e) => { const r = e.getBoundingClientRect(); return r.width > 0 && r.height > 0; };
  const headParts = [...document.querySelectorAll('#mapTitle > *, #mapPath, .map-head-actions > *')].filter(shown);
  const overlaps = [];
  headParts.forEach((a, i) => headParts.slice(i + 1).forEach((b) => {
    const p = a.getBoundingClientRect();
    const q = b.getBoundingClientRect();
    if (p.left < q.right - 0.5 && q.left < p.right - 0.5 && p.top < q.bottom - 0.5 && q.top < p.bottom - 0.5) {
      overlaps.push(`${name(a)} "${a.textContent.trim()}" / ${name(b)} "${b.textContent.trim()}"`);
    }
  }));
  const tabRows = new Set([...document.querySelectorAll('#tabs .tab')].filter(shown)
    .map((b) => Math.round(b.getBoundingClientRect().top))).size;

  const main = document.getElementById('main');
  const paneRight = main.getBoundingClientRect().left + main.clientWidth;
  const view = document.getElementById('tab-' + key);
  const ownBox = (e) => {
    for (let p = e.parentElement; p && p !== main; p = p.parentElement) {
      if (getComputedStyle(p).overflowX !== 'visible') return true;
    }
    return false;
  };
  const sticking = [...view.querySelectorAll('*')].filter((e) => shown(e) && !ownBox(e) &&
    e.getBoundingClientRect().right > paneRight + 0.5).map(name);

  // A whole number of four digits or more that stands on its own, not inside a name, a path or a
  // version, has lost its thousands separators.
  const stray = [];
  const ungrouped = [];
  const walker = document.createTreeWalker(document.getElementById('content'), NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (n.parentElement.closest('[hidden]') !== null) continue;
    if (/\b(null|undefined)\b/.test(n.data)) stray.push(n.data.trim());
    if (/(?<![\w.\/\\:-])[1-9]\d{3,}(?![\w\\]|\.\w)/.test(n.data)) ungrouped.push(n.data.trim());
  }
  const fileHead = key === 'data' ? document.querySelector('#tab-data table.data-layers th.file') : null;
  return {
    overlaps, tabRows, sticking: [...new Set(sticking)].slice(0, 8), stray, ungrouped: [...new Set(ungrouped)].slice(0, 8),
    page: { scroll: document.scrollingElement.scrollWidth, client: document.scrollingElement.clientWidth },
    pane: { scroll: main.scrollWidth, client: main.clientWidth },
    fileColumn: fileHead ? fileHead.getBoundingClientRect().width : null,
    headerAndTabs: document.querySelector('#tabs').getBoundingClientRect().bottom - document.querySelector('#mapHeader').getBoundingClientRect().top,
  };
}, key);

// Every control shown in `roots` that the user cannot reach without a sideways scroll: a button,
// field or list that lies past the window's edge, or that a box cuts off. With `scrolls`, a box
// inside a tab's view (or the XML editor) that scrolls sideways and shows its scroll bar makes
// what it holds reachable (taken as scrolled into the box's view); the tab bar and the header
// never scroll. A control larger than the box that scrolls it (the editor's text) is that box's
// surface and only has to show in it.
const unreachable = (page, roots, scrolls) => page.evaluate(([roots, scrolls]) => {
  const name = (e) => e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') +
    (typeof e.className === 'string' && e.className ? '.' + e.className.trim().split(/\s+/).join('.') : '') +
    (e.textContent.trim() ? ' "' + e.textContent.trim().slice(0, 30) + '"' : '') +
    (e.getAttribute('aria-label') ? ' [' + e.getAttribute('aria-label') + ']' : '');
  const shown = (e) => {
    const r = e.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== 'hidden';
  };
  // A sideways scroll the user sees: the box scrolls and keeps room for its horizontal bar.
  const visibleScroller = (box, style) => ['auto', 'scroll'].includes(style.overflowX) && box.scrollWidth > box.clientWidth &&
    box.offsetHeight - box.clientHeight - parseFloat(style.borderTopWidth) - parseFloat(style.borderBottomWidth) >= 6;
  const viewport = document.documentElement.clientWidth;
  const faults = [];
  for (const root of roots) {
    const top = document.querySelector(root);
    if (!top || !shown(top)) continue;
    const scrollsAllowed = scrolls && (root.startsWith('#tab-') || root === '#xmlEditor');
    for (const c of top.querySelectorAll('button, input, select, textarea, summary, a[href]')) {
      if (!shown(c) || c.type === 'hidden') continue;
      const r = c.getBoundingClientRect();
      let left = r.left;
      let right = r.right;
      let fault = null;
      let surface = false;
      for (let p = c.parentElement; p && p !== document.body && !fault; p = p.parentElement) {
        const style = getComputedStyle(p);
        if (style.overflowX === 'visible') continue;
        const b = p.getBoundingClientRect();
        const inLeft = b.left + p.clientLeft;
        const inRight = inLeft + p.clientWidth;
        if (left >= inLeft - 0.5 && right <= inRight + 0.5) continue;
        const scrollable = ['auto', 'scroll'].includes(style.overflowX);
        if (scrollable && right - left > p.clientWidth && left < inRight && right > inLeft) { surface = true; break; }
        if (scrollsAllowed && visibleScroller(p, style) && right - left <= p.clientWidth + 0.5) {
          const width = right - left;
          if (left < inLeft) { left = inLeft; right = left + width; }
          if (right > inRight) { right = inRight; left = right - width; }
          continue;
        }
        fault = `${name(c)} is cut off by ${name(p).split(' "')[0]} (${Math.round(r.left)}..${Math.round(r.right)} px, the box shows ` +
          `${Math.round(inLeft)}..${Math.round(inRight)} px${!scrollable ? '' : scrollsAllowed ? ' and scrolls without a visible bar' : ' and has to be scrolled sideways'})`;
      }
      if (!fault && !surface && (left < -0.5 || right > viewport + 0.5)) fault = `${name(c)} lies outside the window (${Math.round(r.left)}..${Math.round(r.right)} px of ${viewport})`;
      if (fault) faults.push(fault);
    }
  }
  return faults;
}, [roots, scrolls]);

// The XML editor opened from the header: its file list (the filter and five files at least) is in
// the window beside or above the text, and every control of it can be reached.
// Lines of text the XML editor shows at 860x560, under the list of the map's files.
const XML_LINES_SMALL = 18;

async function checkXmlEditor(page, size) {
  const win = page.locator('#xmlEditor');
  await page.locator('#editXml').click();
  await win.locator('.xe-file.open').waitFor({ state: 'attached', timeout: 120000 });
  await settled(page);
  try {
    const hidden = await page.evaluate(() => {
      const inWindow = (e) => {
        const r = e && e.getBoundingClientRect();
        return !!r && r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 &&
          r.right <= document.documentElement.clientWidth && r.bottom <= document.documentElement.clientHeight;
      };
      const box = document.querySelector('#xmlEditor');
      return [['the file filter', box.querySelector('.xe-side input')], ['the first file', box.querySelector('.xe-file')],
        ['the text', box.querySelector('.xe-edit')]].filter(([, e]) => !inWindow(e)).map(([what]) => what + ' is not in the window');
    });
    // A map of hundreds of files: the list shows five of them at least, whole.
    const rows = await page.evaluate(() => {
      const list = document.querySelector('#xmlEditor .xe-files').getBoundingClientRect();
      return [...document.querySelectorAll('#xmlEditor .xe-file')].filter((f) => {
        const r = f.getBoundingClientRect();
        return r.height > 0 && r.top >= list.top - 0.5 && r.bottom <= list.bottom + 0.5;
      }).length;
    });
    if (rows < 5) hidden.push(`the file list shows ${rows} files`);
    assert.deepEqual([...hidden, ...(await unreachable(page, ['#xmlEditor'], size.scrolls))], []);
    // The text gets the room the file list does not need: in a short window a file takes a line.
    const lines = await page.evaluate(() => Math.floor(document.querySelector('#xmlEditor .xe-scroll').clientHeight / 19));
    assert.ok(lines >= (size.width === 860 ? XML_LINES_SMALL : 30), `the editor shows ${lines} lines of text`);
  } finally {
    await page.screenshot({ path: path.join(artefacts, `layout-${size.width}-xmleditor.png`) }).catch(() => {});
    await win.getByRole('button', { name: 'Close', exact: true }).click();
    await win.waitFor({ state: 'detached' });
  }
}

test('every tab fits the window at 860x560 and 1280x800', { timeout: 290000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-layout', viewport: SIZES[0], scrollBars: true });
  const { page, pageErrors } = s;
  const mapDir = harness.makeMap(path.join(s.root, 'maps', 'FS25_GrandValley'), bigmap.bigMapFiles({ title: TITLE, mapId: 'GrandValley' }));
  await harness.addMaps(s, [mapDir]);
  await harness.openPage(s);
  await page.locator('.map-item', { hasText: TITLE }).click();
  // Attached, not visible: a header that squeezes its title to nothing is what this test is about.
  await page.locator('#mapTitle', { hasText: TITLE }).waitFor({ state: 'attached', timeout: 120000 });
  await settled(page);
  const keys = await page.locator('#tabs .tab').evaluateAll((buttons) => buttons.map((b) => b.dataset.tab));

  for (const size of SIZES) {
    await page.setViewportSize({ width: size.width, height: size.height });
    for (const key of keys) {
      await t.test(`${key} at ${size.width}x${size.height}`, async () => {
        try {
          await showTab(page, key);
        } finally {
          await page.screenshot({ path: path.join(artefacts, `layout-${size.width}-${key}.png`) }).catch(() => {});
        }
        const m = await measure(page, key);
        // A role is one name: its cell is never so narrow that the name breaks inside.
        const brokenRoles = key !== 'data' ? [] : await page.locator('#tab-data td.role').evaluateAll((cells) =>
          cells.filter((c) => {
            const range = document.createRange();
            range.selectNodeContents(c);
            return !/\s/.test(c.textContent.trim()) && range.getClientRects().length > 1;
          }).map((c) => c.textContent));
        const reach = await unreachable(page, ['#mapHeader', '#tabs', '#tab-' + key], size.scrolls);
        // The tables of items fit their pane whole, at either size: no column behind a sideways scroll.
        const scrolledTables = key !== 'content' ? [] : await page.evaluate(() => {
          for (const d of document.querySelectorAll('#tab-content details')) d.open = true;
          return [...document.querySelectorAll('#tab-content .table-box')].filter((b) => b.scrollWidth > b.clientWidth + 1)
            .map((b) => `${b.scrollWidth} px in ${b.clientWidth}`);
        });
        // Every fault of the tab at once, so that one run shows them all.
        const faults = [
          ...m.overlaps.map((o) => 'header parts overlap: ' + o),
          m.tabRows > size.tabRows ? `the tab bar takes ${m.tabRows} rows` : null,
          m.page.scroll > m.page.client ? `the page scrolls sideways: ${m.page.scroll} > ${m.page.client}` : null,
          m.pane.scroll > m.pane.client ? `the pane scrolls sideways: ${m.pane.scroll} > ${m.pane.client}` : null,
          ...m.sticking.map((e) => 'wider than the pane: ' + e),
          ...reach,
          ...m.stray.map((text) => 'text reads null or undefined: ' + JSON.stringify(text)),
          ...m.ungrouped.map((text) => 'number without thousands separators: ' + JSON.stringify(text)),
          ...brokenRoles.map((text) => 'a role broken inside its name: ' + JSON.stringify(text)),
          ...scrolledTables.map((text) => 'a table of items scrolls sideways: ' + text),
          key === 'data' && size.width === 1280 && !(m.fileColumn >= 200) ? `the File column is ${m.fileColumn} px wide` : null,
          size.width === 860 && m.headerAndTabs > 165 ? `the header and the tab bar take ${m.headerAndTabs} px of the ${size.height}` : null,
        ].filter(Boolean);
        assert.deepEqual(faults, []);
      });
    }
    await t.test(`the XML editor at ${size.width}x${size.height}`, () => checkXmlEditor(page, size));
  }

  await t.test('the page raised no script error', () => {
    assert.deepEqual(pageErrors, []);
  });
});
