'use strict';
// Drives the mod descriptor's dialogs in headless Chromium against the real program: a map's
// title edited in "Titles and descriptions" and undone from the Backups tab, and the "Mod
// settings" dialog refusing and then saving a descVersion and writing a chosen mod icon.
//
// Usage: node moddesc.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

harness.programArgs(__filename);

// ---- fixtures ----

// German before English on purpose: the editor lists English first. CRLF line ends, so that what
// the program adds must follow them.
const MOD_DESC = [
  '<?xml version="1.0" encoding="utf-8" standalone="no"?>',
  '<modDesc descVersion="92">',
  '    <author>Tester</author>',
  '    <version>1.0.0.0</version>',
  '    <title>',
  '        <de>Ordnerkarte</de>',
  '        <en>Folder Map</en>',
  '    </title>',
  '    <maps>',
  '        <map id="MapA" className="Mission00" configFilename="maps/map.xml">',
  '            <title><en>Folder Map</en></title>',
  '        </map>',
  '    </maps>',
  '</modDesc>',
  '',
].join('\r\n');
const MAP_XML = '<map width="2048" height="2048" imageFilename="maps/overview.dds">\n    <filename>maps/map.i3d</filename>\n</map>\n';


// A plain RGB PNG, wider than high, so that the import has to cut it square.
function writePng(file, width, height) {
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(harness.crc32(body));
    return Buffer.concat([len, body, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 2; // RGB
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    const row = y * (width * 3 + 1);
    for (let x = 0; x < width; x++) {
      raw[row + 1 + x * 3] = (x * 255) / width;
      raw[row + 2 + x * 3] = (y * 255) / height;
      raw[row + 3 + x * 3] = 90;
    }
  }
  fs.writeFileSync(file, Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]));
}

// ---- the scenario ----

test('mod descriptor dialogs', { timeout: 180000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-moddesc' });
  const { root, page, pageErrors, shot } = s;
  const mapDir = harness.makeMap(path.join(root, 'maps', 'FS25_FolderMap'),
    harness.mapFiles('Folder Map', { 'modDesc.xml': MOD_DESC, 'maps/map.xml': MAP_XML }));
  const modDescFile = path.join(mapDir, 'modDesc.xml');
  // An FS22 map: its descVersion and its map i3d's shapes file (version 7) are FS22's.
  const oldDesc = harness.modDesc({ title: 'Old Farm' }).replace('descVersion="92"', 'descVersion="72"');
  const oldDir = harness.makeMap(path.join(root, 'maps', 'FS22_OldFarm'), harness.mapFiles('Old Farm', {
    'modDesc.xml': oldDesc, 'maps/map.i3d.shapes': Buffer.from([7, 0, 42, 0, 1, 2, 3, 4]) }));
  // A map whose terrain is 2,048 m: a height map of 1025 px at 2 m a pixel.
  const sizedDir = harness.makeMap(path.join(root, 'maps', 'FS25_SizedFarm'), harness.mapFiles('Sized Farm', {
    'maps/map.xml': '<map width="2048" height="2048">\n    <filename>maps/map.i3d</filename>\n</map>\n',
    'maps/map.i3d': '<i3D name="map"><Files><File fileId="1" filename="data/terrain.heightmap.png"/></Files>' +
      '<Scene><TerrainTransformGroup name="terrain" heightMapId="1" unitsPerPixel="2"/></Scene></i3D>\n' }));
  fs.mkdirSync(path.join(sizedDir, 'maps', 'data'), { recursive: true });
  writePng(path.join(sizedDir, 'maps', 'data', 'terrain.heightmap.png'), 1025, 1025);
  const picture = path.join(root, 'pictures', 'wide.png');
  fs.mkdirSync(path.dirname(picture), { recursive: true });
  writePng(picture, 96, 64);
  const toast = page.locator('#toast');
  const question = page.locator('.overlay.confirm .dialog');
  const texts = page.locator('.md-texts');
  const settings = page.locator('.md-settings');
  const pathDialog = page.locator('.path-dialog');
  const enterPath = async (p) => {
    await pathDialog.locator('textarea, input').fill(p);
    await pathDialog.getByRole('button', { name: 'Open' }).click();
  };
  // The Overview's Mod card carries the buttons that open the dialogs.
  const openDialog = (label) => page.locator('#tab-overview .card[data-group=Mod]').getByRole('button', { name: label }).click();

  await t.test('the map is added and opened', async () => {
    await harness.addMaps(s, [mapDir, oldDir, sizedDir]);
    await harness.openPage(s);
    await harness.openMap(page, 'Folder Map');
  });

  await t.test('the editor shows the blocks and languages; an untouched dialog closes on Escape', async () => {
    await openDialog('Edit titles & descriptions…');
    await texts.waitFor();
    assert.deepEqual(await texts.locator('.md-card-head').allInnerTexts(), ['The mod', 'Map\nMapA']);
    assert.equal(await texts.locator('.md-card-head .tag').getAttribute('title'),
      "The map's id in modDesc.xml. Savegames are tied to it, so it is not changed here.");
    const modCard = texts.locator('.md-card[data-key=mod]');
    assert.deepEqual(await modCard.locator('.md-lang-name').allInnerTexts(), ['English', 'German']);
    assert.equal(await modCard.locator('.md-lang-name').nth(1).getAttribute('title'), '<de>');
    assert.equal(await texts.getByLabel('Author').inputValue(), 'Tester');
    assert.ok(await texts.getByRole('button', { name: 'Save' }).isDisabled());
    // The drop-down offers only languages not shown yet.
    const offered = await modCard.locator('select option').evaluateAll((os) => os.map((o) => o.value));
    assert.ok(!offered.includes('en') && !offered.includes('de') && offered[0] === 'fr');
    await shot('moddesc-01-texts');
    await page.keyboard.press('Escape');
    await texts.waitFor({ state: 'detached' });
  });

  await t.test('a title is saved through the dialog and the list of maps shows it', async () => {
    await openDialog('Edit titles & descriptions…');
    const mapTitle = texts.locator('.md-card[data-key="map:0"]').getByLabel('English title');
    const save = texts.getByRole('button', { name: 'Save' });
    await mapTitle.fill('  Folder Map ');
    assert.ok(await save.isDisabled(), 'blanks around the text are no change');
    await mapTitle.fill('Harbour Valley');
    assert.ok(await save.isEnabled());

    // A dirty dialog asks before it closes; answering Cancel keeps the edits.
    await page.keyboard.press('Escape');
    await question.getByText('The changes you made here are not saved.').waitFor();
    assert.equal(await question.locator('h2').innerText(), '!\nDiscard changes?');
    await question.getByRole('button', { name: 'Cancel' }).click();
    assert.equal(await mapTitle.inputValue(), 'Harbour Valley');

    // A language added and left empty sends nothing.
    const modCard = texts.locator('.md-card[data-key=mod]');
    await modCard.locator('select').selectOption('fr');
    await modCard.getByRole('button', { name: 'Add language' }).click();
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'French title');
    assert.equal(await modCard.locator('select option[value=fr]').count(), 0);

    // A refused version is shown beside the version field, whatever else the save held.
    const version = texts.getByLabel('Version');
    await version.fill('1.0');
    await save.click();
    const versionField = texts.locator('[data-error-field=version]');
    await versionField.locator('.form-error', { hasText: '"1.0" is not a version the game takes. It needs four numbers, like 1.0.0.0.' }).waitFor();
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Version');
    await version.fill('1.0.0.0');
    assert.equal(await texts.locator('.form-error').count(), 0);

    await save.click();
    await toast.getByText('Titles and descriptions saved. The Backups tab can undo it.').waitFor();
    assert.equal(await texts.count(), 0);
    assert.equal(fs.readFileSync(modDescFile, 'utf8'),
      MOD_DESC.replace('<title><en>Folder Map</en></title>', '<title><en>Harbour Valley</en></title>'));
    await page.locator('.map-item', { hasText: 'Harbour Valley' }).waitFor();
    await page.locator('#mapTitle', { hasText: 'Harbour Valley' }).waitFor();
    await shot('moddesc-02-saved');
  });

  await t.test('the Backups tab undoes the edit', async () => {
    await page.locator('#tabs .tab[data-tab=backups]').click();
    const row = page.locator('#tab-backups .backup-row', { hasText: 'Edit titles and descriptions' });
    await row.getByRole('button', { name: 'Revert' }).click();
    await question.getByText('Undo "Edit titles and descriptions"?').waitFor();
    await question.getByRole('button', { name: 'Revert' }).click();
    await toast.getByText('Reverted: Edit titles and descriptions').waitFor();
    assert.equal(fs.readFileSync(modDescFile, 'utf8'), MOD_DESC);
    // The title is the descriptor's again everywhere it shows: header, list of maps, Overview.
    await page.locator('#mapTitle', { hasText: 'Folder Map' }).waitFor();
    await page.locator('.map-item', { hasText: 'Folder Map' }).waitFor();
    assert.equal(await page.locator('.map-item', { hasText: 'Harbour Valley' }).count(), 0);
    await page.locator('#tabs .tab[data-tab=overview]').click();
    assert.match(await page.locator('#tab-overview .card[data-group=Mod]').innerText(), /Title\s+Folder Map/);
  });

  await t.test('mod settings refuse a bad descVersion, then save the current one', async () => {
    await openDialog('Mod settings…');
    await settings.waitFor();
    // In the smallest window the long dialog scrolls, and its Save button stays in view.
    await page.setViewportSize({ width: 860, height: 560 });
    const foot = await settings.evaluate((box) => {
      const save = [...box.querySelectorAll('.dialog-buttons button')].find((b) => b.textContent === 'Save');
      const r = save.getBoundingClientRect();
      const d = box.getBoundingClientRect();
      return { scrolls: box.scrollHeight > box.clientHeight, inView: r.top >= d.top && r.bottom <= d.bottom && r.bottom <= innerHeight };
    });
    assert.deepEqual(foot, { scrolls: true, inView: true });

    // A refused field far from Save is brought into view with its message beside it, Save at the
    // end of the dialog pressed with the field scrolled away.
    const save = settings.getByRole('button', { name: 'Save' });
    const refused = [
      { row: settings.locator('.md-row[data-key=mod][data-field=descVersion]'), value: '1.5',
        refusal: '"1.5" is not a descVersion: it is a whole number, like 116.' },
      { row: settings.locator('.md-row[data-key="map:0"][data-field=width]'), value: 'wide',
        refusal: '"wide" is not a width in metres.' },
    ];
    for (const { row, value, refusal } of refused) {
      const before = await row.locator('input').inputValue();
      await row.locator('input').fill(value);
      await settings.evaluate((box) => { box.scrollTop = box.scrollHeight; });
      await save.click();
      await toast.getByText(refusal).waitFor();
      assert.equal(await row.locator('.form-error').innerText(), refusal);
      const seen = await row.evaluate((r) => {
        const box = r.closest('.dialog');
        const foot = box.querySelector(':scope > .dialog-buttons').getBoundingClientRect();
        const input = r.querySelector('input').getBoundingClientRect();
        const message = r.querySelector('.form-error').getBoundingClientRect();
        const top = box.getBoundingClientRect().top;
        return { input: input.top >= top && input.bottom <= foot.top, message: message.top >= top && message.bottom <= foot.top,
          focused: document.activeElement === r.querySelector('input') };
      });
      assert.deepEqual(seen, { input: true, message: true, focused: true }, refusal);
      await row.locator('input').fill(before);
      assert.equal(await settings.locator('.form-error').count(), 0, 'the next edit takes the refusal away');
    }
    await page.setViewportSize({ width: 1280, height: 900 });
    const icon = settings.locator('.md-pic[data-kind=icon]');
    await icon.getByText('No picture is set.').waitFor();
    await icon.getByText('The TestRunner wants: 512 x 512 pixels, DXT1.').waitFor();
    await settings.getByText('The terrain size could not be read, so it is not compared.').waitFor();
    const mapCard = settings.locator('.md-card[data-key="map:0"]');
    assert.equal(await mapCard.locator('.md-card-head').innerText(), 'The map - Folder Map\nMapA');
    assert.equal(await mapCard.locator('.md-row[data-field=defaultItemsXMLFilename] .tag').innerText(), 'new savegame only');

    const descRow = settings.locator('.md-row[data-field=descVersion]');
    const warning = descRow.getByText('The TestRunner asks for 116.');
    assert.ok(await warning.isVisible());
    assert.ok(await save.isDisabled());
    await descRow.locator('input').fill('1.5');
    await save.click();
    const refusal = '"1.5" is not a descVersion: it is a whole number, like 116.';
    await toast.getByText(refusal).waitFor();
    assert.equal(await descRow.locator('input').inputValue(), '1.5');
    // The toast keeps clear of the dialog, and the refusal also stands in it, by the Save button.
    const rect = (l) => l.evaluate((e) => { const r = e.getBoundingClientRect(); return { top: r.top, bottom: r.bottom }; });
    assert.ok((await rect(settings)).bottom <= (await rect(toast)).top, 'the dialog ends above the toast');
    const formError = settings.locator('.form-error');
    assert.equal(await formError.innerText(), refusal);
    assert.ok(await descRow.locator('.form-error').isVisible(), 'the refusal stands by its field');
    await descRow.locator('input').fill('1.6');
    assert.equal(await formError.count(), 0, 'the next edit takes the refusal away');

    await descRow.getByRole('button', { name: 'Use 116' }).click();
    assert.ok(await warning.isHidden());
    await shot('moddesc-03-settings');
    await save.click();
    await toast.getByText('Saved modDesc.xml. The Backups tab can undo it.').waitFor();
    assert.equal(fs.readFileSync(modDescFile, 'utf8'), MOD_DESC.replace('descVersion="92"', 'descVersion="116"'));
  });

  await t.test('a chosen picture becomes the mod icon at once', async () => {
    await openDialog('Mod settings…');
    const iconRow = settings.locator('.md-row[data-field=iconFilename][data-key=mod]');
    await iconRow.getByText('No picture is set.').waitFor();

    // A typed but unsaved file name is refused first.
    await iconRow.locator('input[type=text]').fill('other.dds');
    await iconRow.getByRole('button', { name: 'Choose a picture…' }).click();
    await toast.getByText('Save the new file name of the mod icon first, or put the old one back: the picture is written to the file the XML names now.').waitFor();
    await iconRow.locator('input[type=text]').fill('');

    await iconRow.getByRole('button', { name: 'Choose a picture…' }).click();
    await pathDialog.locator('h2', { hasText: 'Choose a picture for the mod icon' }).waitFor();
    await enterPath(picture);
    await toast.getByText(/^The mod icon is now icon_FolderMap\.dds \(.+\)\. The Backups tab can undo it\.$/).waitFor();
    assert.equal(await iconRow.locator('input[type=text]').inputValue(), 'icon_FolderMap.dds');
    await iconRow.getByText('Right for the TestRunner.').waitFor();
    assert.match(await iconRow.locator('.md-pic-size').innerText(), /^512 x 512 pixels, DXT1 · icon_FolderMap\.dds$/);
    assert.ok(await settings.getByRole('button', { name: 'Save' }).isDisabled(), 'the written name is the saved value');
    assert.ok(fs.existsSync(path.join(mapDir, 'icon_FolderMap.dds')));
    assert.match(fs.readFileSync(modDescFile, 'utf8'), /<iconFilename>icon_FolderMap\.dds<\/iconFilename>/);
    await shot('moddesc-04-icon');

    await settings.getByRole('button', { name: 'Cancel' }).click();
    await settings.waitFor({ state: 'detached' });
  });

  await t.test('an FS22 map given the current descVersion is asked about first and stays tagged FS22', async () => {
    await harness.openMap(page, 'Old Farm');
    const headerTag = page.locator('#mapTitle [data-older-game="FS22"]');
    await headerTag.waitFor();
    await page.locator('#tabs .tab[data-tab=overview]').click();
    await openDialog('Mod settings…');
    const descRow = settings.locator('.md-row[data-field=descVersion]');
    await descRow.getByRole('button', { name: 'Use 116' }).click();
    const save = settings.getByRole('button', { name: 'Save' });
    await save.click();
    await question.getByText("This map's own files are still in FS22's format: maps/map.i3d.shapes.").waitFor();
    await question.getByText(/It does not convert those files; that needs GIANTS Editor/).waitFor();
    await shot('moddesc-05-older-files');
    await question.getByRole('button', { name: 'Cancel' }).click();
    assert.equal(fs.readFileSync(path.join(oldDir, 'modDesc.xml'), 'utf8'), oldDesc, 'nothing is written before the answer');

    await save.click();
    await question.getByRole('button', { name: 'Set 116' }).click();
    await toast.getByText('Saved modDesc.xml. The Backups tab can undo it.').waitFor();
    assert.match(fs.readFileSync(path.join(oldDir, 'modDesc.xml'), 'utf8'), /descVersion="116"/);
    // Nothing was converted: the header and the list of maps still say FS22, now for its files.
    await page.locator('#mapTitle [data-older-by="files"]').waitFor();
    assert.equal(await headerTag.innerText(), 'FS22');
    assert.match(await headerTag.getAttribute('title'), /still in FS22's format, although modDesc.xml has descVersion 116/);
    const row = page.locator('.map-item', { hasText: 'Old Farm' });
    assert.equal(await row.locator('[data-older-game]').innerText(), 'FS22');
  });

  await t.test('a map width that does not fit the terrain is asked about first, naming both', async () => {
    await harness.openMap(page, 'Sized Farm');
    await page.locator('#tabs .tab[data-tab=overview]').click();
    await openDialog('Mod settings…');
    await settings.getByText('Matches the terrain (2,048 x 2,048 m).').waitFor();
    const mapXml = path.join(sizedDir, 'maps', 'map.xml');
    const before = fs.readFileSync(mapXml, 'utf8');
    await settings.locator('.md-row[data-key="map:0"][data-field=width] input').fill('3000');
    const save = settings.getByRole('button', { name: 'Save' });
    await save.click();
    await question.getByText('map.xml would say the map is 3,000 x 2,048 m, but the terrain is 2,048 x 2,048 m.').waitFor();
    await question.getByText(/do not line up with the ground/).waitFor();
    await question.getByRole('button', { name: 'Cancel' }).click();
    assert.equal(fs.readFileSync(mapXml, 'utf8'), before, 'nothing is written before the answer');
    await save.click();
    await question.getByRole('button', { name: 'Save anyway' }).click();
    await toast.getByText(/^Saved maps\/map\.xml\./).waitFor();
    assert.match(fs.readFileSync(mapXml, 'utf8'), /width="3000"/);
  });

  await t.test('the page raised no script errors', () => {
    assert.deepEqual(pageErrors, []);
  });
});
