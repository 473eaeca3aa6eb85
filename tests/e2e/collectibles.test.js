'use strict';
// Places a collectible on the map picture in headless Chromium against the real program: the
// Collectibles card of the Map setup tab offers the actions, the placing dialog proposes the next name and
// takes x and z from a click on the picture, and the copy lands in the map i3d at the template's
// height above the ground, next to it, and in the list file. A list file that map.xml does not
// name is then offered for use, and using it names it in map.xml.
//
// Usage: node collectibles.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

harness.programArgs(__filename);

// ---- fixtures ----

// A 40 m map. The terrain is 5 x 5 samples, 10 m apart, rising 10 m a sample along x: the ground
// at x is 100 + x. The template ball07 stands at x 10, 5 m above the ground there (115).
const MAP_XML = [
  '<map width="40" height="40">',
  '    <filename>maps/map.i3d</filename>',
  '    <collectibles filename="maps/config/collectibles.xml" />',
  '</map>',
  ''].join('\n');

const MAP_I3D = [
  '<?xml version="1.0" encoding="iso-8859-1"?>',
  '<i3D name="map" version="1.6">',
  '    <Files>',
  '        <File fileId="1" filename="terrain.png"/>',
  '    </Files>',
  '    <Scene>',
  '        <TerrainTransformGroup name="terrain" heightMapId="1" unitsPerPixel="10" nodeId="1"/>',
  '        <TransformGroup name="coins" translation="10 0 0" nodeId="50">',
  '            <TransformGroup name="ball07" translation="0 115 0" nodeId="57">',
  '                <Shape name="mesh" shapeId="3" nodeId="58"/>',
  '            </TransformGroup>',
  '        </TransformGroup>',
  '    </Scene>',
  '    <UserAttributes>',
  '        <UserAttribute nodeId="57">',
  '            <Attribute name="onCreate" type="scriptCallback" value="Collectible.onCreate"/>',
  '            <Attribute name="name" type="string" value="ball07"/>',
  '        </UserAttribute>',
  '    </UserAttributes>',
  '</i3D>',
  ''].join('\n');

const LIST = [
  '<?xml version="1.0" encoding="utf-8" standalone="no" ?>',
  '<collectibles>',
  '    <group name="g1" moneyReward="500" />',
  '',
  '    <collectible name="ball07" group="g1" moneyReward="250" />',
  '</collectibles>',
  ''].join('\n');

// ---- the scenario ----

test('placing a collectible on the map picture', { timeout: 180000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-collectibles' });
  const { root, page, pageErrors, shot } = s;
  const mapDir = harness.makeMap(path.join(root, 'maps', 'FS25_Collect'), harness.mapFiles('Collect Map', {
    'maps/map.xml': MAP_XML,
    'maps/map.i3d': MAP_I3D,
    'maps/terrain.png': harness.greyPng(5, 5, (x) => 80 + 10 * x),
    'maps/config/collectibles.xml': LIST,
  }));
  const toast = page.locator('#toast');
  const card = page.locator('#tab-setup .setup-card').filter({ has: page.locator('h2', { hasText: /^Collectibles$/ }) });
  const dialog = page.getByRole('dialog').filter({ hasText: 'Place a new collectible' });

  await t.test('the map is opened and its Collectibles card offers the actions', async () => {
    await harness.addMaps(s, [mapDir]);
    await harness.openPage(s);
    await harness.openMap(page, 'Collect Map');
    // The Overview has no collectibles card of its own: the map setup view holds it.
    assert.equal(await page.locator('#tab-overview').getByRole('heading', { name: 'Collectibles', exact: true }).count(), 0);
    await page.locator('#tabs .tab[data-tab="setup"]').click();
    await card.getByRole('button', { name: 'Place a new one…' }).waitFor();
    assert.deepEqual(await card.locator('.coll-actions button').allInnerTexts(),
      ['Edit the list…', 'Place a new one…', 'Remove all collectibles…']);
  });

  await t.test('the dialog proposes the next name and a click on the picture gives x and z', async () => {
    await card.getByRole('button', { name: 'Place a new one…' }).click();
    await dialog.waitFor();
    assert.equal(await dialog.getByLabel('Name').inputValue(), 'ball08');
    assert.equal(await dialog.getByLabel('Reward').inputValue(), '250');
    // ball07 is drawn where it stands: x 10 of 40 m is three quarters across, z 0 halfway down.
    const dot = dialog.locator('.coll-dot');
    assert.equal(await dot.getAttribute('title'), 'ball07');
    assert.match(await dot.getAttribute('style'), /left: 75%; top: 50%/);
    // Without x and z nothing is placed and the dialog stays.
    await dialog.getByRole('button', { name: 'Place it' }).click();
    await toast.filter({ hasText: 'Click the map where it should go, or type x and z.' }).waitFor();
    assert.ok(await dialog.isVisible());
    const box = await dialog.locator('.coll-map').boundingBox();
    await dialog.locator('.coll-map').click({ position: { x: box.width * 0.25, y: box.height * 0.75 } });
    assert.equal(await dialog.getByLabel('x', { exact: true }).inputValue(), '-10');
    assert.equal(await dialog.getByLabel('z', { exact: true }).inputValue(), '10');
    assert.ok(await dialog.locator('.coll-mark').isVisible());
    await shot('collectibles-01-place');
  });

  await t.test('placing writes the copy beside the template and joins it to the list', async () => {
    await dialog.getByRole('button', { name: 'Place it' }).click();
    await toast.filter({ hasText: 'Placed ball08. ball08 is a copy of ball07\'s node, at the same height above the ground.' }).waitFor();
    assert.match(await toast.innerText(), /The Backups tab can undo it\.$/);
    const i3d = fs.readFileSync(path.join(mapDir, 'maps/map.i3d'), 'utf8');
    // The ground at x -10 is 90 m, so 95 m; the parent is 10 m further along x.
    assert.ok(i3d.includes('            </TransformGroup>\n'
      + '            <TransformGroup name="ball08" translation="-20 95 10" nodeId="59">\n'
      + '                <Shape name="mesh" shapeId="3" nodeId="60"/>\n'), i3d);
    assert.ok(i3d.includes('<UserAttribute nodeId="59">'), i3d);
    const list = fs.readFileSync(path.join(mapDir, 'maps/config/collectibles.xml'), 'utf8');
    assert.ok(list.includes('    <collectible name="ball08" group="g1" moneyReward="250" />\n</collectibles>'), list);
  });

  await t.test('the editor shows the new collectible where it was placed', async () => {
    await card.getByRole('button', { name: 'Edit the list…' }).click();
    const editor = page.getByRole('dialog', { name: 'Edit the collectibles' });
    await editor.waitFor();
    assert.ok((await editor.innerText()).includes('x -10, z 10'));
    await editor.getByRole('button', { name: 'Cancel' }).click();
    await editor.waitFor({ state: 'detached' });
  });

  await t.test('Escape after an edit asks before the edit is dropped, and the focus goes back to the card', async () => {
    const edit = card.getByRole('button', { name: 'Edit the list…' });
    await edit.focus();
    await page.keyboard.press('Enter');
    const editor = page.getByRole('dialog', { name: 'Edit the collectibles' });
    await editor.waitFor();
    await editor.getByLabel('Reward of ball08').fill('300');
    const discard = page.locator('.overlay.confirm .dialog', { hasText: 'Discard changes?' });
    await page.keyboard.press('Escape');
    await discard.waitFor();
    // The question's default keeps the edit: Enter on it leaves the editor open.
    await page.keyboard.press('Enter');
    await discard.waitFor({ state: 'detached' });
    assert.ok(await editor.isVisible(), 'the editor stays open');
    assert.equal(await editor.getByLabel('Reward of ball08').inputValue(), '300');
    await page.keyboard.press('Escape');
    await discard.getByRole('button', { name: 'Discard' }).click();
    await editor.waitFor({ state: 'detached' });
    assert.ok(await edit.evaluate((b) => b === document.activeElement), 'the focus is back on the button that opened it');
  });

  // Every field of the editor is named for itself: its column and its row, not its placeholder.
  const fieldNames = (editor) => editor.locator('input, select').evaluateAll((fields) => fields.map((f) => {
    const label = f.getAttribute('aria-label') || (f.closest('label') ? f.closest('label').textContent.trim() : '');
    return label;
  }));
  for (const viewport of [{ width: 1280, height: 800 }, { width: 860, height: 560 }]) {
    await t.test(`${viewport.width}x${viewport.height}: the editor's fields have names of their own, and a new entry without its node asks before saving`, async () => {
      await page.setViewportSize(viewport);
      const listFile = path.join(mapDir, 'maps/config/collectibles.xml');
      const before = fs.readFileSync(listFile, 'utf8');
      await card.getByRole('button', { name: 'Edit the list…' }).click();
      const editor = page.getByRole('dialog', { name: 'Edit the collectibles' });
      await editor.waitFor();
      await editor.getByRole('button', { name: 'Add an entry' }).click();
      const names = await fieldNames(editor);
      assert.ok(names.every((n) => n !== '' && n !== 'none' && n !== 'a quarter'), JSON.stringify(names));
      assert.equal(new Set(names).size, names.length, JSON.stringify(names));
      for (const name of ['Reward of ball07', 'Text when found of ball07', 'Reward for all of group g1', 'Achievement'])
        assert.ok(names.includes(name), `${name} in ${JSON.stringify(names)}`);
      await shot(`collectibles-editor-${viewport.width}x${viewport.height}`);
      await editor.getByRole('button', { name: 'Save' }).click();
      const question = page.locator('.overlay.confirm .dialog', { hasText: 'Save without the node?' });
      await question.waitFor();
      assert.match(await question.innerText(), /ball09 has no node of that name in the map i3d/);
      await question.getByRole('button', { name: 'Cancel' }).click();
      await question.waitFor({ state: 'detached' });
      assert.ok(await editor.isVisible(), 'Cancel keeps the editor open');
      assert.equal(fs.readFileSync(listFile, 'utf8'), before);
      await editor.getByRole('button', { name: 'Cancel' }).click();
      await page.locator('.overlay.confirm .dialog', { hasText: 'Discard changes?' }).getByRole('button', { name: 'Discard' }).click();
      await editor.waitFor({ state: 'detached' });
    });
  }

  await t.test('removing all shows the plan first, then takes everything out', async () => {
    await card.getByRole('button', { name: 'Remove all collectibles…' }).click();
    const question = page.locator('.overlay.confirm .dialog');
    await question.waitFor();
    const paragraphs = await question.locator('p').allInnerTexts();
    assert.equal(paragraphs[0], 'This takes out 2 collectibles from maps/map.i3d, and <collectibles> from map.xml. '
      + 'maps/config/collectibles.xml is deleted.');
    assert.equal(paragraphs[paragraphs.length - 1],
      'The map is backed up first, and the Backups tab can undo it. Close GIANTS Editor first.');
    await question.getByRole('button', { name: 'Remove all' }).click();
    await toast.filter({ hasText: 'Removed 2 collectibles from the map. The Backups tab can undo it.' }).waitFor();
    assert.ok(!fs.existsSync(path.join(mapDir, 'maps/config/collectibles.xml')));
    assert.ok(!fs.readFileSync(path.join(mapDir, 'maps/map.xml'), 'utf8').includes('collectibles'));
    assert.deepEqual(pageErrors, []);
  });

  await t.test('a list file map.xml does not name is offered for use, and using it names it there', async () => {
    // Removing all took the config folder too: the list lies beside map.xml, in other letters. It is
    // the base game's list copied over: 25 entries, none of whose nodes the map i3d has, and the
    // game's threshold of 100.
    const copied = ['<collectibles hotspotThreshold="100">', '    <group name="g1" />',
      ...Array.from({ length: 25 }, (_, i) => `    <collectible name="coin${String(i + 1).padStart(2, '0')}" group="g1" />`),
      '</collectibles>', ''].join('\n');
    fs.writeFileSync(path.join(mapDir, 'maps/Collectibles.xml'), copied);
    await card.getByRole('button', { name: 'Set up collectibles…' }).click();
    const offer = page.getByRole('dialog').filter({ hasText: 'A collectibles list is there but not loaded' });
    await offer.waitFor();
    assert.equal(await offer.locator('.path-line').innerText(), 'maps/Collectibles.xml');
    await offer.getByText('None of its 25 entries has a node of its name in the map i3d, so none can be found in the game.').waitFor();
    assert.deepEqual(await offer.locator('.dialog-buttons button').allInnerTexts(), ['Cancel', 'Start a new list', 'Use it']);
    // None of its entries can work: the button Enter presses is the one that changes nothing.
    assert.equal(await offer.evaluate((d) => document.activeElement.textContent), 'Cancel');
    await shot('collectibles-02-unnamed-list');
    await offer.getByRole('button', { name: 'Use it' }).click();
    await toast.filter({ hasText: 'map.xml names maps/Collectibles.xml from now on, so the game loads it. '
      + 'The Backups tab can undo it.' }).waitFor();
    const mapXml = fs.readFileSync(path.join(mapDir, 'maps/map.xml'), 'utf8');
    assert.ok(mapXml.includes('<collectibles filename="maps/Collectibles.xml" />'), mapXml);
    assert.ok(!fs.existsSync(path.join(mapDir, 'maps/collectibles_2.xml')));
    await card.getByRole('button', { name: 'Edit the list…' }).waitFor();
    // The card never promises more finds than the list holds.
    await card.getByText('The rest would show on the map once 100 collectibles are found, but the list holds only 25 collectibles: they never show.').waitFor();
    assert.deepEqual(pageErrors, []);
  });
});
