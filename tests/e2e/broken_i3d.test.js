'use strict';
// A map whose map i3d is missing or cannot be read still opens: the header names the i3d as the
// user knows it (inside the zip or map folder) and keeps saying so, and the tools that mend the map
// without the i3d (the XML editor, the file audit, Required mods, the TestRunner, Backups, the Overview as far
// as it reads, Farms & placeables and Map setup) are there while the tabs whose commands read the scene
// are closed.
//
// Usage: node broken_i3d.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

harness.programArgs(__filename);

// Which tabs open without the map i3d: those whose commands answer without the scene. The others
// read the scene itself (foliage and data layers, crops, trees, objects, the soil layer, row crops).
const OPEN_TABS = ['overview', 'farms', 'setup', 'mods', 'audit', 'test', 'backups', 'help'];
const CLOSED_TABS = ['layers', 'crops', 'rowcrop', 'pf', 'content', 'data', 'trees', 'objects'];

const CASES = [
  { title: 'Gone Folder', where: 'FS25_GoneFolder', drop: true, text: /^Map i3d not found: maps\/map\.i3d in FS25_GoneFolder\b/ },
  { title: 'Gone Zip', where: 'FS25_GoneZip.zip', drop: true, text: /^Map i3d not found: maps\/map\.i3d in FS25_GoneZip\.zip\b/ },
  { title: 'Broken Folder', where: 'FS25_BrokenFolder', text: /^Map i3d cannot be read: maps\/map\.i3d in FS25_BrokenFolder: .*line 3/ },
  { title: 'Broken Zip', where: 'FS25_BrokenZip.zip', text: /^Map i3d cannot be read: maps\/map\.i3d in FS25_BrokenZip\.zip: .*line 3/ },
];

// An i3d cut off in the middle of an element, as a failed save leaves it.
const BROKEN_I3D = '<i3D name="map">\n  <Files/>\n  <Scene><TransformGroup name="a"\n';

// A descriptor that declares another mod, so that the map requires one.
const declaringOther = (title) => harness.modDesc({ title })
  .replace('    <maps>', '    <dependencies><dependency>FS25_Other</dependency></dependencies>\n    <maps>');

// Files the map i3d would name: without it nothing tells whether they are used.
const SCENE_FILES = { 'maps/textures/rock.dds': 'DDS rock', 'maps/data/terrain_weight01.png': 'weight' };

// A collectibles list map.xml names: it is read without the i3d, which only gives the positions.
const COLLECTIBLES = {
  'maps/map.xml': '<map>\n    <filename>maps/map.i3d</filename>\n    <collectibles filename="maps/config/collectibles.xml"/>\n</map>\n',
  'maps/config/collectibles.xml': '<collectibles>\n    <group name="g1"/>\n    <collectible name="ball07" group="g1"/>\n</collectibles>\n',
};

function brokenMap(c) {
  const own = { ...SCENE_FILES, ...COLLECTIBLES, 'modDesc.xml': declaringOther(c.title) };
  const files = harness.mapFiles(c.title, c.drop ? own : { ...own, 'maps/map.i3d': BROKEN_I3D });
  if (c.drop) delete files['maps/map.i3d'];
  return files;
}

test('maps whose i3d is missing or unreadable', { timeout: 240000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-i3d', viewport: { width: 1280, height: 800 } });
  const { page, pageErrors, shot } = s;
  const paths = CASES.map((c) => harness.makeMap(path.join(s.root, 'maps', c.where), brokenMap(c)));
  await harness.addMaps(s, paths);
  // The page's clock, moved on past the toasts' time rather than waited for.
  await page.clock.install();
  await harness.openPage(s);
  const problem = page.locator('#mapProblem');

  for (const c of CASES) {
    await t.test(c.title + ': the message names the user\'s path and stays', async () => {
      await harness.openMap(page, c.title);
      await problem.waitFor({ state: 'visible' });
      const text = await problem.innerText();
      assert.match(text, c.text);
      assert.ok(!text.includes(s.dataDir), 'the working copy is not named: ' + text);
      assert.ok(await page.locator('#welcome').isHidden());
      assert.ok(await page.locator('.map-item.active', { hasText: c.title }).isVisible());
      // The tabs that need the i3d are closed; the others open.
      assert.ok(await page.locator('#tabs .tab[data-tab="layers"]').isDisabled());
      assert.ok(await page.locator('#tabs .tab[data-tab="backups"]').isEnabled());
      // A closed tab looks closed beside an open one: faded and struck through.
      const look = (key) => page.locator(`#tabs .tab[data-tab="${key}"]`).evaluate((b) => {
        const style = getComputedStyle(b);
        return { opacity: Number(style.opacity), line: style.textDecorationLine };
      });
      const closed = await look('layers');
      const opened = await look('backups');
      assert.ok(closed.opacity <= 0.5 && opened.opacity === 1, JSON.stringify({ closed, opened }));
      assert.equal(closed.line, 'line-through');
      assert.equal(opened.line, 'none');
      await page.locator('#tabs .tab[data-tab="overview"]').click();
      const overview = page.locator('#tab-overview');
      await overview.locator('.ov-card[data-group="Mod"]', { hasText: c.title }).waitFor();
      await page.locator('#tabs .tab[data-tab="backups"]').click();
      await page.locator('#tab-backups').waitFor({ state: 'visible' });
      await page.clock.fastForward(11000);  // longer than any toast stays
      await harness.nextFrames(page);
      assert.match(await problem.innerText(), c.text);
      await shot('broken-i3d-' + c.where.replace(/\W/g, '_'));
    });

    await t.test(c.title + ': the file audit and the XML editor open', async () => {
      await page.locator('#tabs .tab[data-tab="audit"]').click();
      await page.locator('#runAudit').click();
      await page.locator('#auditResults .card').first().waitFor();
      // The audit says first that it could not follow the map i3d, and offers none of what it names.
      const unfollowed = page.locator('#auditResults .au-unfollowed');
      await unfollowed.waitFor();
      assert.ok(await unfollowed.evaluate((card) => card === card.parentElement.firstElementChild), 'the warning comes first');
      assert.match(await unfollowed.innerText(), /maps\/map\.i3d: /);
      assert.match(await page.locator('#auditSummary').innerText(), /which are in use cannot be told/);
      const unused = page.locator('#auditResults .au-unused');
      for (const file of Object.keys(SCENE_FILES)) {
        const row = unused.locator('tr', { hasText: file });
        assert.match(await row.locator('.tag.warn').innerText(), /maps\/map\.i3d could not be read/);
      }
      await unused.getByRole('button', { name: 'Select all without warnings' }).click();
      assert.equal(await unused.locator('input[type=checkbox]:checked').count(), 0);
      assert.ok(await unused.getByRole('button', { name: 'Remove selected' }).isDisabled());
      await shot('broken-i3d-audit-' + c.where.replace(/\W/g, '_'));
      await page.locator('#editXml').click();
      const win = page.locator('#xmlEditor');
      await win.locator('.xe-path', { hasText: 'modDesc.xml' }).waitFor();
      const names = await win.locator('.xe-file .xe-fname').allTextContents();
      assert.ok(names.includes('map.xml'), names.join(', '));
      if (!c.drop) {
        await win.locator('.xe-file', { hasText: 'map.i3d' }).click();
        await win.locator('.xe-path', { hasText: 'maps/map.i3d' }).waitFor();
      }
      await win.getByRole('button', { name: 'Close' }).click();
      await win.waitFor({ state: 'detached' });
    });

    await t.test(c.title + ': the tabs whose commands work without the i3d open, the others stay closed', async () => {
      const errors = pageErrors.length;
      await page.locator('#tabs .tab[data-tab="farms"]').click();
      await page.locator('#tab-farms > *').first().waitFor({ state: 'visible' });
      await page.locator('#tabs .tab[data-tab="setup"]').click();
      await page.locator('#tab-setup .card').first().waitFor({ state: 'visible' });
      // The collectibles list opens; what only the scene could say is told as not known.
      const collectibles = page.locator('#tab-setup .setup-card').filter({ has: page.locator('h2', { hasText: /^Collectibles$/ }) });
      await collectibles.getByRole('button', { name: 'Edit the list…' }).click();
      const editor = page.getByRole('dialog', { name: 'Edit the collectibles' });
      await editor.waitFor();
      assert.ok((await editor.innerText()).includes('not known: the map i3d cannot be used'));
      await editor.getByRole('button', { name: 'Cancel' }).click();
      await editor.waitFor({ state: 'detached' });
      assert.ok(!(await page.locator('#toast.error').isVisible()), 'no error toast: ' + (await page.locator('#toast').innerText()));
      assert.equal(pageErrors.length, errors);
      // Every tab is open or closed by what its commands need, and the note under the path names the open ones.
      const tabState = await page.locator('#tabs .tab').evaluateAll((bs) => Object.fromEntries(bs.map((b) => [b.dataset.tab, !b.disabled])));
      assert.deepEqual(tabState, Object.fromEntries([...OPEN_TABS.map((k) => [k, true]), ...CLOSED_TABS.map((k) => [k, false])]));
      assert.equal(await page.locator('#tabs .tab[data-tab="trees"]').getAttribute('title'), 'This tab needs the map i3d, which cannot be used now.');
      assert.match(await problem.innerText(),
        /Edit XML…, Farms & placeables, Map setup, Required mods, File audit, TestRunner and Backups still work; the other tabs need the map i3d\./);
      await shot('broken-i3d-farms-setup-' + c.where.replace(/\W/g, '_'));
    });

    await t.test(c.title + ': the required mods open from the Overview, and the TestRunner tab opens', async () => {
      await page.locator('#tabs .tab[data-tab="overview"]').click();
      await page.locator('#tab-overview').getByRole('button', { name: 'Review required mods' }).click();
      const view = page.locator('#tab-mods');
      await view.getByText('Required mods (1)').waitFor();
      assert.deepEqual(await view.locator('tbody tr td.mono').allInnerTexts(), ['FS25_Other']);
      assert.ok(await page.locator('#tabs .tab[data-tab="test"]').isEnabled());
    });
  }

  // At 1280x800 the whole message shows; at 860x560 it folds to its first line, which opens on a
  // click, and the header and the tabs leave the rest of the window to the tab.
  for (const size of [{ width: 1280, height: 800, open: true }, { width: 860, height: 560, open: false }]) {
    await t.test(`the message fits the window at ${size.width}x${size.height}`, async () => {
      await page.setViewportSize({ width: size.width, height: size.height });
      for (const title of [CASES[0].title, CASES[2].title]) {
        await harness.openMap(page, title);
        await problem.waitFor({ state: 'visible' });
        const fold = problem.locator('details');
        assert.equal(await fold.evaluate((d) => d.open), size.open, title);
        const measure = () => page.evaluate(() => ({
          headerAndTabs: document.querySelector('#tabs').getBoundingClientRect().bottom - document.querySelector('#mapHeader').getBoundingClientRect().top,
          line: document.querySelector('#mapProblem summary').getBoundingClientRect().height,
        }));
        if (!size.open) {
          const folded = await measure();
          // One line more than the header without a message (165 px at most), where the whole
          // message took 242 px and more.
          assert.ok(folded.line < 24 && folded.headerAndTabs <= 195, JSON.stringify(folded));
          assert.ok(await problem.locator('.muted').isHidden(), 'the hint waits for a click');
          await shot('broken-i3d-small-folded');
          await problem.locator('summary').click();
        }
        assert.match(await problem.innerText(), /still work; the other tabs need the map i3d\./);
        await shot(`broken-i3d-${size.width}-open`);
      }
    });
  }
  await page.setViewportSize({ width: 1280, height: 800 });

  assert.deepEqual(pageErrors, []);
});
