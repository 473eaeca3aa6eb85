'use strict';
// The mod's tabs and dialogs in headless Chromium against the real program: the Required mods tab
// (listing, declaring, removing with the typed code), the map picker of the title line and the
// Map options dialog (working on another map, adding a map option, a refused id, removing it).
//
// Usage: node mods.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

harness.programArgs(__filename);

// Two maps in one mod; the first one's starting placeables come partly from another mod, and the
// descriptor declares a third mod that nothing uses.
const MOD_DESC = `<?xml version="1.0" encoding="utf-8" standalone="no"?>
<modDesc descVersion="92">
    <author>Tester</author>
    <version>1.0.0.0</version>
    <title><en>Valley Maps</en></title>
    <dependencies>
        <!-- FS25_Later: add it when it is out -->
        <dependency>FS25_Declared</dependency>
    </dependencies>
    <maps>
        <map id="MapSpring" className="Mission00" configFilename="maps/map.xml" defaultPlaceablesXMLFilename="maps/placeables.xml">
            <title><en>Spring Valley</en></title>
        </map>
        <map id="MapAutumn" className="Mission00" configFilename="maps/autumn.xml">
            <title><en>Autumn Valley</en></title>
        </map>
    </maps>
</modDesc>
`;
const PLACEABLES = `<placeables>
    <placeable filename="$moddir$FS25_Undeclared/silo.xml" position="0 0 0"/>
    <placeable filename="$moddir$FS25_Undeclared/shed.xml" position="5 0 5"/>
    <placeable filename="$data/placeables/farmhouse.xml" position="9 0 9"/>
</placeables>
`;

test('required mods, the map picker and map options', { timeout: 180000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-mods' });
  const { root, page, pageErrors, shot } = s;
  const modDir = harness.makeMap(path.join(root, 'maps', 'FS25_Valley'), harness.mapFiles('Valley Maps', {
    'modDesc.xml': MOD_DESC,
    'maps/autumn.xml': harness.MAP_XML,
    'maps/placeables.xml': PLACEABLES,
  }));
  const modDescFile = path.join(modDir, 'modDesc.xml');
  const placeablesFile = path.join(modDir, 'maps/placeables.xml');
  await harness.addMaps(s, [modDir]);
  await harness.openPage(s);
  await page.locator('.map-item').first().click();
  await page.locator('#mapTitle .map-pick').waitFor();

  const toast = page.locator('#toast');
  const question = page.locator('.overlay.confirm .dialog');
  const view = page.locator('#tab-mods');
  const modRow = (name) => view.locator('tbody tr', { hasText: name });
  const confirmWithCode = async (button) => {
    const code = await question.locator('.code-value').innerText();
    await question.locator('input').fill(code);
    await question.getByRole('button', { name: button }).click();
  };

  await t.test('the Required mods tab lists the declared and the used mods', async () => {
    assert.equal(await page.locator('#modCount').innerText(), '2');
    await page.locator('#tab-overview').getByText('Requires 2 other mods').waitFor();
    await page.locator('#tabs .tab[data-tab="mods"]').click();
    await view.getByText('Required mods (2)').waitFor();
    assert.deepEqual(await view.locator('tbody tr td.mono').allInnerTexts(), ['FS25_Declared', 'FS25_Undeclared']);
    assert.deepEqual((await modRow('FS25_Declared').locator('td').allInnerTexts()).slice(1),
      ['FS25_Declared', 'dependency', 'unused', '', 'not checked']);
    assert.deepEqual((await modRow('FS25_Undeclared').locator('td').allInnerTexts()).slice(1),
      ['FS25_Undeclared', 'not declared', '2', 'maps/placeables.xml', 'not checked']);
    await shot('mods-required');
  });

  await t.test('a mod that is used but not declared is listed as a dependency', async () => {
    await view.getByRole('button', { name: 'Select not declared' }).click();
    assert.ok(await modRow('FS25_Undeclared').locator('input[type=checkbox]').isChecked());
    assert.ok(!(await modRow('FS25_Declared').locator('input[type=checkbox]').isChecked()));
    await view.getByRole('button', { name: 'List 1 mod as a dependency' }).click();
    await toast.getByText('1 mod listed under <dependencies> in modDesc.xml.').waitFor();
    assert.match(fs.readFileSync(modDescFile, 'utf8'), /<dependency>FS25_Declared<\/dependency>\s*<dependency>FS25_Undeclared<\/dependency>/);
    // The list is read again after the change.
    await modRow('FS25_Undeclared').locator('td').nth(2).getByText('dependency', { exact: true }).waitFor();
  });

  await t.test('removing a mod takes out its dependency and the objects from it, after the code', async () => {
    await modRow('FS25_Undeclared').locator('input[type=checkbox]').check();
    await view.getByRole('button', { name: 'Remove 1 mod and 2 objects' }).click();
    assert.equal(await question.locator('h2').innerText(), '!\nRemove required mods');
    await question.getByText('Remove 1 required mod from this map?').waitFor();
    await question.getByText("Its <dependency> line is removed from modDesc.xml, and the 2 objects that come from it are removed from the map's starting placeables, vehicles, items and store. Existing savegames are not changed.").waitFor();
    await confirmWithCode('Remove');
    await toast.getByText('1 dependency and 2 objects removed.').waitFor();
    await view.getByText('Required mods (1)').waitFor();
    assert.doesNotMatch(fs.readFileSync(modDescFile, 'utf8'), /FS25_Undeclared/);
    const left = fs.readFileSync(placeablesFile, 'utf8');
    assert.doesNotMatch(left, /FS25_Undeclared/);
    assert.match(left, /farmhouse\.xml/);
    assert.equal(await page.locator('#modCount').innerText(), '1');
  });

  await t.test('removing the last dependency keeps the comments of <dependencies>', async () => {
    await modRow('FS25_Declared').locator('input[type=checkbox]').check();
    await view.getByRole('button', { name: 'Remove 1 mod', exact: true }).click();
    await question.getByText(/This empties <dependencies>: it is removed too, unless it still holds comments, which stay\./).waitFor();
    await confirmWithCode('Remove');
    await toast.getByText('1 dependency removed.').waitFor();
    assert.match(fs.readFileSync(modDescFile, 'utf8'),
      /<dependencies>\s*<!-- FS25_Later: add it when it is out -->\s*<\/dependencies>/);
  });

  await t.test('the title line picks the map of the mod to work on', async () => {
    const picker = page.locator('#mapTitle .map-pick');
    assert.deepEqual(await picker.locator('option').allInnerTexts(), ['Spring Valley (MapSpring)', 'Autumn Valley (MapAutumn)']);
    assert.equal(await picker.inputValue(), 'MapSpring');
    await picker.selectOption('MapAutumn');
    await toast.getByText('Now working on Autumn Valley.').waitFor();
    await page.locator('#mapTitle', { hasText: 'Autumn Valley' }).waitFor();
    assert.equal(await page.locator('#mapTitle .map-pick').inputValue(), 'MapAutumn');
    const lib = JSON.parse(fs.readFileSync(path.join(s.dataDir, 'library.json'), 'utf8'));
    assert.equal(lib.maps[0].active_map, 'MapAutumn');
  });

  await t.test('the Map options dialog lists the maps and works on another one', async () => {
    await page.locator('#tabs .tab[data-tab="overview"]').click();
    await page.getByRole('button', { name: 'Map options…' }).click();
    const dialog = page.locator('.mo-dialog');
    await dialog.waitFor();
    const spring = dialog.locator('.mo-row', { hasText: 'MapSpring' });
    const autumn = dialog.locator('.mo-row', { hasText: 'MapAutumn' });
    assert.match(await autumn.innerText(), /Autumn Valley\s+MapAutumn\s+working on this/);
    assert.equal(await autumn.getByRole('button', { name: 'Work on this' }).count(), 0);
    assert.match(await spring.locator('.mono').innerText(), /^maps\/map\.xml → maps\/map\.i3d/);
    await spring.getByRole('button', { name: 'Work on this' }).click();
    await dialog.waitFor({ state: 'detached' });
    await toast.getByText('Now working on Spring Valley.').waitFor();
    assert.equal(await page.locator('#mapTitle .map-pick').inputValue(), 'MapSpring');
  });

  await t.test('a map option is added, a taken id refused by the form, and the option removed', async () => {
    await page.getByRole('button', { name: 'Map options…' }).click();
    const dialog = page.locator('.mo-dialog');
    const add = dialog.getByRole('button', { name: 'Add map option' });
    assert.ok(await add.isDisabled());
    await dialog.getByLabel('Title').fill('Winter Valley');
    await dialog.getByLabel('Map id').fill('MapWinter');
    await dialog.getByLabel('Folder for its own files').fill('winter');
    await dialog.locator('.mo-add input[type=checkbox]').uncheck();
    assert.equal(await dialog.locator('.mo-add p.muted').last().innerText(),
      'Creates winter/config/map.xml, and adds a <map> entry to modDesc.xml. ' +
      'The new map uses the same scene as the one it is copied from, so both always have the same terrain, crops and objects.');
    await add.click();
    const added = page.locator('.overlay.confirm .dialog', { hasText: 'MapWinter was added' });
    await added.getByText(/^1 new file \(.+\)\. The Backups tab can undo it\.$/).waitFor();
    // A box that only tells offers nothing to cancel.
    assert.deepEqual(await added.locator('.dialog-buttons button').allInnerTexts(), ['Got it']);
    await added.getByRole('button', { name: 'Got it' }).click();
    await dialog.locator('.mo-row', { hasText: 'MapWinter' }).waitFor();
    assert.ok(fs.existsSync(path.join(modDir, 'winter/config/map.xml')));
    assert.match(fs.readFileSync(modDescFile, 'utf8'), /<map id="MapWinter"/);

    // A taken id: the refusal stands in the form, by the button that was pressed.
    await dialog.getByLabel('Title').fill('Spring Again');
    await dialog.getByLabel('Map id').fill('MapSpring');
    await dialog.getByLabel('Folder for its own files').fill('again');
    await add.click();
    const refusal = 'The mod already has a map with the id MapSpring. Savegames are tied to the id, so each map needs its own.';
    await page.locator('#toast.error', { hasText: refusal }).waitFor();
    assert.equal(await dialog.locator('.form-error').innerText(), refusal);
    assert.equal(await dialog.locator('.form-error').evaluate((e) => e.previousElementSibling.textContent), 'Add map option');

    await dialog.locator('.mo-row', { hasText: 'MapWinter' }).getByRole('button', { name: 'Remove…' }).click();
    await question.getByText('Remove "Winter Valley" (MapWinter) from this mod?').waitFor();
    await confirmWithCode('Remove');
    await toast.getByText(/^Removed MapWinter and 1 file only it used\. The Backups tab can undo it\.$/).waitFor();
    await dialog.locator('.mo-row', { hasText: 'MapWinter' }).waitFor({ state: 'detached' });
    assert.doesNotMatch(fs.readFileSync(modDescFile, 'utf8'), /MapWinter/);
    assert.ok(!fs.existsSync(path.join(modDir, 'winter/config/map.xml')));
    await shot('mods-map-options');

    await dialog.getByRole('button', { name: 'Close' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.locator('#mapTitle', { hasText: 'Spring Valley' }).waitFor();
    assert.deepEqual(await page.locator('#mapTitle .map-pick option').allInnerTexts(),
      ['Spring Valley (MapSpring)', 'Autumn Valley (MapAutumn)']);
  });

  await t.test('the page raised no script errors', () => {
    assert.deepEqual(pageErrors, []);
  });
});
