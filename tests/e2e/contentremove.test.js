'use strict';
// Taking content out of a map in headless Chromium against the real program: a generated map with
// a custom crop (its fill type, foliage file and painted pixels) and a fill type of its own. The
// pick dialog of the Products & library tab ticks what needs a ticked item with it, filters and
// clears; the right-click entry of the crop opens it with the crop ticked. The crop is then removed
// from the Custom crops tab through both dialogs, its fill type taken along; the toast and the
// Last removal card report it, and the map read again has no custom crop any more. On a real-sized
// map whose fruit density map has no field painted with the removed crop or the one after it, the
// report says the density map is left as it was, and its bytes stay as they were.
//
// Usage: node contentremove.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');
const bigmap = require('./bigmap');

harness.programArgs(__filename);

// Chunk c is painted with type c % 4 (nothing, wheat, quinoa, deco bushes), in growth state 1.
const FRUITS_GDM = harness.constantGdm({ dimLog2: 2, chunkLog2: 6, boundaries: [5, 10],
  chunkValue: (c) => (c % 4 ? (c % 4) | (1 << 5) : 0) });
const QUINOA_MAP = harness.quinoaValley(harness.foliageXml('QUINOA'), { 'maps/data/densityMap_fruits.gdm': FRUITS_GDM });

// The page's size text of a byte count.
const sizeText = (n) => (n >= 1073741824 ? (n / 1073741824).toFixed(2) + ' GB' : n >= 1048576 ? (n / 1048576).toFixed(1) + ' MB'
  : n >= 1024 ? (n / 1024).toFixed(0) + ' KB' : n + ' B');

test('removing a custom crop from a map', { timeout: 180000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-contentremove' });
  const { page, pageErrors, shot } = s;
  const mapDir = harness.makeMap(path.join(s.root, 'maps', 'FS25_Quinoa'), QUINOA_MAP);
  const added = await s.invoke('library_add', { paths: [mapDir] });
  const addedText = await added.text();
  assert.equal(added.status, 200, addedText);
  const id = JSON.parse(addedText).library.maps[0].id;
  await harness.openPage(s);
  await harness.openMap(page, 'Quinoa Valley');

  const crops = page.locator('#tab-crops');
  const other = page.locator('#tab-content');
  const pick = page.locator('.rm-pick');
  const confirm = page.locator('.rm-confirm');
  const pickRow = (key) => pick.locator(`label[data-key="${key}"]`);
  const group = (kind) => pick.locator(`details[data-kind="${kind}"]`);
  const showTab = async (key, heading) => {
    await page.locator(`#tabs .tab[data-tab="${key}"]`).click();
    await page.locator(`#tab-${key} h2`, { hasText: heading }).first().waitFor();
  };

  await t.test('the pick dialog ticks what needs a ticked item with it', async () => {
    await showTab('content', 'Other content this map adds');
    const button = other.getByRole('button', { name: 'Remove from this map…' });
    assert.equal(await button.getAttribute('title'), 'Take items of this map out of it: their entries, files and what only they used');
    await button.click();
    await pick.waitFor();
    assert.equal(await pick.locator('h2').innerText(), 'Remove from Quinoa Valley');
    // The tab's scope starts open; the crops do not belong to it.
    assert.equal(await group('fill').evaluate((d) => d.open), true);
    assert.equal(await group('crop').evaluate((d) => d.open), false);
    assert.equal(await pick.locator('.rm-summary').innerText(), 'Nothing ticked');
    const next = pick.locator('.dialog-buttons .btn.primary');
    assert.equal(await next.innerText(), 'Next…');
    assert.equal(await next.isDisabled(), true);

    await pickRow('fill:QUINOA').locator('input').check();
    await group('crop').locator('summary').click({ position: { x: 10, y: 8 } });
    const crop = pickRow('crop:QUINOA');
    assert.equal(await crop.locator('input').isChecked(), true);
    assert.equal(await crop.locator('input').isDisabled(), true);
    assert.equal(await crop.getAttribute('title'), 'It needs QUINOA, so it goes too');
    assert.equal(await crop.locator('.rm-goes').innerText(), 'goes too');
    assert.equal(await group('crop').locator('.rm-group-count').innerText(), '1 of 1');
    assert.equal(await group('fill').locator('.rm-group-count').innerText(), '1 of 2');
    assert.equal(await pick.locator('.rm-summary').innerText(), '2 items ticked, 1 of them because they need a ticked item');
    assert.equal(await next.innerText(), 'Next: check 2 items…');
    assert.equal(await next.isDisabled(), false);
    await shot('contentremove-pick');

    await pick.locator('.rm-filter').fill('goat');
    assert.equal(await pickRow('fill:GOATCHEESE').isVisible(), true);
    assert.equal(await pickRow('fill:QUINOA').isVisible(), false);
    assert.equal(await group('crop').isVisible(), false);
    await pick.locator('.rm-filter').fill('');
    await pick.getByRole('button', { name: 'Select none' }).click();
    assert.equal(await crop.locator('input').isChecked(), false);
    assert.equal(await crop.locator('input').isDisabled(), false);
    assert.equal(await pick.locator('.rm-summary').innerText(), 'Nothing ticked');
    assert.equal(await next.isDisabled(), true);
    await group('fill').getByRole('button', { name: 'all' }).click();
    assert.equal(await pick.locator('.rm-summary').innerText(), '3 items ticked, 1 of them because they need a ticked item');
    await page.keyboard.press('Escape');
    await pick.waitFor({ state: 'detached' });
  });

  await t.test('the crop\'s right-click entry opens the dialog with the crop ticked', async () => {
    await showTab('crops', 'Custom crops in this map (1)');
    await crops.locator('tr[data-name="QUINOA"]').click({ button: 'right' });
    await page.locator('.menu').getByRole('menuitem', { name: 'Remove from this map…' }).click();
    await pick.waitFor();
    assert.equal(await pickRow('crop:QUINOA').locator('input').isChecked(), true);
    assert.equal(await group('crop').evaluate((d) => d.open), true);
    assert.equal(await pick.locator('.rm-summary').innerText(), '1 item ticked');
    await pick.getByRole('button', { name: 'Cancel' }).click();
    await pick.waitFor({ state: 'detached' });
  });

  // What the application will report, asked of the command beforehand (a preview writes nothing).
  const asked = await s.invoke('content_remove', { id, keys: ['crop:QUINOA'], along: true, apply: false });
  const askedText = await asked.text();
  assert.equal(asked.status, 200, askedText);
  const preview = JSON.parse(askedText);
  assert.deepEqual(preview.items.map((i) => [i.key, i.reason]), [['crop:QUINOA', 'selected'], ['fill:QUINOA', 'along']]);

  await t.test('the confirm dialog shows the preview', async () => {
    await crops.getByRole('button', { name: 'Remove from this map…' }).click();
    await pick.waitFor();
    await pickRow('crop:QUINOA').locator('input').check();
    await pick.getByRole('button', { name: 'Next: check 1 item…' }).click();
    await confirm.waitFor();
    await pick.waitFor({ state: 'detached' });
    assert.equal(await confirm.locator('h2').innerText(), 'Remove from Quinoa Valley?');
    assert.equal(await confirm.locator('h3').first().innerText(), 'Taken out (1 item)');
    assert.deepEqual(await confirm.locator('.rm-taken .rm-item').evaluateAll((rows) => rows.map((r) => r.dataset.key)), ['crop:QUINOA']);
    // The crop's fill type is used by nothing else: offered to go along, ticked.
    const along = confirm.locator('.rm-along input');
    assert.equal(await along.isChecked(), true);
    assert.equal(await confirm.locator('.rm-along').innerText(), 'Also remove what only these used (1 item)');
    assert.equal(await confirm.locator('.rm-optional .rm-item[data-key="fill:QUINOA"] .rm-why').innerText(), 'Only used by QUINOA');
    const remove = confirm.locator('.dialog-buttons .btn.danger');
    assert.equal(await remove.innerText(), 'Remove 2 items');
    await along.uncheck();
    assert.equal(await remove.innerText(), 'Remove 1 item');
    await along.check();
    assert.match(await confirm.locator('.rm-files-line').innerText(),
      /^(\d+ files? deleted \(.+\)\. Only files nothing left in the map refers to are deleted\.|No files are deleted\.) What only these items used adds its own files when it goes too\.$/);
    await confirm.locator('summary', { hasText: 'Files changed' }).click();
    await shot('contentremove-confirm');
  });

  await t.test('removing it reports what went and the map no longer has the crop', async () => {
    await confirm.locator('.dialog-buttons .btn.danger').click();
    await confirm.waitFor({ state: 'detached' });
    const deleted = preview.deleted_files.length;
    const toastText = 'Removed 2 items from Quinoa Valley' +
      (deleted ? ' and deleted ' + deleted + (deleted === 1 ? ' file' : ' files') : '') + '. The Backups tab can undo it.';
    await page.locator('#toast', { hasText: toastText }).waitFor();

    await crops.locator('h2', { hasText: 'Custom crops in this map (0)' }).waitFor();
    const card = crops.locator('.rm-result');
    assert.equal(await card.locator('h2').innerText(), 'Last removal');
    const files = deleted ? ' ' + deleted + (deleted === 1 ? ' file' : ' files') + ' deleted (' + sizeText(preview.deleted_bytes) + ').' : '';
    assert.equal(await card.locator('.rm-result-line').innerText(), 'Removed QUINOA.' + files + ' The Backups tab can undo it.');
    assert.deepEqual(await card.locator('.rm-notes li').allInnerTexts(), preview.notes);
    await shot('contentremove-done');
    assert.equal(fs.existsSync(path.join(mapDir, 'maps/foliage/quinoa/quinoa.xml')), false);
    assert.doesNotMatch(fs.readFileSync(path.join(mapDir, 'maps/config/fillTypes.xml'), 'utf8'), /QUINOA/);
    assert.doesNotMatch(fs.readFileSync(path.join(mapDir, 'maps/map.i3d'), 'utf8'), /quinoa/);

    // The report stands on the other content tab too, until it is dismissed.
    await showTab('content', 'Other content this map adds');
    await other.locator('.rm-result').waitFor();
    await other.locator('.rm-result').getByRole('button', { name: 'Dismiss' }).click();
    await other.locator('.rm-result').waitFor({ state: 'detached' });
    await showTab('crops', 'Custom crops in this map (0)');
    assert.equal(await crops.locator('.rm-result').count(), 0);
  });

  assert.deepEqual(pageErrors, []);
});

// The real-sized map with a crop of its own, QUINOA, between potato and sugar beet in the crop layer:
// its chunks are painted with the first six crops only, so neither quinoa nor sugar beet, which
// moves down when quinoa goes, has a field.
function bigQuinoaMap() {
  const files = bigmap.bigMapFiles({ title: 'Grand Valley', mapId: 'GrandValley' });
  const edit = (file, from, to) => {
    assert.ok(files[file].includes(from), `${file} holds ${from}`);
    files[file] = files[file].replace(from, to);
  };
  edit('maps/map.i3d', '  </Files>', '    <File fileId="900" filename="foliage/quinoa/quinoa.xml"/>\n  </Files>');
  edit('maps/map.i3d', '<FoliageType name="sugarbeet"', '<FoliageType name="quinoa" foliageXmlId="900"/>\n          <FoliageType name="sugarbeet"');
  edit('maps/map.xml', '    <fruitTypes filename=', '    <fillTypes filename="maps/config/fillTypes.xml"/>\n    <fruitTypes filename=');
  edit('maps/config/fruitTypes.xml', '    </fruitTypes>', '        <fruitType name="QUINOA" filename="maps/foliage/quinoa/quinoa.xml"/>\n    </fruitTypes>');
  files['maps/config/fillTypes.xml'] = harness.fillTypesXml([{ name: 'QUINOA', title: 'Quinoa' }]);
  files['maps/foliage/quinoa/quinoa.xml'] = harness.foliageXml('QUINOA');
  return files;
}

test('removing a crop no field is painted with from a real-sized map', { timeout: 240000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-contentremove-big' });
  const { page, pageErrors, shot } = s;
  const mapDir = harness.makeMap(path.join(s.root, 'maps', 'FS25_GrandValley'), bigQuinoaMap());
  const densityFile = path.join(mapDir, 'maps', 'data', 'densityMap_fruits.gdm');
  const density = fs.readFileSync(densityFile);
  await harness.addMaps(s, [mapDir]);
  await harness.openPage(s);
  await harness.openMap(page, 'Grand Valley');
  const crops = page.locator('#tab-crops');

  await t.test('the report says the density map is left as it was, and it is', async () => {
    await page.locator('#tabs .tab[data-tab="crops"]').click();
    await crops.locator('h2', { hasText: 'Custom crops in this map (1)' }).waitFor({ timeout: 60000 });
    await crops.locator('tr[data-name="QUINOA"]').click({ button: 'right' });
    await page.locator('.menu').getByRole('menuitem', { name: 'Remove from this map…' }).click();
    const pick = page.locator('.rm-pick');
    await pick.getByRole('button', { name: 'Next: check 1 item…' }).click();
    const confirm = page.locator('.rm-confirm');
    await confirm.locator('.dialog-buttons .btn.danger').click();
    await confirm.waitFor({ state: 'detached', timeout: 120000 });
    await page.locator('#toast', { hasText: /^Removed \d+ items? from Grand Valley/ }).waitFor({ timeout: 120000 });
    await crops.locator('h2', { hasText: 'Custom crops in this map (0)' }).waitFor();

    const notes = await crops.locator('.rm-result .rm-notes li').allInnerTexts();
    await shot('contentremove-big-done');
    assert.ok(notes.includes('The 1 foliage type after the removed one in the crop layer moves down to close the gap. ' +
      'No field of the fruit density map is painted with it, so the density map is left as it was.'), notes.join('\n'));
    assert.deepEqual(notes.filter((n) => /renumbered|cleared/.test(n)), [], 'nothing was renumbered or cleared');
    assert.ok(fs.readFileSync(densityFile).equals(density), 'the fruit density map is byte for byte as it was');
    assert.doesNotMatch(fs.readFileSync(path.join(mapDir, 'maps', 'map.i3d'), 'utf8'), /quinoa/);
    assert.doesNotMatch(fs.readFileSync(path.join(mapDir, 'maps', 'config', 'fruitTypes.xml'), 'utf8'), /QUINOA/);
  });

  assert.deepEqual(pageErrors, []);
});
