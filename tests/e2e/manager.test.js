'use strict';
// The Content library window in headless Chromium against the real program: a generated map with a
// custom crop and sixty fill types is saved into the library, and the window lists what was saved.
// Pictures load only once their tile comes near the visible area; an item's price is edited on its
// Settings tab and saved, and after a reload of the page the item shows the new price; leaving with
// unsaved changes asks first; the edited item is added to a second map; one item is removed through
// the right-click menu and two ticked ones together, each after the dangerous-action dialog, and
// removing items that went away meanwhile is reported; and the content tab's "saved" mark opens
// the item in the window.
//
// Usage: node manager.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

harness.programArgs(__filename);

// Fill types with a picture; the others have none.
const WITH_ICON = ['AMARANTH', 'GOATCHEESE', 'ZUCCHINI'];
const FILLER = Array.from({ length: 56 }, (_, i) => 'FILLER' + String(i + 1).padStart(2, '0'));
const FILLS = ['AMARANTH', 'GOATCHEESE', 'QUINOA', 'ZUCCHINI', ...FILLER];
const fillType = (name) => ({ name, attrs: 'showOnPriceTable="true"', body: '            <economy pricePerLiter="1.5"/>\n' +
  (WITH_ICON.includes(name) ? `            <image hud="maps/huds/hud_fill_${name.toLowerCase()}.png"/>\n` : '') });

// Its own quinoa, planted in April and May and harvested in September, and the fill types above.
function mapFiles() {
  const files = { 'maps/foliage/quinoa/quinoa.xml': harness.foliageXml('QUINOA', { growth: true }) };
  for (const name of WITH_ICON) files[`maps/huds/hud_fill_${name.toLowerCase()}.png`] = harness.greyPng(16, 12, (x) => x * 16);
  return harness.cropMap('Harvest Hollow', {
    fills: FILLS.map(fillType), fruits: ['QUINOA'], crops: [['quinoa', 'foliage/quinoa/quinoa.xml']], files,
  });
}

test('the Content library window', { timeout: 180000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-manager' });
  const { page, pageErrors, shot } = s;
  const mapDir = harness.makeMap(path.join(s.root, 'maps', 'FS25_HarvestHollow'), mapFiles());
  const targetDir = harness.makeMap(path.join(s.root, 'maps', 'FS25_TargetFarm'),
    harness.cropMap('Target Farm', { fills: [{ name: 'CORN', title: 'Corn' }], fruits: [] }, 'MapB'));
  const added = await s.invoke('library_add', { paths: [mapDir, targetDir] });
  const addedText = await added.text();
  assert.equal(added.status, 200, addedText);
  const id = JSON.parse(addedText).library.maps.find((m) => m.title === 'Harvest Hollow').id;
  const saved = await s.invoke('content_save', { id });
  assert.equal(saved.status, 200, await saved.text());
  const packKeys = async () => (await (await s.invoke('packs_list', {})).json()).flatMap((p) => p.items.map((i) => i.key));
  assert.equal((await packKeys()).length, FILLS.length + 1);

  const view = page.locator('#managerView');
  const tileOf = (key) => view.locator(`.mg-tile[data-key="${key}"]`);
  const question = page.locator('.overlay.confirm .dialog');
  const toastText = (text) => page.locator('#toast', { hasText: text });
  const openWindow = async () => {
    await page.locator('#openManager').click();
    await tileOf('fill:QUINOA').waitFor();
  };
  const openQuinoa = async () => {
    await tileOf('fill:QUINOA').locator('.mg-open').click();
    await view.locator('.mg-item h1', { hasText: 'Quinoa' }).waitFor();
  };
  const price = view.locator('input[aria-label="Price per liter"]');

  await harness.openPage(s);

  await t.test('the window lists every saved item, pictures only once they come near', async () => {
    await openWindow();
    assert.equal(await view.locator('.mg-tile').count(), FILLS.length + 1);
    assert.match(await view.locator('.mg-head').innerText(), /61 items saved from 1 map/);
    // The totals count what the library card counts: each saved file once, and the bytes on disk.
    const [pack] = await (await s.invoke('packs_list', {})).json();
    const size = (n) => (n >= 1048576 ? (n / 1048576).toFixed(1) + ' MB' : n >= 1024 ? (n / 1024).toFixed(0) + ' KB' : n + ' B');
    assert.equal(await view.locator('.mg-totals').innerText(),
      '61 items saved from 1 map · ' + pack.files.toLocaleString('en-US') + ' files, ' + size(pack.bytes));
    const first = tileOf('fill:AMARANTH').locator('.mg-pic img');
    await first.waitFor();
    assert.match(await tileOf('fill:AMARANTH').locator('.mg-pic').getAttribute('title'), /^hud_fill_amaranth\.png · 16 x 12 · \S/);
    // Zucchini sorts last: far below the visible part, its picture is not asked for yet, once the
    // tiles near it have had theirs.
    await harness.settled(page);
    const last = tileOf('fill:ZUCCHINI').locator('.mg-pic');
    assert.equal(await last.locator('img').count(), 0);
    await shot('manager-grid');
    await last.scrollIntoViewIfNeeded();
    await last.locator('img').waitFor();
    // The type tab narrows the grid to the crop.
    await view.locator('.mg-sections .tab[data-section="crop"]').click();
    assert.deepEqual(await view.locator('.mg-tile').evaluateAll((ts) => ts.map((x) => x.dataset.key)), ['crop:QUINOA']);
    await view.locator('.mg-sections .tab[data-section="all"]').click();
  });

  await t.test('a picture opens large with its size and format', async () => {
    await tileOf('fill:AMARANTH').locator('.mg-open').click();
    await view.locator('.mg-item h1', { hasText: 'Amaranth' }).waitFor();
    await view.locator('.mg-figure button.mg-pic').click();
    const large = page.locator('.mg-picture-dialog');
    await large.locator('img').waitFor();
    assert.equal(await large.locator('h2').innerText(), 'Icon');
    assert.match(await large.locator('.mg-large-line').innerText(), /^maps\/huds\/hud_fill_amaranth\.png · 16 x 12 pixels · \S+ · \d+ B$/);
    await page.keyboard.press('Escape');
    await large.waitFor({ state: 'detached' });
    await view.locator('.mg-back').click();
    await tileOf('fill:QUINOA').waitFor();
  });

  await t.test('an edited price is saved and still there after a reload', async () => {
    await openQuinoa();
    await view.locator('.mg-item-tabs .tab', { hasText: 'Settings' }).click();
    assert.equal(await price.inputValue(), '1.5');
    const save = view.locator('.mg-save');
    assert.deepEqual([await save.innerText(), await save.isDisabled()], ['No changes', true]);
    await price.fill('2.75');
    assert.deepEqual([await save.innerText(), await save.isDisabled()], ['Save changes', false]);
    // Typing the old value back forgets the change.
    await price.fill('1.5');
    assert.equal(await save.innerText(), 'No changes');
    await price.fill(' 2.75');
    await shot('manager-item-settings');
    await save.click();
    await toastText('QUINOA saved. Maps you add it to from now on get the edited version.').waitFor();
    assert.equal(await save.innerText(), 'No changes');
    await view.locator('.mg-item h1 .tag', { hasText: 'edited' }).waitFor();

    await page.reload();
    await harness.dismissLaunchInfo(page);
    await openWindow();
    await openQuinoa();
    await view.locator('.mg-item-tabs .tab', { hasText: 'Settings' }).click();
    assert.equal(await price.inputValue(), '2.75');
  });

  await t.test('leaving with unsaved changes asks first', async () => {
    await price.fill('3');
    await view.locator('.mg-back').click();
    assert.match(await question.innerText(), /Leave this item without saving your changes\?/);
    await question.getByRole('button', { name: 'Keep editing' }).click();
    // Opening a map is the frame's leave check: the library asks before it closes.
    await page.locator('.map-item', { hasText: 'Harvest Hollow' }).click();
    assert.match(await question.locator('h2').innerText(), /Unsaved changes$/);
    assert.match(await question.innerText(), /Close the library without saving your changes to this item\?/);
    await question.getByRole('button', { name: 'Keep editing' }).click();
    assert.ok(await view.isVisible());
    assert.equal(await price.inputValue(), '3');
    await page.locator('.map-item', { hasText: 'Harvest Hollow' }).click();
    await question.getByRole('button', { name: 'Discard changes' }).click();
    await page.locator('#mapTitle', { hasText: 'Harvest Hollow' }).waitFor();
    assert.ok(await view.isHidden());
  });

  await t.test('the edited item is added to another map', async () => {
    await openWindow();
    await openQuinoa();
    await view.getByRole('button', { name: 'Add to maps…' }).click();
    const dialog = page.locator('.cs-dialog');
    const row = (title) => dialog.locator('.cs-row', { hasText: title });
    await row('Target Farm').locator('.cs-detail', { hasText: 'can be added' }).waitFor();
    await row('Harvest Hollow').locator('.cs-detail:not(:has-text("Comparing"))').waitFor();
    assert.equal(await row('Harvest Hollow').locator('input').isDisabled(), true);
    await shot('manager-add-to-maps');
    await row('Target Farm').locator('input').check();
    await dialog.getByRole('button', { name: 'Add', exact: true }).click();
    await toastText('Added Quinoa to Target Farm. Their Backups tabs can undo it.').waitFor();
    await dialog.waitFor({ state: 'detached' });
    const written = fs.readFileSync(path.join(targetDir, 'maps/config/fillTypes.xml'), 'utf8');
    assert.match(written, /<fillType name="QUINOA"[\s\S]*pricePerLiter="2\.75"/);
  });

  // Scrolled there first: a scroll closes an open menu, as it should.
  const rightClick = async (key) => {
    await tileOf(key).scrollIntoViewIfNeeded();
    await harness.nextFrames(page);  // the scroll's event has come
    await tileOf(key).click({ button: 'right' });
  };

  // The dangerous-action dialog wants its code typed.
  const confirmWithCode = async (button) => {
    const code = await question.locator('.code-value').innerText();
    await question.locator('input').fill(code);
    await question.getByRole('button', { name: button, exact: true }).click();
  };

  await t.test('an item is removed through its menu after the dangerous-action dialog', async () => {
    await openWindow();
    await rightClick('fill:GOATCHEESE');
    await page.locator('.menu button', { hasText: 'Remove from library…' }).click();
    assert.match(await question.innerText(), /Remove Goatcheese from your library\?\s+It can no longer be added to maps\. Maps that already have it keep it, and the map it was saved from is not touched\. Saving that map again brings back the original\./);
    await shot('manager-remove-one');
    await confirmWithCode('Remove');
    await toastText('Goatcheese removed from your library.').waitFor();
    assert.equal(await tileOf('fill:GOATCHEESE').count(), 0);
    assert.ok(!(await packKeys()).includes('fill:GOATCHEESE'));
  });

  await t.test('ticked items are removed together', async () => {
    for (const key of ['fill:FILLER01', 'fill:FILLER02']) await tileOf(key).locator('.mg-tick').check();
    assert.equal(await view.locator('.mg-tick-count').innerText(), '2 items ticked');
    await view.getByRole('button', { name: 'Remove ticked…' }).click();
    assert.match(await question.innerText(), /Remove these 2 items from your library\?\s+• Filler01\n• Filler02\s+They can no longer be added to maps\./);
    await confirmWithCode('Remove 2 items');
    await toastText('2 items removed from your library.').waitFor();
    assert.equal(await view.locator('.mg-tile').count(), FILLS.length + 1 - 3);
    assert.equal(await view.locator('.mg-tick-count').innerText(), '');
  });

  await t.test('removing an item that went away meanwhile says so and lists the library afresh', async () => {
    const gone = await s.invoke('library_item_delete', { packId: 'FS25_HarvestHollow', key: 'fill:FILLER03' });
    assert.equal(gone.status, 200, await gone.text());
    await tileOf('fill:FILLER03').locator('.mg-tick').check();
    await tileOf('fill:FILLER04').locator('.mg-tick').check();
    await view.getByRole('button', { name: 'Remove ticked…' }).click();
    await confirmWithCode('Remove 2 items');
    await page.locator('#toast.error', { hasText: '1 item removed. 1 item could not be removed:\nfill:FILLER03: ' }).waitFor();
    assert.equal(await tileOf('fill:FILLER03').count(), 0);
    assert.equal(await tileOf('fill:FILLER04').count(), 0);

    await s.invoke('library_item_delete', { packId: 'FS25_HarvestHollow', key: 'fill:FILLER05' });
    await rightClick('fill:FILLER05');
    await page.locator('.menu button', { hasText: 'Remove from library…' }).click();
    await confirmWithCode('Remove');
    await page.locator('#toast.error', { hasText: 'That item is no longer in the library.' }).waitFor();
    await tileOf('fill:FILLER05').waitFor({ state: 'detached' });
  });

  await t.test('the content tab opens a saved item in the window', async () => {
    await view.getByRole('button', { name: 'Close' }).click();
    await page.locator('#tabs .tab[data-tab="crops"]').click();
    await page.locator('#tab-crops tr[data-name="QUINOA"] .ct-open-saved').click();
    await view.locator('.mg-item h1', { hasText: 'Quinoa' }).waitFor();
    assert.equal(await view.locator('.mg-item-tabs .tab.active').innerText(), 'Overview');
    await view.locator('.mg-item-tabs .tab', { hasText: 'Calendar' }).click();
    assert.equal(await view.locator('.mg-harvest', { hasText: 'Yes' }).count(), 1);
    await shot('manager-item-calendar');
    await view.locator('.mg-item-tabs .tab', { hasText: 'Overview' }).click();
    await shot('manager-item-overview');
  });

  assert.deepEqual(pageErrors, []);
});
