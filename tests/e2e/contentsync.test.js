'use strict';
// Adding library content to a map in headless Chromium against the real program: the custom crop
// of one generated map is saved into the library, and a second map (a folder) is opened. Its
// Custom crops tab compares it with the library (a dry run that changes nothing), the crop is
// ticked and added, the report of the sync stands at the top of both content tabs and the crop's
// files are in the map; reverting the change from the Backups tab puts the map back as it was.
//
// Usage: node contentsync.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

harness.programArgs(__filename);

const fruitsGdm = () => harness.constantGdm({ dimLog2: 2, chunkLog2: 6, boundaries: [5, 10] });

test('adding a crop from the library to another map', { timeout: 180000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-contentsync' });
  const { page, pageErrors, shot } = s;
  // One multi-type crop layer: wheat from the game, and in the source map its own rye.
  const ryeHills = harness.cropMap('Rye Hills', {
    fills: ['RYE'],
    fruits: ['RYE'],
    crops: [harness.GAME_WHEAT, ['rye', 'foliage/rye/rye.xml']],
    files: { 'maps/foliage/rye/rye.xml': harness.foliageXml('RYE'), 'maps/data/densityMap_fruits.gdm': fruitsGdm() },
  });
  const sourceDir = harness.makeMap(path.join(s.root, 'maps', 'FS25_RyeHills'), ryeHills);
  const targetDir = harness.makeMap(path.join(s.root, 'maps', 'FS25_Target'), harness.cropMap('Target Farm', {
    fills: ['CORN'],
    fruits: ['CORN'],
    crops: [harness.GAME_WHEAT],
    files: { 'maps/data/densityMap_fruits.gdm': fruitsGdm() },
  }, 'MapB'));
  const added = await s.invoke('library_add', { paths: [sourceDir, targetDir] });
  const addedText = await added.text();
  assert.equal(added.status, 200, addedText);
  const idOf = (title) => JSON.parse(addedText).library.maps.find((m) => m.title === title).id;
  const sourceId = idOf('Rye Hills');
  const targetId = idOf('Target Farm');

  // Every file of the target map (relative path -> bytes), to see what the sync and its revert do.
  const snapshot = () => {
    const files = {};
    const walk = (dir) => {
      for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
        const full = path.join(dir, entry.name);
        if (entry.isDirectory()) walk(full);
        else files[path.relative(targetDir, full).split(path.sep).join('/')] = fs.readFileSync(full).toString('base64');
      }
    };
    walk(targetDir);
    return files;
  };
  const before = snapshot();

  const crops = page.locator('#tab-crops');
  const other = page.locator('#tab-content');
  const question = page.locator('.overlay.confirm .dialog');
  const syncCard = crops.locator('.sy-card');
  const packPart = syncCard.locator('.sy-pack[data-pack="FS25_RyeHills"]');
  const result = (tab) => tab.locator('.sy-result');
  let askedFiles = null;

  await t.test('the crop of one map is saved into the library', async () => {
    const saved = await s.invoke('content_save', { id: sourceId, keys: ['crop:RYE'] });
    assert.equal(saved.status, 200, await saved.text());
    const packs = await (await s.invoke('packs_list', {})).json();
    assert.deepEqual(packs.map((p) => p.id), ['FS25_RyeHills']);
  });

  await t.test('the other map\'s Custom crops tab compares it with the library', async () => {
    await harness.openPage(s);
    await harness.openMap(page, 'Target Farm');
    await page.locator('#tabs .tab[data-tab="crops"]').click();
    await syncCard.locator('h2', { hasText: 'Add crops from other maps' }).waitFor();
    await packPart.locator('h3', { hasText: 'Rye Hills' }).waitFor();
    const row = packPart.locator('tr[data-key="crop:RYE"]');
    await row.waitFor();
    assert.equal(await row.getAttribute('data-action'), 'add');
    assert.equal((await row.locator('.tag.good').innerText()).trim(), 'new');
    // The row shows the title the library shows, the name in the game files beside it.
    assert.equal(await row.locator('.sy-item-title').innerText(), 'Rye');
    assert.equal(await row.locator('.sy-item-name').innerText(), 'RYE');
    // Its fill type comes with it and cannot be ticked on its own.
    const fill = packPart.locator('tr[data-key="fill:RYE"]');
    assert.equal(await fill.getAttribute('data-action'), 'add');
    assert.equal(await fill.locator('input').count(), 0);
    assert.equal(await packPart.getByRole('button', { name: 'Add to this map' }).isDisabled(), true);
    // The products tab offers the pack's fill type on its own.
    await page.locator('#tabs .tab[data-tab="content"]').click();
    await other.locator('.sy-card h2', { hasText: 'Add content from other maps' }).waitFor();
    const otherFill = other.locator('.sy-card .sy-pack[data-pack="FS25_RyeHills"] tr[data-key="fill:RYE"]');
    await otherFill.locator('input').waitFor();
    assert.equal(await other.locator('.sy-card tr[data-key="crop:RYE"]').count(), 0);
    await page.locator('#tabs .tab[data-tab="crops"]').click();
    await packPart.locator('tr[data-key="crop:RYE"]').waitFor();
    assert.match(await packPart.locator('.sy-fill-warning').innerText(), /^No game folder is set/);
    await packPart.scrollIntoViewIfNeeded();
    await shot('contentsync-plan');
    assert.deepEqual(snapshot(), before, 'the dry run changes nothing');
    const history = await (await s.invoke('backups_list', { id: targetId })).json();
    assert.equal(history.items.length, 0);
  });

  await t.test('the ticked crop is added and reported at the top of both tabs', async () => {
    await packPart.locator('tr[data-key="crop:RYE"] input').check();
    assert.equal(await packPart.locator('.sy-count').innerText(), '1 item ticked');
    await packPart.getByRole('button', { name: 'Add to this map' }).click();
    await question.waitFor();
    await shot('contentsync-question');
    const asked = await question.innerText();
    // Before the question: the item chosen, then what it pulls in, each by the title the library
    // shows and with its files; the question names the totals of the list.
    assert.match(asked, /From Rye Hills to Target Farm:/);
    const pulls = question.locator('.sy-pulls');
    const chosen = pulls.locator('.sy-pull-group').nth(0);
    const along = pulls.locator('.sy-pull-group').nth(1);
    assert.equal(await chosen.locator('h4').innerText(), 'The item you chose');
    assert.equal(await chosen.locator('li[data-key="crop:RYE"] .sy-item-title').innerText(), 'Rye');
    assert.equal(await chosen.locator('li[data-key="crop:RYE"] .sy-item').getAttribute('title'), 'crop:RYE');
    assert.equal(await along.locator('h4').innerText(), 'What it needs, which comes along');
    assert.equal(await along.locator('li[data-key="fill:RYE"] .sy-item-title').innerText(), 'Rye');
    const listed = await pulls.locator('.sy-pull-size').allInnerTexts();
    const listedFiles = listed.reduce((sum, text) => sum + Number(/(\d+) files?/.exec(text)[1]), 0);
    const asking = /Add 1 item and the 1 it needs: (\d+) files?, [\d.]+ (B|KB|MB)\?/.exec(asked);
    assert.ok(asking, asked);
    assert.equal(Number(asking[1]), listedFiles, 'the totals are the list\'s');
    assert.ok(asked.indexOf('The item you chose') < asked.indexOf(asking[0]), asked);
    // No game folder is set: the question says first that every fill type is added, and names them.
    const warning = 'No game folder is set, so the game\'s own fill types cannot be told from new ones: every fill ' +
      'type below would be added to the map.';
    assert.ok(asked.includes(warning), asked);
    assert.ok(asked.indexOf(warning) < asked.indexOf('Fill types added to the map: RYE.'), asked);
    assert.ok(asked.indexOf('Fill types added to the map: RYE.') < asked.indexOf('Add 1 item'), asked);
    askedFiles = Number(asking[1]);
    await question.getByRole('button', { name: 'Add to this map' }).click();
    const card = result(crops);
    await card.locator('h2', { hasText: 'Content added from Rye Hills' }).waitFor();
    assert.ok(await crops.locator('.ct-cards > .card').first().evaluate((c) => c.classList.contains('sy-result')),
      'the report stands first');
    await shot('contentsync-result');
    await page.locator('#tabs .tab[data-tab="content"]').click();
    await result(other).locator('h2', { hasText: 'Content added from Rye Hills' }).waitFor();
    await shot('contentsync-result-products');
    await page.locator('#tabs .tab[data-tab="crops"]').click();
    const history = await (await s.invoke('backups_list', { id: targetId })).json();
    assert.deepEqual(history.items.map((b) => b.action), ['Add content from Rye Hills']);
  });

  await t.test('the crop\'s files are in the map and its fruit type is listed', async () => {
    const summary = await result(crops).locator('.sy-summary').innerText();
    const copied = Object.keys(snapshot()).filter((f) => !(f in before));
    assert.ok(copied.some((f) => f.startsWith('maps/synced/') && f.endsWith('/rye.xml')), copied.join(', '));
    assert.match(summary, new RegExp('^Added \\d+ items? from Rye Hills: ' + copied.length + ' files? copied \\('));
    assert.equal(copied.length, askedFiles, 'the question named what was copied');
    const listed = fs.readFileSync(path.join(targetDir, 'maps/config/fruitTypes.xml'), 'utf8');
    assert.match(listed, /<fruitType filename="maps\/synced\/[^"]+\/rye\.xml"\s*\/>/);
    // The map now has the crop: the card offers it no more.
    await packPart.locator('tr[data-key="crop:RYE"][data-action="skip"]').waitFor();
    const again = await (await s.invoke('content_sync', { id: targetId, packId: 'FS25_RyeHills', keys: ['crop:RYE'], apply: false })).json();
    assert.equal(again.added, 0);
  });

  await t.test('reverting the change from the Backups tab puts the map back', async () => {
    await page.locator('#tabs .tab[data-tab="backups"]').click();
    const row = page.locator('#tab-backups .backup-row', { hasText: 'Add content from Rye Hills' });
    await row.getByRole('button', { name: 'Revert' }).click();
    await question.getByRole('button', { name: 'Revert' }).click();
    await page.locator('#toast', { hasText: 'Reverted: Add content from Rye Hills' }).waitFor();
    assert.deepEqual(snapshot(), before);
    await page.locator('#tabs .tab[data-tab="crops"]').click();
    // The report went with the change, and the crop is offered again.
    await result(crops).waitFor({ state: 'detached' });
    await packPart.locator('tr[data-key="crop:RYE"][data-action="add"]').waitFor();
    await shot('contentsync-reverted');
  });

  await t.test('a zip of the same map saved too is named apart from the folder wherever both are named', async () => {
    const zip = harness.makeMap(path.join(s.root, 'zips', 'FS25_RyeHillsCopy.zip'), ryeHills);
    const res = await s.invoke('library_add', { paths: [zip] });
    assert.equal(res.status, 200, await res.clone().text());
    const zipId = (await res.json()).library.maps.find((m) => m.path === zip).id;
    const saved = await s.invoke('content_save', { id: zipId, keys: ['crop:RYE'] });
    assert.equal(saved.status, 200, await saved.text());
    const folderName = 'Rye Hills (folder FS25_RyeHills)';
    const zipName = 'Rye Hills (zip in zips)';
    // The Content tab's library card, read afresh.
    await page.reload();
    await harness.dismissLaunchInfo(page);
    await page.locator('#tabs .tab[data-tab="content"]').click();
    const libraryRows = other.locator('tr[data-pack]').filter({ hasText: 'Rye Hills' });
    await libraryRows.nth(1).waitFor();
    const shown = (await libraryRows.locator('td:first-child').allInnerTexts()).map((t) => t.replace(/\s+v[\d.]+$/, ''));
    assert.deepEqual(shown.sort(), [folderName, zipName]);
    await page.locator('#tabs .tab[data-tab="crops"]').click();
    const zipPart = syncCard.locator('.sy-pack[data-pack="FS25_RyeHillsCopy"]');
    await zipPart.locator('h3', { hasText: zipName }).waitFor();
    await packPart.locator('h3', { hasText: folderName }).waitFor();
    await zipPart.locator('tr[data-key="crop:RYE"] input').check();
    await zipPart.getByRole('button', { name: 'Add to this map' }).click();
    await question.getByText(`From ${zipName} to Target Farm:`).waitFor();
    await question.getByRole('button', { name: 'Cancel' }).click();
    // The content library's filter by saved map.
    await page.locator('#tabs .tab[data-tab="content"]').click();
    await other.getByRole('button', { name: 'Open the library…' }).click();
    const filter = page.locator('select').filter({ has: page.locator('option', { hasText: 'All saved maps' }) });
    // The window reads the library first: the filter is there once it has.
    await filter.locator('option', { hasText: zipName }).waitFor({ state: 'attached' });
    const options = await filter.locator('option').allInnerTexts();
    assert.ok(options.includes(folderName) && options.includes(zipName), JSON.stringify(options));
  });

  assert.deepEqual(pageErrors, []);
});
