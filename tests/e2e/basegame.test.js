'use strict';
// Drives "Use the base game's settings" in headless Chromium against the real program: a map whose
// fill type list sets the game's wheat at another price is compared with a small fake game folder,
// the price row is ticked and switched back to the game's, and the Backups tab's entry undoes it.
//
// Usage: node basegame.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

harness.programArgs(__filename);

// ---- fixtures ----

const factors = '<factors>' + Array.from({ length: 12 }, (_, i) => `<factor period="${i + 1}" value="1.0"/>`).join('') + '</factors>';
const wheat = (price) => [
  '        <fillType name="WHEAT" title="$l10n_fillType_WHEAT" showOnPriceTable="true" isBulkType="true">',
  '            <physics massPerLiter="0.78" maxPhysicalSurfaceAngle="30"/>',
  `            <economy pricePerLiter="${price}">${factors}</economy>`,
  '            <image hud="$data/fillTypes/WHEAT/hud.png"/>',
  '        </fillType>',
].join('\n');
const fillList = (entries) => `<map>\n    <fillTypes>\n${entries}\n    </fillTypes>\n</map>\n`;

const MAP_XML = '<map width="2048" height="2048">\n    <filename>maps/map.i3d</filename>\n' +
  '    <fillTypes filename="maps/config/fillTypes.xml"/>\n</map>\n';
const MAP_FILLS = fillList(wheat('0.5'));

// ---- the scenario ----

test('base game settings', { timeout: 180000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-basegame' });
  const { root, page, pageErrors, shot } = s;
  const mapDir = harness.makeMap(path.join(root, 'maps', 'FS25_Wheatland'), harness.mapFiles('Wheatland', {
    'maps/map.xml': MAP_XML, 'maps/config/fillTypes.xml': MAP_FILLS }));
  const fillsFile = path.join(mapDir, 'maps', 'config', 'fillTypes.xml');
  const gameDir = path.join(root, 'game');
  harness.writeFiles(gameDir, { 'data/maps/maps_fillTypes.xml': fillList(wheat('0.32')), 'FarmingSimulator2025.exe': '' });

  const current = await (await s.invoke('settings_get', {})).json();
  const saved = await s.invoke('settings_save', { settings: Object.assign({}, current.settings, { game_dir: gameDir }) });
  const savedText = await saved.text();
  assert.equal(saved.status, 200, savedText);
  assert.deepEqual(JSON.parse(savedText).problems, []);
  await harness.addMaps(s, [mapDir]);
  await harness.openPage(s);
  await harness.openMap(page, 'Wheatland');

  const dialog = page.locator('.bg-dialog');
  const openDialog = () => page.evaluate(async () => (await import('/core/registry.js')).provided('baseGame').open());

  await t.test('the price the map sets otherwise is switched back to the game\'s', async () => {
    await openDialog();
    const prices = dialog.locator('details.bg-group', { hasText: 'Sell prices' });
    await prices.locator('summary', { hasText: '1 difference' }).waitFor();
    const row = prices.locator('.bg-row[data-key="price:WHEAT"]');
    await row.getByText('Price per litre').waitFor();
    await row.getByText('0.5').first().waitFor();
    const apply = dialog.locator('.dialog-buttons .btn.primary');
    assert.equal(await apply.textContent(), "Use the game's");
    assert.ok(await apply.isDisabled());
    await row.locator('input[type=checkbox]').check();
    assert.equal(await apply.textContent(), "Use the game's for 1 setting");
    await shot('basegame-dialog');
    await apply.click();

    const question = page.locator('.overlay.confirm .dialog');
    await question.getByText('Switch 1 setting back to the game\'s?').waitFor();
    await question.getByText('Files that change: maps/config/fillTypes.xml.').waitFor();
    await question.getByRole('button', { name: 'Switch' }).click();
    await page.locator('#toast', { hasText: "1 setting switched to the game's, in 1 file. The Backups tab can undo it." }).waitFor();
    assert.ok(await dialog.isHidden());
    const text = fs.readFileSync(fillsFile, 'utf8');
    // Only the prices differed, so the map's whole entry goes and the game's applies; the list stays.
    assert.ok(!text.includes('WHEAT'), text);
    assert.ok(text.includes('<fillTypes>'), text);
  });

  await t.test('compared again, the map sets nothing the game does not', async () => {
    await openDialog();
    await dialog.getByText('This map sets nothing differently from the game that can be switched here.').waitFor();
    await dialog.getByRole('button', { name: 'Close' }).click();
    assert.ok(await dialog.isHidden());
  });

  await t.test('the Backups tab undoes the switch byte for byte', async () => {
    const id = await harness.openMapId(page);
    const history = await (await s.invoke('backups_list', { id })).json();
    const entry = history.items.find((b) => b.action === "Use the base game's settings");
    assert.ok(entry, JSON.stringify(history));
    const reverted = await s.invoke('backup_revert', { id, backupId: entry.id });
    assert.equal(reverted.status, 200, await reverted.text());
    assert.equal(fs.readFileSync(fillsFile, 'utf8'), MAP_FILLS);
  });

  assert.deepEqual(pageErrors, []);
});
