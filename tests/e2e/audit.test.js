'use strict';
// Drives the "File audit" tab in headless Chromium against the real program: a map with a broken
// reference, a reference to another mod, a letter-case mismatch and three files nothing uses is
// scanned, the two unused files without a warning are selected and removed, the tab shows a fresh
// scan without them, and the Backups tab puts them back. On a real-sized map one unused file is
// removed: the Backups tab titles the change for one, and no tab of the page says "(s)" for a count.
//
// Usage: node audit.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');
const bigmap = require('./bigmap');

harness.programArgs(__filename);

// ---- fixtures ----

const MAP_XML = [
  '<map width="2048" height="2048">',
  '    <filename>maps/map.i3d</filename>',
  '    <weather filename="maps/config/gone.xml"/>',
  '    <grass texture="Maps/Textures/Grass.dds"/>',
  '    <shop icon="$moddir$FS25_OtherMod/icon.dds"/>',
  '    <environment filename="$data/maps/mapUS/config/environment.xml"/>',
  '</map>',
  ''].join('\n');

const FILES = harness.mapFiles('Audit Valley', {
  'maps/map.xml': MAP_XML,
  'maps/textures/grass.dds': 'DDS grass',
  'maps/old_a.dds': 'a'.repeat(1500),
  'maps/old_b.png': harness.greyPng(64, 32, (x) => x * 4),
  'maps/data/infoLayer_x.png': 'layer',
});

const bytesOf = (names) => names.reduce((a, n) => a + Buffer.byteLength(FILES[n]), 0);
const fmtBytes = (n) => (n >= 1024 ? (n / 1024).toFixed(0) + ' KB' : n + ' B');

// A map copied without its Git LFS files: its scene, a layer and a texture are pointers.
const LFS_POINTER = 'version https://git-lfs.github.com/spec/v1\noid sha256:4d7a214614ab2935c943f9e0ff69d22eadbb8f32b1258daaa5e2ca24d17e2393\nsize 52428800\n';
const LFS_FILES = harness.mapFiles('Pointer Valley', {
  'maps/map.i3d': LFS_POINTER,
  'maps/data/terrain_weight01.png': LFS_POINTER,
  'maps/textures/rock.dds': LFS_POINTER,
});

// ---- the scenario ----

test('file audit', { timeout: 180000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-audit' });
  const { root, page, pageErrors, shot } = s;
  const mapDir = harness.makeMap(path.join(root, 'maps', 'FS25_AuditValley'), FILES);
  await harness.addMaps(s, [mapDir]);
  await harness.openPage(s);
  await harness.openMap(page, 'Audit Valley');

  const summary = page.locator('#auditSummary');
  const results = page.locator('#auditResults');
  const unusedCard = results.locator('.card.au-unused');
  const removeButton = unusedCard.locator('.au-toolbar .btn.danger');
  const unusedPaths = () => unusedCard.locator('tbody td.au-path').allTextContents();

  await t.test('the tab waits for the user to scan', async () => {
    await page.locator('#tabs .tab[data-tab="audit"]').click();
    await page.locator('#runAudit', { hasText: 'Scan map files' }).waitFor();
    assert.equal(await summary.textContent(), '');
    assert.equal(await results.locator('.card').count(), 0);
  });

  await t.test('a scan shows every finding', async () => {
    await page.locator('#runAudit').click();
    const total = bytesOf(Object.keys(FILES));
    await summary.getByText(`7 files (${fmtBytes(total)}) - 4 in use, 3 unused, 1 missing reference`, { exact: true }).waitFor();
    const headings = await results.locator('.card h2').allTextContents();
    assert.deepEqual(headings, ['Missing files (1)', 'Other mods this map needs (1)', 'Upper/lower-case mismatches (1)', 'Unused files (3)']);

    const missing = results.locator('.card.au-missing');
    await missing.getByText('These are referenced but do not exist. The game logs an error or shows a missing object for each.').waitFor();
    await missing.getByText("1 references into the game's $data folder were not checked - set the game folder to verify them.", { exact: true }).waitFor();
    assert.deepEqual(await missing.locator('tbody tr td').allTextContents(), ['maps/config/gone.xml', 'map', 'maps/map.xml:3']);
    assert.deepEqual(await results.locator('.card.au-mods tbody td').allTextContents(), ['FS25_OtherMod', '1', 'not checked - set a mods folder']);
    assert.deepEqual(await results.locator('.card.au-case tbody td').allTextContents(), ['Maps/Textures/Grass.dds', 'maps/textures/grass.dds', 'maps/map.xml:4']);

    assert.deepEqual(await unusedPaths(), ['maps/data/infoLayer_x.png', 'maps/old_a.dds', 'maps/old_b.png']);
    await unusedCard.getByText('terrain data layer - a base-game config may load it by name').waitFor();
    assert.equal(await removeButton.textContent(), 'Remove selected');
    assert.ok(await removeButton.isDisabled());
  });

  await t.test('the unused files without a warning are selected and removed', async () => {
    const layerBox = unusedCard.locator('tbody tr', { hasText: 'infoLayer_x.png' }).locator('input[type=checkbox]');
    await layerBox.check();
    assert.equal(await removeButton.textContent(), `Remove 1 file (${fmtBytes(bytesOf(['maps/data/infoLayer_x.png']))})`);
    await unusedCard.getByRole('button', { name: 'Select all without warnings' }).click();
    assert.ok(!(await layerBox.isChecked()), 'a row with a warning is left unticked');
    const chosen = bytesOf(['maps/old_a.dds', 'maps/old_b.png']);
    assert.equal(await removeButton.textContent(), `Remove 2 files (${fmtBytes(chosen)})`);
    await shot('audit-tab');
    await removeButton.click();

    const question = page.locator('.overlay.confirm .dialog');
    await question.getByText('Remove 2 unused files from the map?').waitFor();
    await question.getByText('They are copied to the backup store first and can be restored on the Backups tab.').waitFor();
    await shot('audit-confirm');
    await question.locator('input').fill(await question.locator('.code-value').textContent());
    await question.getByRole('button', { name: 'Remove', exact: true }).click();

    await page.locator('#toast', { hasText: '2 files removed (backed up).' }).waitFor();
    await summary.getByText(/^5 files \(.*\) - 4 in use, 1 unused, 1 missing reference$/).waitFor();
    assert.deepEqual(await unusedPaths(), ['maps/data/infoLayer_x.png']);
    assert.ok(!fs.existsSync(path.join(mapDir, 'maps/old_a.dds')));
    assert.ok(!fs.existsSync(path.join(mapDir, 'maps/old_b.png')));
    await shot('audit-after-removal');
  });

  await t.test('the Backups tab puts the files back', async () => {
    await page.locator('#tabs .tab[data-tab="backups"]').click();
    const row = page.locator('.backup-row', { hasText: 'Remove 2 unused files' });
    await row.getByRole('button', { name: 'Revert' }).click();
    await page.locator('.overlay.confirm .dialog').getByRole('button', { name: 'Revert' }).click();
    await page.locator('#toast', { hasText: 'Reverted: Remove 2 unused files' }).waitFor();
    assert.equal(fs.readFileSync(path.join(mapDir, 'maps/old_a.dds'), 'utf8'), FILES['maps/old_a.dds']);
    assert.ok(fs.readFileSync(path.join(mapDir, 'maps/old_b.png')).equals(FILES['maps/old_b.png']));

    // The report went with the change: the tab is empty until the next scan.
    await page.locator('#tabs .tab[data-tab="audit"]').click();
    assert.equal(await summary.textContent(), '');
    assert.equal(await results.locator('.card').count(), 0);
  });

  await t.test('the viewer of a finding that is not for removal shows its text and offers no removal', async () => {
    await page.evaluate(async () => (await import('/core/registry.js')).provided('fileActions')
      .viewMapFile('maps/old_a.dds', { note: 'The texture is not a power of two in size.' }));
    const viewer = page.locator('.dialog.au-view');
    await viewer.locator('h2', { hasText: 'maps/old_a.dds' }).waitFor();
    assert.equal(await viewer.locator('.au-view-note').innerText(), 'The texture is not a power of two in size.');
    assert.equal(await viewer.locator('.au-view-why').count(), 0);
    assert.equal(await viewer.getByRole('button', { name: 'Remove from the map…' }).count(), 0);
    await page.keyboard.press('Escape');
    await viewer.waitFor({ state: 'detached' });
  });

  await t.test('the viewer shows a picture, says why the fix leaves it alone and removes its file', async () => {
    // As a TestRunner finding's "View" opens a file the fix plan leaves alone.
    await page.evaluate(async () => (await import('/core/registry.js')).provided('fileActions')
      .viewMapFile('maps/old_b.png', { removable: true, why: 'an XML file of the map still names it' }));
    const viewer = page.locator('.dialog.au-view');
    await viewer.locator('h2', { hasText: 'maps/old_b.png' }).waitFor();
    const size = fmtBytes(FILES['maps/old_b.png'].length);
    assert.match(await viewer.locator('.muted.small').first().textContent(), new RegExp(`^64 x 32 · \\S+ · ${size}$`));
    assert.equal(await viewer.locator('img').count(), 1);
    assert.equal(await viewer.locator('.au-view-why').innerText(), 'Left alone by the fix: an XML file of the map still names it.');
    await shot('audit-viewer');
    await viewer.getByRole('button', { name: 'Remove from the map…' }).click();

    const question = page.locator('.overlay.confirm .dialog');
    await question.getByText('Remove maps/old_b.png from the map?').waitFor();
    await question.getByText('The app would leave it alone: an XML file of the map still names it.').waitFor();
    await question.getByText('Nothing that still points at it is changed. The file is copied to the backup store first and can be restored on the Backups tab.').waitFor();
    await question.locator('input').fill(await question.locator('.code-value').textContent());
    await question.getByRole('button', { name: 'Remove', exact: true }).click();
    await page.locator('#toast', { hasText: '1 file removed (backed up).' }).waitFor();
    await viewer.waitFor({ state: 'detached' });
    assert.ok(!fs.existsSync(path.join(mapDir, 'maps/old_b.png')));
  });

  assert.deepEqual(pageErrors, []);
});

const settled = (page) => harness.settled(page);

// What a tab shows only once it is asked or has answered: the audit's scan, the fix plan.
const READY = {
  audit: async (page) => {
    await page.locator('#runAudit').click();
    await page.locator('#auditResults .card').first().waitFor({ timeout: 120000 });
  },
  test: (page) => page.locator('#tab-test #testFixesCard #fixLogs').waitFor({ timeout: 120000 }),
  backups: (page) => page.locator('#tab-backups .backup-row').first().waitFor(),
};

test('one unused file of a real-sized map removed, and the counts of every tab', { timeout: 280000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-audit-big' });
  const { page, pageErrors, shot } = s;
  const unused = 'maps/textures/old_detail.dds';
  const mapDir = harness.makeMap(path.join(s.root, 'maps', 'FS25_GrandValley'),
    { ...bigmap.bigMapFiles({ title: 'Grand Valley', mapId: 'GrandValley' }), [unused]: 'DDS ' + 'x'.repeat(3000) });
  await harness.addMaps(s, [mapDir]);
  await harness.openPage(s);
  await harness.openMap(page, 'Grand Valley');
  const unusedCard = page.locator('#auditResults .card.au-unused');

  await t.test('removing one unused file is titled for one on the Backups tab', async () => {
    await page.locator('#tabs .tab[data-tab="audit"]').click();
    await page.locator('#runAudit').click();
    const row = unusedCard.locator('tbody tr', { has: page.locator('td.au-path', { hasText: unused }) });
    await row.locator('input[type=checkbox]').check({ timeout: 120000 });
    await unusedCard.locator('.au-toolbar .btn.danger', { hasText: /^Remove 1 file \(/ }).click();
    const question = page.locator('.overlay.confirm .dialog');
    await question.getByText('Remove 1 unused file from the map?', { exact: true }).waitFor();
    await question.locator('input').fill(await question.locator('.code-value').textContent());
    await question.getByRole('button', { name: 'Remove', exact: true }).click();
    await page.locator('#toast', { hasText: '1 file removed (backed up).' }).waitFor({ timeout: 120000 });
    assert.ok(!fs.existsSync(path.join(mapDir, unused)));

    await page.locator('#tabs .tab[data-tab="backups"]').click();
    const titles = page.locator('#tab-backups .backup-row .title');
    await titles.first().waitFor();
    assert.deepEqual(await titles.allInnerTexts(), ['Remove 1 unused file']);
    await shot('audit-big-backups');
  });

  await t.test('no tab says "(s)" for a count', async () => {
    const keys = await page.locator('#tabs .tab').evaluateAll((tabs) => tabs.map((b) => b.dataset.tab));
    assert.ok(keys.length >= 10, 'every tab is listed: ' + keys.join(' '));
    const found = {};
    for (const key of keys) {
      await page.locator(`#tabs .tab[data-tab="${key}"]`).click();
      await page.locator(`#tab-${key} > *`).first().waitFor({ timeout: 120000 });
      await settled(page);
      if (READY[key]) await READY[key](page);
      await page.locator(`#tab-${key}`).evaluate((view) => {
        for (const d of view.querySelectorAll('details:not([open])')) d.open = true;
      });
      await settled(page);
      // The page's whole text: the header, the tab bar and the tab, with what is folded in it.
      const lines = await page.evaluate(() => document.body.innerText.split('\n').filter((l) => /\w\((e?s|ies)\)/.test(l)));
      if (lines.length) found[key] = lines;
    }
    assert.deepEqual(found, {}, 'texts that count with "(s)", by tab');
  });

  assert.deepEqual(pageErrors, []);
});

test('a map copied without its Git LFS files', { timeout: 180000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-audit-lfs' });
  const { root, page, pageErrors, shot } = s;
  const mapDir = harness.makeMap(path.join(root, 'maps', 'FS25_PointerValley'), LFS_FILES);
  await harness.addMaps(s, [mapDir]);
  await harness.openPage(s);
  await harness.openMap(page, 'Pointer Valley');

  await t.test('the header names the map i3d as a Git LFS pointer', async () => {
    const problem = page.locator('#mapProblem');
    await problem.waitFor({ state: 'visible' });
    assert.match(await problem.innerText(),
      /^maps\/map\.i3d is a Git LFS pointer, not the file: the map was copied without its Git LFS files \(git lfs pull\)/);
  });

  await t.test('the audit counts the pointers apart and offers no repair of them', async () => {
    await page.locator('#tabs .tab[data-tab="audit"]').click();
    await page.locator('#runAudit').click();
    const summary = page.locator('#auditSummary');
    const own = ['modDesc.xml', 'maps/map.xml'].reduce((a, n) => a + Buffer.byteLength(LFS_FILES[n]), 0);
    await summary.getByText(`2 files (${fmtBytes(own)}) - which are in use cannot be told, 0 missing references, and 3 Git LFS pointers in place of files`, { exact: true }).waitFor();
    const results = page.locator('#auditResults');
    const lfs = results.locator('.card.au-lfs');
    await lfs.getByText('3 Git LFS pointers instead of files', { exact: true }).waitFor();
    await lfs.getByText(/These files are Git LFS pointers, not the file: the map was copied without its Git LFS files\. Fetch them \(git lfs pull\)/).waitFor();
    assert.deepEqual(await lfs.locator('li code').allTextContents(), ['maps/data/terrain_weight01.png', 'maps/map.i3d', 'maps/textures/rock.dds']);
    const unfollowed = results.locator('.card.au-unfollowed');
    await unfollowed.getByText(/Fetch the Git LFS files \(git lfs pull\) and scan again\./).waitFor();
    assert.equal(await results.getByText(/Mend it \(Edit XML/).count(), 0);
    assert.equal(await results.locator('.card.au-unused tbody td.au-path').count(), 0, 'no pointer is offered as an unused file');
    await shot('audit-lfs');
  });

  assert.deepEqual(pageErrors, []);
});
