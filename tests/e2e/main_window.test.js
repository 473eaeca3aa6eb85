'use strict';
// Drives the main window in headless Chromium against the real program: adding a map folder and a
// zipped map, opening a map, saving settings (refused and accepted), the setup-status dialog, the
// buttons of features not built yet, the palette's contrast and the Backups tab's revert and
// delete.
//
// Usage: node main_window.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

harness.programArgs(__filename);
const { MAP_XML } = harness;
const modDesc = (title) => harness.modDesc({ title });

// ---- fixtures ----

// A finished backup as the program stores it: manifest.json and the saved copy of one file.
// `savedText` null: the change created the file, so nothing of it is kept.
function writeBackup(backupsDir, id, action, relPath, savedText) {
  const dir = path.join(backupsDir, id);
  fs.mkdirSync(path.join(dir, 'files'), { recursive: true });
  if (savedText !== null) fs.writeFileSync(path.join(dir, 'files', '0.bin'), savedText);
  const created = `${id.slice(0, 4)}-${id.slice(4, 6)}-${id.slice(6, 8)} ${id.slice(9, 11)}:${id.slice(11, 13)}:${id.slice(13, 15)} UTC`;
  const bytes = savedText === null ? 0 : Buffer.byteLength(savedText);
  const file = savedText === null ? { path: relPath, external: false, existed: false, size: 0 }
    : { path: relPath, external: false, existed: true, size: bytes, stored: '0.bin' };
  fs.writeFileSync(path.join(dir, 'manifest.json'), JSON.stringify({
    id, action, created, files: [file], bytes, blocked_by: null,
  }, null, 2));
}

// ---- the scenario ----

test('main window', { timeout: 180000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e', viewport: { width: 1280, height: 860 } });
  const { root, dataDir, url, page, pageErrors, shot } = s;
  const folderMap = harness.makeMap(path.join(root, 'maps', 'FS25_FolderMap'), harness.mapFiles('Folder Map'));
  const zipMap = harness.makeMap(path.join(root, 'maps', 'FS25_ZipMap.zip'), harness.mapFiles('Zip Map'));
  const modsDir = path.join(root, 'mods');
  fs.mkdirSync(modsDir, { recursive: true });
  const toast = page.locator('#toast');
  const pathDialog = page.locator('.path-dialog');
  const enterPaths = async (paths) => {
    await pathDialog.locator('textarea, input').fill(paths.join('\n'));
    await pathDialog.getByRole('button', { name: 'Open' }).click();
  };

  await t.test('without a token the page is drawn but every command is refused', async () => {
    await page.goto(url.replace(/\?token=.*/, ''));
    await page.locator('#mapList').getByText('No maps yet. Add a zip or a folder above.').waitFor();
    const text = await page.evaluate(async () => (await import('/core/shell.js')).invoke('library_get', { refresh: false })
      .then(() => 'resolved', (e) => e.message));
    assert.equal(text, 'Not running inside the app.');
    assert.ok(await page.locator('#launchInfo').isHidden());
  });

  await t.test('start shows the setup status for what is not set', async () => {
    await page.goto(url);
    const dialog = page.locator('#launchInfo');
    await dialog.waitFor({ state: 'visible' });
    await shot('01-setup-status');
    assert.match(await page.locator('#launchInfoNote').innerText(), /^[1-4] of 4 not set\. The app works without them, with the limits shown\.$/);
    const mods = dialog.locator('.setup-row', { hasText: 'Mods folders' });
    assert.equal(await mods.locator('.tag').innerText(), 'not set');
    // Enter on the box as it came changes nothing.
    assert.equal(await page.evaluate(() => document.activeElement.id), 'launchInfoDismiss');
    assert.ok(await page.locator('#mapList').evaluate((e) => !!e.closest('[inert]')), 'the page behind is inert');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'hidden' });
  });

  await t.test('a dismissed setup status stays away for the rest of the run', async () => {
    await page.reload();
    await page.locator('#mapList').getByText('No maps yet. Add a zip or a folder above.').waitFor();
    await harness.settled(page);  // the start has read the settings and the library
    assert.ok(await page.locator('#launchInfo').isHidden());
  });

  await t.test('adding a map folder and a zip lists both', async () => {
    // Typed as Windows' "Copy as path" gives them: in double quotes, blanks around.
    await page.locator('#addFolder').click();
    await enterPaths(['"' + folderMap + '"']);
    await page.locator('.map-item', { hasText: 'Folder Map' }).waitFor();

    await page.locator('#addZip').click();
    await enterPaths(['  "' + zipMap + '" ']);
    const zipRow = page.locator('.map-item', { hasText: 'Zip Map' });
    await zipRow.waitFor();
    assert.equal(await zipRow.locator('.tag').innerText(), 'zip');
    assert.match(await zipRow.locator('.line2').innerText(), /^v1\.0\.0\.0 · \d+ (B|KB) · Tester$/);
    assert.equal(await page.locator('.map-item', { hasText: 'Folder Map' }).getAttribute('title'), folderMap);
    await shot('02-maps-added');

    const lib = JSON.parse(fs.readFileSync(path.join(dataDir, 'library.json'), 'utf8'));
    assert.deepEqual(lib.maps.map((m) => m.title).sort(), ['Folder Map', 'Zip Map']);
  });

  await t.test('the maps added are listed a title a line, so that a comma in one cannot mislead', async () => {
    const more = path.join(root, 'more');
    harness.makeMap(path.join(more, 'FS25_Koinge'), harness.mapFiles('Köinge, Skåne'));
    harness.makeMap(path.join(more, 'FS25_Riverside'), harness.mapFiles('Riverside 22'));
    await page.locator('#addFolder').click();
    await enterPaths([more]);
    await page.locator('#toast', { hasText: 'Added 2 maps:' }).waitFor();
    assert.deepEqual((await page.locator('#toast').innerText()).split('\n').slice(0, 3).sort(),
      ['Added 2 maps:', 'Köinge, Skåne', 'Riverside 22']);
    // Gone again, so that the rest of the test sees the library it expects.
    const res = await s.invoke('library_remove_folder', { folder: more });
    assert.equal(res.status, 200, await res.text());
    await page.locator('.map-item', { hasText: 'Riverside 22' }).waitFor({ state: 'detached' });
  });

  await t.test('a watched folder path reads from its start', async () => {
    const watched = path.join(root, 'watched');
    fs.mkdirSync(watched, { recursive: true });
    await page.locator('#addFolder').click();
    await enterPaths([watched]);
    const shown = page.locator('#folders .folder-row .path', { hasText: 'watched' });
    await shown.waitFor();
    // Where each character is drawn: the leading slash left of what follows it, the name last.
    const lefts = await shown.evaluate((node) => {
      const walker = document.createTreeWalker(node, NodeFilter.SHOW_TEXT);
      const text = walker.nextNode();
      const left = (i) => {
        const range = document.createRange();
        range.setStart(text, i);
        range.setEnd(text, i + 1);
        return range.getBoundingClientRect().left;
      };
      return [left(0), left(1), left(text.length - 1)];
    });
    assert.ok(lefts[0] < lefts[1] && lefts[1] < lefts[2], JSON.stringify(lefts));
    assert.equal(await shown.innerText(), watched);
  });

  await t.test('a typed path that leads nowhere is no mod; Enter opens the typed paths', async () => {
    const gone = path.join(root, 'maps', 'FS25_Gone.zip');
    await page.locator('#addZip').click();
    const field = pathDialog.locator('textarea');
    assert.match(await pathDialog.locator('p.muted').innerText(), /Enter opens them, Shift\+Enter starts the next line/);
    await field.pressSequentially('"' + gone + '"');
    await field.press('Shift+Enter');
    await field.pressSequentially(zipMap);
    assert.equal(await field.inputValue(), '"' + gone + '"\n' + zipMap);
    await field.press('Enter');
    await pathDialog.waitFor({ state: 'hidden' });
    await toast.getByText(gone + ': Not a mod: no modDesc.xml.').waitFor();
    await shot('02b-no-such-file');
  });

  await t.test('the filter narrows the list and Escape clears it', async () => {
    await page.locator('#filter').fill('zip');
    assert.equal(await page.locator('.map-item').count(), 1);
    assert.ok(await page.locator('#filterClear').isVisible());
    await page.locator('#filter').press('Escape');
    assert.equal(await page.locator('.map-item').count(), 2);
    assert.ok(await page.locator('#filterClear').isHidden());
  });

  await t.test('a refused settings save keeps the values; an accepted one is stored', async () => {
    await page.locator('#openSettings').click();
    const settingsPage = page.locator('#settings');
    await settingsPage.getByText('Stored data').waitFor();
    await settingsPage.getByText(/^You have version \d+\.\d+\.\d+\. The app asks /).waitFor();
    await settingsPage.locator('#storageCard .storage-row').first().waitFor();
    assert.equal(await settingsPage.locator('#storageCard .storage-row').count(), 6);
    // Nothing of the game's is on the test machine: the page does not claim to have detected it.
    await settingsPage.getByText('Nothing was detected on this computer. Set what you use and save.').waitFor();
    // The reset button names what is ticked, caches alone at first, and waits for a tick.
    const storage = settingsPage.locator('#storageCard');
    const resetTicked = storage.locator('.storage-actions .btn.danger').last();
    assert.equal(await resetTicked.innerText(), 'Reset 1 ticked kind…');
    await storage.locator('input[data-part=caches]').uncheck();
    assert.equal(await resetTicked.innerText(), 'Tick what to reset');
    assert.ok(await resetTicked.isDisabled());
    await storage.getByRole('button', { name: 'Select all' }).click();
    assert.equal(await storage.locator('.storage-row input:checked').count(), 6);
    assert.equal(await resetTicked.innerText(), 'Reset 6 ticked kinds…');
    await storage.getByRole('button', { name: 'Select none' }).click();
    assert.equal(await storage.locator('.storage-row input:checked').count(), 0);
    assert.ok(await resetTicked.isDisabled());

    const gameField = settingsPage.locator('.field[data-key=game_dir] input[type=text]');
    const notGame = path.join(root, 'maps');
    await gameField.fill(notGame);
    await settingsPage.getByRole('button', { name: 'Save settings' }).click();
    await toast.getByText('Fix the highlighted settings - nothing was saved.').waitFor();
    assert.equal(await settingsPage.locator('.field[data-key=game_dir] input[type=text]').inputValue(), notGame);
    assert.ok(await settingsPage.locator('.field[data-key=game_dir] .problem').count() >= 1);
    await shot('03-settings-problem');

    await settingsPage.locator('.field[data-key=game_dir] input[type=text]').fill('');
    await settingsPage.locator('.field[data-key=mods_dirs]').getByRole('button', { name: 'Add folder…' }).click();
    await enterPaths([modsDir]);
    await settingsPage.locator('.mods-row', { hasText: modsDir }).waitFor();
    await settingsPage.getByRole('button', { name: 'Save settings' }).click();
    await toast.getByText('Settings saved.').waitFor();
    assert.ok(await page.locator('#settingsView').isHidden());

    const saved = JSON.parse(fs.readFileSync(path.join(dataDir, 'settings.json'), 'utf8'));
    assert.deepEqual(saved.mods_dirs, [modsDir]);
    assert.equal(saved.confirmed, true);
  });

  await t.test('a new window counts the saved folder as set in the setup status', async () => {
    // A new start opens a new window: its session starts empty.
    await page.evaluate(() => sessionStorage.clear());
    await page.reload();
    const dialog = page.locator('#launchInfo');
    await dialog.waitFor({ state: 'visible' });
    const mods = dialog.locator('.setup-row', { hasText: 'Mods folders' });
    assert.equal(await mods.locator('.tag').innerText(), 'set');
    assert.equal(await mods.locator('.tag').getAttribute('title'), modsDir);
    await page.locator('#launchInfoDismiss').click();
    await dialog.waitFor({ state: 'hidden' });
  });

  await t.test('clicking a row opens that map, which is opened again after a restart', async () => {
    await page.locator('.map-item', { hasText: 'Folder Map' }).click();
    await page.locator('#mapTitle', { hasText: 'Folder Map' }).waitFor();
    assert.equal(await page.locator('#mapPath').textContent(), folderMap);
    assert.equal(await page.locator('#mapPath .cut-path').getAttribute('title'), folderMap);
    assert.ok(await page.locator('.map-item.active', { hasText: 'Folder Map' }).isVisible());
    await page.reload();
    // The setup status was closed as it stands: it stays away.
    await page.locator('#mapTitle', { hasText: 'Folder Map' }).waitFor();
    assert.ok(await page.locator('#launchInfo').isHidden());
  });

  await t.test('an open dialog keeps the keyboard and gives it back where it was', async () => {
    const remove = page.locator('#removeMap');
    await remove.focus();
    await page.keyboard.press('Enter');
    const question = page.locator('.overlay.confirm .dialog', { hasText: 'Remove map' });
    await question.waitFor();
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Cancel');
    for (let i = 0; i < 6; i++) {
      await page.keyboard.press('Tab');
      assert.ok(await question.evaluate((d) => d.contains(document.activeElement)), `Tab ${i + 1} stays in the dialog`);
    }
    assert.ok(await page.locator('.map-item', { hasText: 'Zip Map' }).evaluate((e) => !!e.closest('[inert]')));
    await page.keyboard.press('Escape');
    await question.waitFor({ state: 'detached' });
    assert.ok(await remove.evaluate((b) => b === document.activeElement), 'the focus is back on the button that opened it');
    assert.equal(await page.locator('[inert]').count(), 0);
    await page.locator('#mapTitle', { hasText: 'Folder Map' }).waitFor();
  });

  await t.test('the header opens the XML editor on the open map and closes it again', async () => {
    await page.locator('#editXml').click();
    const editor = page.locator('#xmlEditor');
    await editor.locator('.xe-path', { hasText: 'modDesc.xml' }).waitFor();
    await editor.getByRole('button', { name: 'Close', exact: true }).click();
    await editor.waitFor({ state: 'hidden' });
    assert.ok(await page.locator('#managerView').isHidden());
    await page.locator('#mapTitle', { hasText: 'Folder Map' }).waitFor();
    assert.ok(await page.locator('#tab-overview').isVisible());
  });

  await t.test('secondary text keeps a contrast of 4.5:1 on every background', async () => {
    const ratios = await page.evaluate(() => {
      const css = getComputedStyle(document.documentElement);
      const rgb = (name) => { const h = css.getPropertyValue(name).trim().slice(1); return [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16) / 255); };
      const lum = (c) => c.map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4)).reduce((a, v, i) => a + v * [0.2126, 0.7152, 0.0722][i], 0);
      const ratio = (a, b) => { const [x, y] = [lum(rgb(a)), lum(rgb(b))].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };
      const out = {};
      for (const fg of ['--muted', '--dim']) for (const bg of ['--bg', '--panel', '--raised', '--deep']) out[fg + ' on ' + bg] = ratio(fg, bg);
      return out;
    });
    for (const [pair, r] of Object.entries(ratios)) assert.ok(r >= 4.5, pair + ': ' + r.toFixed(2));
  });

  await t.test('the Backups tab reverts a change and deletes a backup after the typed code', async () => {
    const mapId = await harness.openMapId(page);
    const backupsDir = path.join(dataDir, 'backups', mapId);
    const mapXml = path.join(folderMap, 'maps', 'map.xml');
    await page.locator('#tabs .tab[data-tab=backups]').click();
    await page.locator('#tab-backups').getByText(
      'No changes have been made to this map with the app yet. Anything you change is backed up here first.').waitFor();
    await page.locator('#tabs .tab[data-tab=overview]').click();
    writeBackup(backupsDir, '20250101-100000', 'Edit the map file', 'maps/map.xml', MAP_XML);
    writeBackup(backupsDir, '20250102-100000', 'Edit the descriptor', 'modDesc.xml', modDesc('Folder Map'));
    fs.writeFileSync(mapXml, '<map>changed</map>\n');

    await page.locator('#tabs .tab[data-tab=backups]').click();
    const tab = page.locator('#tab-backups');
    await tab.getByText('Change history (2)').waitFor();
    assert.equal(await page.locator('#backupCount').innerText(), '2');
    await shot('04-backups');

    await tab.locator('.backup-row', { hasText: 'Edit the map file' }).getByRole('button', { name: 'Revert' }).click();
    const confirm = page.locator('.overlay.confirm .dialog');
    await confirm.getByText('Undo "Edit the map file"?').waitFor();
    await confirm.getByText('1 file will be put back the way it was before that change.').waitFor();
    await confirm.getByRole('button', { name: 'Revert' }).click();
    await toast.getByText('Reverted: Edit the map file').waitFor();
    await tab.getByText('Change history (1)').waitFor();
    assert.equal(fs.readFileSync(mapXml, 'utf8'), MAP_XML);

    await tab.locator('.backup-row', { hasText: 'Edit the descriptor' }).getByRole('button', { name: 'Delete backup' }).click();
    const ok = confirm.getByRole('button', { name: 'Delete' });
    assert.ok(await ok.isDisabled());
    const code = await confirm.locator('.code-value').innerText();
    const input = confirm.locator('input');
    await input.fill(code.slice(0, 5).toLowerCase());
    await input.press('Enter'); // not yet the code: nothing happens
    assert.ok(await ok.isDisabled());
    await input.fill(code.toLowerCase());
    assert.ok(await ok.isEnabled());
    await input.press('Enter');
    // The change whose backup went stays in the map: the tab says that no backup is kept.
    await tab.getByText('No backup is kept for this map. Changes whose backups were deleted stay in the map and can ' +
      'no longer be reverted here. Anything you change from now on is backed up here first.').waitFor();
    assert.equal(await tab.getByText('No changes have been made').count(), 0);
    assert.ok(await page.locator('#backupCount').isHidden());
    assert.deepEqual(fs.existsSync(backupsDir) ? fs.readdirSync(backupsDir) : [], []);
    await shot('05-backups-empty');
  });

  await t.test('a backup of a file the change created says that nothing was there before', async () => {
    const backupsDir = path.join(dataDir, 'backups', await harness.openMapId(page));
    writeBackup(backupsDir, '20250103-100000', 'Replace the overview picture', 'maps/overview.dds', null);
    await page.locator('#tabs .tab[data-tab=overview]').click();
    await page.locator('#tabs .tab[data-tab=backups]').click();
    const row = page.locator('#tab-backups .backup-row', { hasText: 'Replace the overview picture' });
    assert.equal(await row.locator('.muted.small').first().innerText(), '2025-01-03 10:00:00 UTC · 1 new file: nothing was there before');
    fs.rmSync(path.join(backupsDir, '20250103-100000'), { recursive: true });
  });

  await t.test('the file manager is named as the platform the program runs on names it', async () => {
    await page.locator('#editXml').click();
    const win = page.locator('#xmlEditor');
    await win.locator('.xe-path', { hasText: 'modDesc.xml' }).waitFor();
    const expected = process.platform === 'win32' ? 'Show in Explorer' : 'Show in file manager';
    assert.equal(await win.getByRole('button', { name: /^Show in / }).innerText(), expected);
    await win.getByRole('button', { name: 'Close' }).click();
    await win.waitFor({ state: 'detached' });
  });

  await t.test('an update check that cannot reach the server says so plainly', async () => {
    await page.locator('#openSettings').click();
    await page.getByRole('button', { name: 'Check now' }).click();
    const status = page.locator('#updateStatus', { hasText: 'Could not reach the update server.' });
    await status.waitFor();
    assert.match(await status.getAttribute('title'), /update server/);
    await shot('06-update-unreachable');
  });

  await t.test('the page raised no script errors', () => {
    assert.deepEqual(pageErrors, []);
  });
});
