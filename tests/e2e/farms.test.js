'use strict';
// The Farms & placeables tab in headless Chromium against the real program: a generated map with
// a vehicles list of three entries (one of them holding a nested farm id) and two farmlands. The
// list has one section per farm with its move control; the map shows the farmland outline under
// the markers, a marker's popup tells the entry's farm, farmland and position, and the map zooms
// to a row's marker, pans under a drag that is no click, zooms about the pointer and fits again.
// One vehicle is ticked and moved to farm 3 through the selection bar (the list file changes only
// in that entry), another through its section's move control; the entry editor refuses a bad
// attribute name, the add dialog refuses a spot off the map, a tick whose entry moved is dropped
// on reload; and the Backups entries of the moves put the file back byte for byte. On a
// real-sized map one default placeable is moved to farm 2: its change is titled for one on the
// Backups tab and reverted there.
//
// Usage: node farms.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');
const bigmap = require('./bigmap');

harness.programArgs(__filename);

const VEHICLES = [
  '<?xml version="1.0" encoding="utf-8" standalone="no"?>',
  '<vehicles>',
  '    <vehicle filename="data/vehicles/a/tractor.xml" uniqueId="vehicleA" farmId="1" position="100 0 -40">',
  '        <component index="1" farmId="1"/>',
  '    </vehicle>',
  "    <vehicle filename='data/vehicles/b/trailer.xml' uniqueId='vehicleB' farmId='1' position='-200 0 300'/>",
  '    <vehicle filename="data/vehicles/c/combine.xml" uniqueId="vehicleC" farmId="2"/>',
  '</vehicles>',
  ''].join('\r\n');

// Farmland 1 on the left half of the map, farmland 2 on the right (64 px over 2048 m).
const MAP_XML = '<map imageFilename="maps/overview.png">\n    <filename>maps/map.i3d</filename>\n    <farmlands filename="maps/farmlands.xml"/>\n</map>\n';
const FARMLANDS = '<map><farmlands densityMapFilename="maps/farmlands.png" pricePerHa="1000">' +
  '<farmland id="1" defaultFarmProperty="true"/><farmland id="2" npcName="Anna"/></farmlands></map>\n';

function descriptor(title) {
  return harness.mapFiles(title)['modDesc.xml']
    .replace('configFilename="maps/map.xml"', 'configFilename="maps/map.xml" defaultVehiclesXMLFilename="maps/vehicles.xml"')
    .replace('</modDesc>', '    <storeItems>\n        <storeItem xmlFilename="xml/shed.xml"/>\n    </storeItems>\n</modDesc>');
}

test('moving a starting vehicle to another farm and undoing it', { timeout: 180000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-farms' });
  const { page, pageErrors, shot } = s;
  const mapDir = harness.makeMap(path.join(s.root, 'maps', 'FS25_Farms'), harness.mapFiles('Farm Valley', {
    'modDesc.xml': descriptor('Farm Valley'),
    'maps/vehicles.xml': VEHICLES,
    'maps/map.xml': MAP_XML,
    'maps/farmlands.xml': FARMLANDS,
    'maps/farmlands.png': harness.greyPng(64, 64, (x) => (x < 32 ? 1 : 2)),
    'maps/overview.png': harness.greyPng(128, 128, (x, y) => 60 + ((x >> 4) + (y >> 4)) % 2 * 100),
    'xml/shed.xml': '<placeable type="silo"><storeData><name>Shed</name><category>sheds</category><price>5000</price></storeData></placeable>\n',
  }));
  const listFile = path.join(mapDir, 'maps', 'vehicles.xml');
  await harness.addMaps(s, [mapDir]);
  await harness.openPage(s);
  await harness.openMap(page, 'Farm Valley');

  const view = page.locator('#tab-farms');
  await t.test('the tab lists the entries in one section per farm', async () => {
    await page.locator('#tabs .tab[data-tab="farms"]').click();
    await view.locator('.fm-section').first().waitFor();
    const sections = view.locator('.fm-section');
    assert.equal(await sections.count(), 2);
    const farm1 = view.locator('.fm-section[data-farm="1"]');
    assert.match(await farm1.locator('.fm-section-head').innerText(), /Farm 1 · Player farm[\s\S]*2 vehicles/);
    assert.equal(await farm1.locator('.fm-row').count(), 2);
    assert.match(await farm1.locator('.fm-row').nth(0).innerText(), /tractor[\s\S]*Farmland 2 · not owned[\s\S]*100, -40/);
    // Farm 1's move control offers the other farms, farm 0 first; the others offer farm 1 first.
    assert.equal(await farm1.locator('.fm-move select').inputValue(), '0');
    assert.equal(await farm1.locator('.fm-move option').count(), 8);
    const farm2 = view.locator('.fm-section[data-farm="2"]');
    assert.equal(await farm2.locator('.fm-move select').inputValue(), '1');
    assert.match(await farm2.locator('.fm-row').innerText(), /combine/);
    assert.equal(await view.locator('.fm-marker').count(), 2);
    // The game's own vehicles cannot be looked for without a game folder: they are not called missing.
    const tags = await farm1.locator('.fm-row').nth(0).locator('.fm-tag').allTextContents();
    assert.ok(tags.includes('game folder not set') && !tags.includes('file not found'), tags.join(', '));
    assert.match(await farm1.locator('.fm-row').nth(0).locator('.fm-tag', { hasText: 'game folder not set' }).getAttribute('title'),
      /Settings…/);
    await shot('farms-list');
  });

  await t.test('the search leaves a section without rows saying so', async () => {
    const search = view.getByRole('searchbox', { name: 'Search' });
    await search.fill('combine');
    await view.locator('.fm-section[data-farm="1"]').getByText('Nothing here matches the filter.').waitFor();
    assert.equal(await view.locator('.fm-section[data-farm="1"] .fm-move').count(), 0);
    assert.equal(await view.locator('.fm-marker').count(), 0);
    await search.fill('');
    await view.locator('.fm-section[data-farm="1"] .fm-row').nth(1).waitFor();
  });

  // The map picture comes apart from the list, as image bytes: its middle half, 64 px a side.
  const mapPictureShown = () => page.waitForFunction(() => {
    const img = document.querySelector('#tab-farms img.fm-map-pic:not(.fm-outline)');
    return img && img.complete && img.naturalWidth === 64 && img.src.startsWith('blob:');
  }, null, { timeout: 30000 });

  await t.test('the map lies on the map picture and the farmland outline and a marker opens its popup', async () => {
    await mapPictureShown();
    assert.equal(await view.locator('img.fm-outline').count(), 1);
    // The legend counts what the lists hold: farm 2's one entry has no place on the map.
    assert.deepEqual(await view.locator('.fm-legend .fm-legend-item').allInnerTexts(), ['Farm 1: 2', 'Farm 2: 1 (0 on the map)']);
    await view.locator('.fm-marker[data-key="vehicles|0"]').click();
    const popup = view.locator('.fm-popup');
    await popup.waitFor({ state: 'visible' });
    const text = await popup.innerText();
    assert.match(text, /Farm 1 · Player farm/);
    assert.match(text, /Farmland\s+2 · 209\.72 ha · price 209,715 · Anna/);
    assert.match(text, /Position\s+x 100\.0 · z -40\.0 · height 0\.0 · heading 0°/);
    await shot('farms-popup');
    await popup.getByRole('button', { name: 'Tick to move or remove' }).click();
    await view.locator('.fm-tickbar').getByText('1 selected').waitFor();
    await view.locator('.fm-tickbar').getByRole('button', { name: 'Clear' }).click();
  });

  // The map is square in a taller box: a fault in where the fitted map lies moves the marker off
  // the point it should stay on.
  await t.test('a row brings its marker to the middle, a drag is no click, and Fit puts the map back', async () => {
    const marker = view.locator('.fm-marker[data-key="vehicles|0"]');
    const middle = async (locator) => { const b = await locator.boundingBox(); return [b.x + b.width / 2, b.y + b.height / 2]; };
    const near = (a, b, what) => assert.ok(Math.hypot(a[0] - b[0], a[1] - b[1]) < 2, `${what}: ${a} is not at ${b}`);
    const fitted = await middle(marker);
    const popup = view.locator('.fm-popup');
    assert.equal(await popup.isVisible(), true);
    await view.locator('.fm-row[data-key="vehicles|0"] .fm-row-name').click();
    const [sx, sy] = await middle(view.locator('.fm-view'));
    const zoomed = await middle(marker);
    near(zoomed, [sx, sy], 'the marker of the clicked row');

    await page.mouse.move(sx - 100, sy + 80);
    await page.mouse.down();
    await page.mouse.move(sx - 40, sy + 40, { steps: 5 });
    await page.mouse.up();
    const dragged = await middle(marker);
    near(dragged, [zoomed[0] + 60, zoomed[1] - 40], 'the marker after the drag');
    assert.equal(await popup.isVisible(), true);
    // The wheel zooms about the pointer: the marker under it stays there while the map grows.
    const mapWidth = async () => (await view.locator('.fm-overlay').boundingBox()).width;
    const before = await mapWidth();
    await page.mouse.move(...dragged);
    await page.mouse.wheel(0, -100);
    await page.waitForFunction((w) => document.querySelector('#tab-farms .fm-overlay').getBoundingClientRect().width > w * 1.2, before);
    near(await middle(marker), dragged, 'the marker under the wheel');
    // A press that does not move is a click on the map: it closes the popup.
    await page.mouse.click(sx - 100, sy + 80);
    await popup.waitFor({ state: 'hidden' });
    await view.locator('.fm-mapbar').getByRole('button', { name: 'Fit', exact: true }).click();
    near(await middle(marker), fitted, 'the marker of the fitted map');
  });

  await t.test('a ticked vehicle moves to farm 3, and only its bytes change', async () => {
    const row = view.locator('.fm-row[data-key="vehicles|0"]');
    await row.locator('input[type=checkbox]').check();
    const bar = view.locator('.fm-tickbar');
    await bar.getByText('1 selected').waitFor();
    await bar.locator('select').selectOption('3');
    await bar.getByRole('button', { name: 'Move to farm', exact: true }).click();
    await page.locator('#toast', { hasText: '1 entry moved to Farm 3 · Multiplayer farm.' }).waitFor();
    assert.equal(fs.readFileSync(listFile, 'utf8'),
      VEHICLES.replace('uniqueId="vehicleA" farmId="1"', 'uniqueId="vehicleA" farmId="3"')
        .replace('<component index="1" farmId="1"/>', '<component index="1" farmId="3"/>'));
    await view.locator('.fm-section[data-farm="3"] .fm-row[data-key="vehicles|0"]').waitFor();
    await mapPictureShown();
    // The moved entry is on another farm now: its tick does not stay on.
    assert.equal(await view.locator('.fm-tickbar').count(), 0);
    assert.equal(await view.locator('.fm-row[data-key="vehicles|0"] input[type=checkbox]').isChecked(), false);
    await shot('farms-moved');
  });

  await t.test("a section's move control moves the rows it shows", async () => {
    const farm2 = view.locator('.fm-section[data-farm="2"]');
    await farm2.locator('.fm-move select').selectOption('4');
    await farm2.getByRole('button', { name: 'Move 1 to' }).click();
    await page.locator('#toast', { hasText: '1 entry moved to Farm 4 · Multiplayer farm.' }).waitFor();
    assert.match(fs.readFileSync(listFile, 'utf8'), /uniqueId="vehicleC" farmId="4"/);
    await view.locator('.fm-section[data-farm="4"] .fm-row[data-key="vehicles|2"]').waitFor();
    assert.equal(await view.locator('.fm-section[data-farm="2"]').count(), 0);
  });

  await t.test('the entry editor refuses an attribute name the XML cannot hold', async () => {
    const before = fs.readFileSync(listFile, 'utf8');
    await view.locator('.fm-row[data-key="vehicles|1"]').dblclick();
    const dlg = page.locator('.fm-dialog');
    await dlg.waitFor();
    assert.match(await dlg.innerText(), /<vehicle> · entry 2 of maps\/vehicles\.xml, line 6/);
    await dlg.getByRole('button', { name: '+ Add attribute' }).click();
    const names = dlg.getByRole('textbox', { name: 'Attribute name' });
    await names.last().fill('1abc');
    await dlg.getByRole('textbox', { name: 'Value' }).last().fill('x');
    await dlg.getByRole('button', { name: 'Save', exact: true }).click();
    await page.locator('#toast', { hasText: '"1abc" is not a valid attribute name.' }).waitFor();
    assert.equal(fs.readFileSync(listFile, 'utf8'), before);
    await page.keyboard.press('Escape');
    const discard = page.locator('.dialog.danger', { hasText: 'Discard the changes?' });
    await discard.getByRole('button', { name: 'Discard' }).click();
    await dlg.waitFor({ state: 'detached' });
  });

  await t.test('the add dialog checks where the new entry stands', async () => {
    await view.getByRole('button', { name: '+ Add…' }).click();
    const dlg = page.locator('.fm-dialog');
    await dlg.waitFor();
    const add = dlg.getByRole('button', { name: 'Add', exact: true });
    const problem = dlg.locator('.fm-problem');
    // Nothing in red before anything was done; Add waits for a pick.
    assert.equal(await problem.innerText(), '');
    assert.equal(await add.isDisabled(), true);
    await dlg.locator('.fm-shop-item', { hasText: 'Shed' }).click();
    assert.equal(await problem.innerText(), 'Pick where it should stand.');
    assert.equal(await add.isDisabled(), true);
    await dlg.getByRole('textbox', { name: 'z', exact: true }).fill('0');
    const x = dlg.getByRole('textbox', { name: 'x', exact: true });
    await x.fill('1024');
    assert.equal(await problem.innerText(), '');
    assert.equal(await add.isDisabled(), false);
    await x.fill('1024.1');
    assert.equal(await problem.innerText(), 'That is off the map (it runs from -1,024 to 1,024).');
    assert.equal(await add.isDisabled(), true);
    await dlg.getByRole('textbox', { name: 'Heading' }).fill('north');
    await x.fill('5');
    assert.equal(await problem.innerText(), 'Heading and height must be numbers.');
    await dlg.getByRole('textbox', { name: 'Heading' }).fill('90');
    // Picking the spot hides the dialog until the map is clicked; the click fills x and z.
    await dlg.getByRole('button', { name: 'Pick on the map' }).click();
    await view.locator('.fm-picknote').waitFor({ state: 'visible' });
    assert.equal(await dlg.isVisible(), false);
    const box = await view.locator('.fm-view').boundingBox();
    await page.mouse.click(box.x + box.width * 0.3, box.y + box.height * 0.3);  // beside the focused marker
    await dlg.waitFor({ state: 'visible' });
    assert.equal(await view.locator('.fm-picknote').isVisible(), false);
    const picked = Number(await x.inputValue());
    assert.ok(Math.abs(picked) < 1024, String(picked));
    assert.equal(await problem.innerText(), '');
    await shot('farms-add');

    // A refusal naming one of the entry's fields, here the farm, brings that field into view with
    // its message, in the smallest window and with the dialog scrolled to its Add button.
    await page.setViewportSize({ width: 860, height: 560 });
    const refusal = 'Farm id must be 0 (common ground) to 8.';
    await page.route('**/invoke/farm_add', (route) => route.fulfill({
      status: 400, contentType: 'text/plain; charset=utf-8', headers: { 'x-vrn-error-field': 'farm_id' }, body: refusal }));
    await dlg.evaluate((d) => { d.scrollTop = d.scrollHeight; });
    await add.click();
    const farm = dlg.locator('[data-error-field=farm_id]');
    await farm.locator('.form-error', { hasText: refusal }).waitFor();
    const seen = await farm.evaluate((f) => {
      const d = f.closest('.dialog').getBoundingClientRect();
      const inView = (node) => { const r = node.getBoundingClientRect(); return r.top >= d.top && r.bottom <= Math.min(d.bottom, innerHeight); };
      return { select: inView(f.querySelector('select')), message: inView(f.querySelector('.form-error')) };
    });
    assert.deepEqual(seen, { select: true, message: true });
    await page.unroute('**/invoke/farm_add');
    await page.setViewportSize({ width: 1280, height: 900 });
    await dlg.getByRole('button', { name: 'Cancel' }).click();
    await dlg.waitFor({ state: 'detached' });
  });

  await t.test('a tick whose entry another change moved is dropped on reload', async () => {
    const before = fs.readFileSync(listFile, 'utf8');
    await view.locator('.fm-row[data-key="vehicles|1"] input[type=checkbox]').check();
    await view.locator('.fm-tickbar').getByText('1 selected').waitFor();
    // Another program drops the first vehicle: the combine now sits at index 1.
    fs.writeFileSync(listFile, before.replace(/ {4}<vehicle filename="data\/vehicles\/a[\s\S]*?<\/vehicle>\r\n/, ''));
    await page.locator('#reloadMap').click();
    await view.locator('.fm-row[data-key="vehicles|1"]', { hasText: 'Combine' }).waitFor();
    assert.equal(await view.locator('.fm-tickbar').count(), 0);
    fs.writeFileSync(listFile, before);
    await page.locator('#reloadMap').click();
    await view.locator('.fm-row[data-key="vehicles|2"]', { hasText: 'Combine' }).waitFor();
  });

  await t.test('a list changed since it was read is refused', async () => {
    const id = await harness.openMapId(page);
    const lists = await (await s.invoke('farm_list', { id })).json();
    const seen = { stamp: lists[0].stamp, entries: [{ index: 1, tag: 'vehicle', key: 'vehicleB' }] };
    fs.appendFileSync(listFile, '<!-- edited elsewhere -->\r\n');
    const refused = await s.invoke('farm_set', { id, kind: 'vehicles', indices: [1], farmId: 4, seen });
    assert.notEqual(refused.status, 200);
    assert.match(await refused.text(), /The list changed since it was read\. Reload and try again\./);
    fs.writeFileSync(listFile, fs.readFileSync(listFile, 'utf8').replace('<!-- edited elsewhere -->\r\n', ''));
  });

  await t.test('the Backups entries of the moves put the list back byte for byte', async () => {
    const id = await harness.openMapId(page);
    const history = await (await s.invoke('backups_list', { id })).json();
    const entry = history.items.find((b) => b.action === 'Move 1 default vehicle to farm 3');
    // The later move to farm 4 is put back first, then this one.
    const later = history.items.find((b) => b.action === 'Move 1 default vehicle to farm 4');
    assert.ok(later, JSON.stringify(history));
    const first = await s.invoke('backup_revert', { id, backupId: later.id });
    assert.equal(first.status, 200, await first.text());
    assert.ok(entry, JSON.stringify(history));
    await page.locator('#reloadMap').click();
    // A tick on the moved vehicle does not outlive the revert that puts it back on farm 1.
    await view.locator('.fm-section[data-farm="3"] .fm-row[data-key="vehicles|0"] input[type=checkbox]').check();
    await view.locator('.fm-tickbar').getByText('1 selected').waitFor();
    await page.locator('#tabs .tab[data-tab="backups"]').click();
    await page.locator('#tab-backups .backup-row', { hasText: entry.action }).first()
      .getByRole('button', { name: 'Revert' }).click();
    await page.locator('.overlay.confirm .dialog').getByRole('button', { name: 'Revert' }).click();
    await page.locator('#toast', { hasText: 'Reverted: ' + entry.action }).waitFor({ timeout: 60000 });
    assert.equal(fs.readFileSync(listFile, 'utf8'), VEHICLES);
    await page.locator('#tabs .tab[data-tab="farms"]').click();
    await view.locator('.fm-section[data-farm="1"] .fm-row[data-key="vehicles|0"]').waitFor();
    assert.equal(await view.locator('.fm-tickbar').count(), 0);
    assert.equal(await view.locator('.fm-row[data-key="vehicles|0"] input[type=checkbox]').isChecked(), false);
  });

  assert.deepEqual(pageErrors, []);
});

test('moving one default placeable of a real-sized map, titled for one on the Backups tab', { timeout: 240000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-farms-big' });
  const { page, pageErrors, shot } = s;
  const mapDir = harness.makeMap(path.join(s.root, 'maps', 'FS25_GrandValley'),
    bigmap.bigMapFiles({ title: 'Grand Valley', mapId: 'GrandValley' }));
  const listFile = path.join(mapDir, 'maps', 'config', 'placeables.xml');
  const before = fs.readFileSync(listFile);
  await harness.addMaps(s, [mapDir]);
  await harness.openPage(s);
  await harness.openMap(page, 'Grand Valley');
  const view = page.locator('#tab-farms');
  const title = 'Move 1 default placeable to farm 2';

  await t.test('the move is titled in the form the count takes', async () => {
    await page.locator('#tabs .tab[data-tab="farms"]').click();
    const row = view.locator('.fm-section[data-farm="0"] .fm-row[data-key="placeables|0"]');
    await row.locator('input[type=checkbox]').check({ timeout: 60000 });
    const bar = view.locator('.fm-tickbar');
    await bar.getByText('1 selected').waitFor();
    await bar.locator('select').selectOption('2');
    await bar.getByRole('button', { name: 'Move to farm', exact: true }).click();
    await page.locator('#toast', { hasText: /^1 entry moved to Farm 2\b/ }).waitFor({ timeout: 60000 });
    await view.locator('.fm-section[data-farm="2"] .fm-row[data-key="placeables|0"]').waitFor();
    assert.notDeepEqual(fs.readFileSync(listFile), before);

    await page.locator('#tabs .tab[data-tab="backups"]').click();
    const titles = page.locator('#tab-backups .backup-row .title');
    await titles.first().waitFor();
    assert.deepEqual(await titles.allInnerTexts(), [title]);
    await shot('farms-big-backups');
  });

  await t.test('the Backups tab puts the list back byte for byte', async () => {
    await page.locator('#tab-backups .backup-row', { hasText: title }).getByRole('button', { name: 'Revert' }).click();
    await page.locator('.overlay.confirm .dialog').getByRole('button', { name: 'Revert' }).click();
    await page.locator('#toast', { hasText: 'Reverted: ' + title }).waitFor({ timeout: 60000 });
    assert.deepEqual(fs.readFileSync(listFile), before);
  });

  assert.deepEqual(pageErrors, []);
});
