'use strict';
// The Farms & placeables tab in headless Chromium against the real program: a generated map with
// a vehicles list of three entries (one of them holding a nested farm id) and two farmlands. The
// map shows the farmland outline under the markers, and a marker's popup tells the entry's farm,
// farmland and position. One vehicle is ticked and moved to farm 3 through the tick bar; the list
// file changes only in that entry, the tab shows the new farm, and the Backups entry of the move
// puts the file back byte for byte.
//
// Usage: node farms.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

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
const MAP_XML = '<map>\n    <filename>maps/map.i3d</filename>\n    <farmlands filename="maps/farmlands.xml"/>\n</map>\n';
const FARMLANDS = '<map><farmlands densityMapFilename="maps/farmlands.png" pricePerHa="1000">' +
  '<farmland id="1" defaultFarmProperty="true"/><farmland id="2" npcName="Anna"/></farmlands></map>\n';

function descriptor(title) {
  return harness.mapFiles(title)['modDesc.xml']
    .replace('configFilename="maps/map.xml"', 'configFilename="maps/map.xml" defaultVehiclesXMLFilename="maps/vehicles.xml"');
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
  }));
  const listFile = path.join(mapDir, 'maps', 'vehicles.xml');
  await harness.addMaps(s, [mapDir]);
  await harness.openPage(s);
  await harness.openMap(page, 'Farm Valley');

  const view = page.locator('#tab-farms');
  await t.test('the tab lists the entries with their farms', async () => {
    await page.locator('#tabs .tab[data-tab="farms"]').click();
    await view.locator('.fm-table').waitFor();
    const rows = view.locator('.fm-table tbody tr');
    assert.equal(await rows.count(), 3);
    assert.match(await rows.nth(0).innerText(), /tractor[\s\S]*farm 1/);
    assert.match(await rows.nth(2).innerText(), /combine[\s\S]*farm 2/);
    assert.equal(await view.locator('.fm-marker').count(), 2);
    await shot('farms-list');
  });

  await t.test('the map lies on the farmland outline and a marker opens its popup', async () => {
    assert.equal(await view.locator('img.fm-outline').count(), 1);
    assert.match(await view.locator('.fm-legend').innerText(), /Farm 1 2[\s\S]*Farm 2 0/);
    await view.locator('.fm-marker[data-key="vehicles|0"]').click();
    const popup = view.locator('.fm-popup');
    await popup.waitFor({ state: 'visible' });
    const text = await popup.innerText();
    assert.match(text, /Farm 1 · Player farm/);
    assert.match(text, /Farmland\s+2 · 209\.72 ha · price 209,715 · Anna/);
    assert.match(text, /Position\s+x 100\.0 · z -40\.0 · height 0\.0 · heading 0°/);
    await shot('farms-popup');
    await popup.getByRole('button', { name: 'Tick to move or remove' }).click();
    await view.locator('.fm-tickbar').getByText('1 entry ticked').waitFor();
    await view.locator('.fm-tickbar').getByRole('button', { name: 'Clear' }).click();
  });

  await t.test('a ticked vehicle moves to farm 3, and only its bytes change', async () => {
    const row = view.locator('.fm-table tbody tr').nth(0);
    await row.locator('input[type=checkbox]').check();
    const bar = view.locator('.fm-tickbar');
    await bar.getByText('1 entry ticked').waitFor();
    await bar.locator('select').selectOption('3');
    await bar.getByRole('button', { name: 'Move', exact: true }).click();
    await page.locator('#toast', { hasText: '1 entry moved to farm 3.' }).waitFor();
    assert.equal(fs.readFileSync(listFile, 'utf8'),
      VEHICLES.replace('uniqueId="vehicleA" farmId="1"', 'uniqueId="vehicleA" farmId="3"')
        .replace('<component index="1" farmId="1"/>', '<component index="1" farmId="3"/>'));
    await view.locator('.fm-table tbody tr').nth(0).getByText('farm 3').waitFor();
    await shot('farms-moved');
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

  await t.test('the Backups entry of the move puts the list back byte for byte', async () => {
    const id = await harness.openMapId(page);
    const history = await (await s.invoke('backups_list', { id })).json();
    const entry = history.items.find((b) => b.action === 'Move 1 default vehicles to farm 3');
    assert.ok(entry, JSON.stringify(history));
    const reverted = await s.invoke('backup_revert', { id, backupId: entry.id });
    assert.equal(reverted.status, 200, await reverted.text());
    assert.equal(fs.readFileSync(listFile, 'utf8'), VEHICLES);
  });

  assert.deepEqual(pageErrors, []);
});
