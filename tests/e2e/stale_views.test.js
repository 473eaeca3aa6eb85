'use strict';
// What a tab showed before must not outlive the map it showed: a change reverted on the Backups
// tab is gone from the tab that showed it without a reload, and the Data layers tab's pictures and
// painter never carry over to another map (one a folder, one a zip, with a layer of the same path).
//
// Usage: node stale_views.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

harness.programArgs(__filename);

const LAYER = harness.PAINT_LAYER;
const layerMap = harness.paintLayerMap;

test('views after a revert and on another map', { timeout: 180000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-stale' });
  const { root, page, pageErrors, shot } = s;
  const folderMap = harness.makeMap(path.join(root, 'maps', 'FS25_FolderMap'), layerMap('Folder Map', 'FolderMap'));
  const zipMap = harness.makeMap(path.join(root, 'maps', 'FS25_ZipMap.zip'), layerMap('Zip Map', 'ZipMap'));
  const modDescFile = path.join(folderMap, 'modDesc.xml');
  const modDesc = fs.readFileSync(modDescFile, 'utf8');
  await harness.addMaps(s, [folderMap, zipMap]);
  await harness.openPage(s);
  await harness.openMap(page, 'Folder Map');

  const toast = page.locator('#toast');
  const showTab = (key) => page.locator(`#tabs .tab[data-tab="${key}"]`).click();

  // A second page on the same map, showing its Backups tab: it follows what the first one does.
  const other = await page.context().newPage();
  await other.goto(s.url);
  await harness.dismissLaunchInfo(other);
  await harness.openMap(other, 'Folder Map');
  await other.locator('#tabs .tab[data-tab="backups"]').click();
  await other.locator('#tab-backups').getByText('No changes have been made to this map with the app yet.', { exact: false }).waitFor();
  const otherRows = other.locator('#tab-backups .backup-row');

  await t.test('a dependency listed and then reverted is gone from the Required mods tab', async () => {
    const view = page.locator('#tab-mods');
    await showTab('mods');
    await view.getByText('This map does not need any other mod.').waitFor();
    await view.getByLabel('Name of the mod to list as a dependency').fill('FS25_Extra');
    await view.getByRole('button', { name: 'List as dependency' }).click();
    await toast.getByText('1 mod listed under <dependencies> in modDesc.xml.').waitFor();
    await view.locator('tr', { hasText: 'FS25_Extra' }).waitFor();
    assert.notEqual(fs.readFileSync(modDescFile, 'utf8'), modDesc);
    await otherRows.filter({ hasText: 'List 1 mod as a dependency' }).waitFor();
    assert.equal(await other.locator('#backupCount').innerText(), '1');
    await other.screenshot({ path: path.join(process.argv[3] || os.tmpdir(), 'stale-views-second-page.png') });

    await showTab('backups');
    const row = page.locator('#tab-backups .backup-row', { hasText: 'List 1 mod as a dependency' });
    await row.getByRole('button', { name: 'Revert' }).click();
    await page.locator('.overlay.confirm .dialog').getByRole('button', { name: 'Revert' }).click();
    await toast.getByText('Reverted: List 1 mod as a dependency').waitFor();
    assert.equal(fs.readFileSync(modDescFile, 'utf8'), modDesc);
    // The second page's Backups tab and badge follow the revert, as does its change history.
    const id = await harness.openMapId(page);
    const left = ((await (await s.invoke('backups_list', { id })).json()).items || []).length;
    await other.waitForFunction((n) => document.querySelectorAll('#tab-backups .backup-row').length === n, left);
    await other.locator('#tab-backups h2', { hasText: `Change history (${left})` }).waitFor();

    await showTab('mods');
    await view.getByText('This map does not need any other mod.').waitFor();
    assert.equal(await view.locator('tr', { hasText: 'FS25_Extra' }).count(), 0);
    assert.ok(await page.locator('#modCount').isHidden());
  });

  await t.test('the side bars of both pages follow a map added to and removed from the library', async () => {
    const third = harness.makeMap(path.join(root, 'maps', 'FS25_Third'), harness.mapFiles('Third Map'));
    await harness.addMaps(s, [third]);
    for (const p of [page, other]) await p.locator('#mapList .map-item', { hasText: 'Third Map' }).waitFor();
    const lib = await (await s.invoke('library_get', { refresh: false })).json();
    const id = lib.library.maps.find((m) => m.title === 'Third Map').id;
    assert.equal((await s.invoke('library_remove_map', { id })).status, 200);
    for (const p of [page, other]) await p.locator('#mapList .map-item', { hasText: 'Third Map' }).waitFor({ state: 'detached' });
    // The second page still works on its own map.
    await other.locator('#mapTitle', { hasText: 'Folder Map' }).waitFor();
  });

  await t.test('a layer ticked on one map is not ticked on the next', async () => {
    const view = page.locator('#tab-data');
    const layerRow = view.locator('.layer-row', { hasText: 'Info layer "paint"' });
    await showTab('data');
    await view.getByRole('button', { name: 'Map', exact: true }).click();
    await layerRow.locator('input[type=checkbox]').check();
    await layerRow.getByText('empty').waitFor();
    await shot('stale-views-folder-map');

    await harness.openMap(page, 'Zip Map');
    // The list is read again for the new map; until then the old map's row may still stand, so
    // wait for the row to show no tick (a tick carried over never clears and fails the wait).
    await layerRow.locator('input[type=checkbox]:not(:checked)').waitFor();
    assert.equal(await layerRow.getByText('empty').count(), 0);
  });

  await t.test('a painter open on one map is closed on the next', async () => {
    const view = page.locator('#tab-data');
    await view.getByRole('button', { name: 'List', exact: true }).click();
    await view.locator(`tr[data-path="${LAYER}"]`).getByRole('button', { name: 'Paint…' }).click();
    await view.locator('canvas.painter-canvas').waitFor();
    assert.equal(await view.locator('h3').innerText(), 'Painting Info layer "paint"');

    await harness.openMap(page, 'Folder Map');
    await view.locator('canvas.painter-canvas').waitFor({ state: 'detached' });
    await view.locator(`tr[data-path="${LAYER}"]`).waitFor();
  });

  await t.test('the page raised no script errors', () => {
    assert.deepEqual(pageErrors, []);
  });
});
