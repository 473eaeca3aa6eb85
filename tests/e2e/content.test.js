'use strict';
// The content tabs in headless Chromium against the real program: a reference map whose crop
// layer holds a custom crop, a base game crop and base game foliage is opened; the offer to save
// its content comes up once, the Custom crops tab shows the crops by name and origin, and the
// Products & library tab shows its fill types and the empty library. The crop is then saved from
// the Custom crops tab through the save picker (its fill type ticked with it and locked), the
// Library card lists the pack as this map's, and deleting it there empties the library again.
//
// Usage: node content.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

harness.programArgs(__filename);

// Its quinoa's fruit type name is written in lower case with blanks around it.
const QUINOA_MAP = harness.quinoaValley(harness.foliageXml(' quinoa ', { growth: true }));

test('the Custom crops and Products & library tabs', { timeout: 120000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-content' });
  const { page, pageErrors, shot } = s;
  const mapDir = harness.makeMap(path.join(s.root, 'maps', 'FS25_Quinoa'), QUINOA_MAP);
  const added = await s.invoke('library_add', { paths: [mapDir], reference: true });
  const addedText = await added.text();
  assert.equal(added.status, 200, addedText);
  const id = JSON.parse(addedText).library.maps[0].id;
  await harness.openPage(s);
  await page.locator('#refsToggle').click();
  await harness.openMap(page, 'Quinoa Valley');

  const question = page.locator('.overlay.confirm .dialog');
  const crops = page.locator('#tab-crops');
  const other = page.locator('#tab-content');

  await t.test('a reference map with unsaved content is offered for saving once', async () => {
    await page.locator('#tabs .tab[data-tab="crops"]').click();
    await question.waitFor();
    assert.match(await question.locator('h2').innerText(), /Remember this map's content\?$/);
    assert.match(await question.innerText(), /^[\s\S]*Quinoa Valley has .+ that are not in your library yet\./);
    await question.getByRole('button', { name: 'Not now' }).click();
    await question.waitFor({ state: 'detached' });
    // Read afresh: the same number of items is not asked about again.
    await page.locator('#reloadMap').click();
    await crops.locator('h2', { hasText: 'Custom crops in this map' }).waitFor();
    await harness.settled(page);
    assert.equal(await question.count(), 0);
  });

  await t.test('the Custom crops tab shows the crops by name and origin', async () => {
    const answer = await (await s.invoke('content_scan', { id })).json();
    await shot('content-crops');
    assert.equal(answer.crops.length, 3);
    assert.equal(await crops.locator('h2').first().innerText(), 'Custom crops in this map (1)');
    const row = (name) => crops.locator(`tr[data-name="${name}"]`);
    const cells = async (name) => (await row(name).locator('td').allInnerTexts()).map((c) => c.trim());
    const quinoa = await cells('QUINOA');
    assert.deepEqual([quinoa[0], quinoa[1], quinoa[3]], ['2', 'QUINOA', 'custom']);
    assert.equal(await row('QUINOA').locator('.ct-month.plant').count(), 2);
    assert.equal(await row('QUINOA').locator('.ct-month.harvest').count(), 1);
    await crops.locator('summary', { hasText: 'Base game crops (1)' }).click();
    const wheat = await cells('WHEAT');
    assert.deepEqual([wheat[0], wheat[1], wheat[3], wheat[6]], ['1', 'WHEAT', 'base game', 'not needed']);
    await crops.locator('summary', { hasText: 'Other foliage in the crop layer (1)' }).click();
    assert.deepEqual((await crops.locator('.ct-foliage tbody td').allInnerTexts()).map((c) => c.trim()),
      ['3', 'decoBush', 'base game', '$data/foliage/decoBush/decoBush.xml']);
    await shot('content-crops-open');
  });

  await t.test('the Products & library tab shows the fill types and the empty library', async () => {
    await page.locator('#tabs .tab[data-tab="content"]').click();
    const card = other.locator('.card', { hasText: 'Other content this map adds' });
    await card.waitFor();
    assert.match(await card.locator('p').first().innerText(), /fill types?.*\. Custom crops are on the Custom crops tab\.$/);
    await card.locator('summary', { hasText: 'Fill types' }).click();
    await card.locator('tr[data-key="fill:GOATCHEESE"]').waitFor();
    assert.match(await other.locator('h2', { hasText: 'Library' }).innerText(), /^Library \(0\)$/);
    await shot('content-products');
  });

  const picker = page.locator('.cs-dialog');
  const pickRow = (key) => picker.locator(`label[data-key="${key}"]`);

  await t.test('the crop is saved from the Custom crops tab with what it needs', async () => {
    await page.locator('#tabs .tab[data-tab="crops"]').click();
    await crops.getByRole('button', { name: 'Choose what to save…' }).click();
    await picker.waitFor();
    // Everything is offered ticked; the crop's fill type is needed, so it is locked.
    for (const key of ['crop:QUINOA', 'fill:QUINOA', 'fill:GOATCHEESE']) {
      assert.equal(await pickRow(key).locator('input').isChecked(), true, key);
    }
    assert.equal(await pickRow('fill:QUINOA').locator('input').isDisabled(), true);
    await shot('content-save-picker');
    await picker.getByRole('button', { name: 'Untick all' }).click();
    assert.equal(await picker.getByRole('button', { name: 'Save to library' }).isDisabled(), true);
    await pickRow('crop:QUINOA').locator('input').check();
    assert.equal(await pickRow('fill:QUINOA').locator('input').isChecked(), true);
    assert.equal(await pickRow('fill:GOATCHEESE').locator('input').isChecked(), false);
    assert.equal(await picker.locator('.cs-count').innerText(), '2 of 3 items ticked');
    await picker.getByRole('button', { name: 'Save to library' }).click();
    await page.locator('#toast', { hasText: 'Saved 1 crop, 1 fill type to your library; 1 item left out.' }).waitFor();
    await picker.waitFor({ state: 'detached' });
    assert.equal((await crops.locator('tr[data-name="QUINOA"] td').last().innerText()).trim(), 'saved');
    assert.match(await crops.locator('.ct-note').innerText(), /^Saved to your library on \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC\. 1 item left out on purpose\.$/);
    await shot('content-saved');
  });

  await t.test('the Library card lists the pack as this map\'s and deletes it', async () => {
    await page.locator('#tabs .tab[data-tab="content"]').click();
    const library = other.locator('.card', { hasText: 'Saved content, kept in' });
    await library.locator('h2', { hasText: 'Library (1)' }).waitFor();
    const row = library.locator('tr[data-pack="FS25_Quinoa"]');
    const cells = (await row.locator('td').allInnerTexts()).map((c) => c.trim());
    assert.match(cells[0], /this map$/);
    assert.equal(cells[1], '1 crop, 1 fill type');
    const listed = await (await s.invoke('packs_list', {})).json();
    assert.deepEqual(listed.map((p) => [p.id, p.skipped]), [['FS25_Quinoa', ['fill:GOATCHEESE']]]);
    await shot('content-library');
    await row.getByRole('button', { name: 'Delete' }).click();
    await question.getByRole('button', { name: 'Delete' }).click();
    await library.locator('h2', { hasText: 'Library (0)' }).waitFor();
    assert.deepEqual(await (await s.invoke('packs_list', {})).json(), []);
  });

  assert.deepEqual(pageErrors, []);
});
