'use strict';
// The Overview's "Map check" card in headless Chromium against the real program: a map with a few
// faults shows its findings grouped by area with their counts, the fixable ones tagged and the
// fix button (which shows the fix runner's error while that is not built); "Edit" opens a
// finding's file at its element's line; a map without faults shows that everything fits together.
// On a real-sized map, a default list, a store item and the store items list saved malformed in the
// XML editor are each named once with the reader's words, as the TestRunner tab's fix plan names them,
// and the store item's one finding takes the place of its own findings and adds no others.
//
// Usage: node mapcheck.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');
const bigmap = require('./bigmap');

harness.programArgs(__filename);

const LISTS = {
  'maps/vehicles.xml': '<vehicles>\n</vehicles>\n',
  'maps/handTools.xml': '<handTools>\n</handTools>\n',
  'maps/placeables.xml': '<placeables>\n</placeables>\n',
  'maps/items.xml': '<items>\n</items>\n',
};

// The heads of the terrain's files, which is all the checks read of them: a 16-bit greyscale
// PNG, a density map and an info layer.
function pngHead(side) {
  const head = Buffer.alloc(33);
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13]).copy(head);
  head.write('IHDR', 12, 'latin1');
  head.writeUInt32BE(side, 16);
  head.writeUInt32BE(side, 20);
  head[24] = 16;
  return head;
}
const GDM_HEAD = Buffer.from([...Buffer.from('!MDF', 'latin1'), 7, 5, 8, 10, 1, 0, 0, 0, 0, 0, 0, 0, 0]);
function grleHead() {
  const head = Buffer.alloc(16);
  head.write('GRLE', 0, 'latin1');
  head[4] = 1;
  head.writeUInt16LE(16, 6);
  head.writeUInt16LE(16, 10);
  return head;
}

// A mod whose descriptor and map XML hold everything the game needs, on a 4096 m terrain with
// its ground and indoor layers.
function soundMap(title, { className = 'Mission00', description = true, width = 4096, mapXmlExtra = '' } = {}) {
  const modDesc = ['<?xml version="1.0" encoding="utf-8" standalone="no"?>',
    '<modDesc descVersion="104">',
    `    <title><en>${title}</en></title>`,
    description ? '    <description><en>A map.</en></description>' : '',
    '    <iconFilename>icon_mod.dds</iconFilename>',
    '    <maps>',
    `        <map id="MapA" className="${className}" configFilename="maps/map.xml" ` +
      'defaultVehiclesXMLFilename="maps/vehicles.xml" defaultHandToolsXMLFilename="maps/handTools.xml" ' +
      'defaultPlaceablesXMLFilename="maps/placeables.xml" defaultItemsXMLFilename="maps/items.xml">',
    `            <title><en>${title}</en></title>`,
    '            <iconFilename>maps/icon_map.dds</iconFilename>',
    '        </map>',
    '    </maps>',
    '</modDesc>',
    ''].join('\n');
  const i3d = ['<i3D name="map">',
    '  <Files>',
    '    <File fileId="1" filename="data/terrain.heightmap.png"/>',
    '    <File fileId="2" filename="data/terrainDetail_density.png"/>',
    '    <File fileId="3" filename="data/infoLayer_indoorMask.png"/>',
    '  </Files>',
    '  <Scene><TerrainTransformGroup name="terrain" heightMapId="1" unitsPerPixel="1">',
    '    <DetailLayer name="terrainDetail" densityMapId="2" numDensityMapChannels="10"/>',
    '    <InfoLayer name="indoorMask" fileId="3" numChannels="1"/>',
    '  </TerrainTransformGroup></Scene>',
    '</i3D>', ''].join('\n');
  return {
    'modDesc.xml': modDesc,
    'maps/map.xml': `<map width="${width}" height="${width}" imageFilename="maps/overview.dds">\n` +
      '    <filename>maps/map.i3d</filename>\n    <bales filename="$data/maps/maps_bales.xml"/>\n' +
      '    <additionalFiles>\n' +
      '        <additionalFile filename="$data/fillPlanes/fillPlane_materialHolder.i3d"/>\n' +
      '        <additionalFile filename="$data/shared/materialHolders/waterSimulationMaterialHolder.i3d"/>\n' +
      '    </additionalFiles>\n' + mapXmlExtra + '</map>\n',
    'maps/map.i3d': i3d,
    'maps/data/terrain.heightmap.png': pngHead(4097),
    'maps/data/terrainDetail_density.gdm': GDM_HEAD,
    'maps/data/infoLayer_indoorMask.grle': grleHead(),
    'icon_mod.dds': 'DDS ',
    'maps/icon_map.dds': 'DDS ',
    'maps/overview.dds': 'DDS ',
    ...LISTS,
  };
}

test('map check card', { timeout: 120000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-mapcheck' });
  const { page, pageErrors, shot } = s;
  const faulty = harness.makeMap(path.join(s.root, 'maps', 'FS25_Faulty'),
    soundMap('Faulty Map', { className: 'Mission 00', description: false, width: 2048,
      mapXmlExtra: '\n    <weed filename="maps/gone_weed.xml"/>\n' }));
  const sound = harness.makeMap(path.join(s.root, 'maps', 'FS25_Sound'), soundMap('Sound Map'));
  await harness.addMaps(s, [faulty, sound]);
  await harness.openPage(s);

  await t.test('findings are grouped by area with their counts', async () => {
    await harness.openMap(page, 'Faulty Map');
    const card = page.locator('#tab-overview .mc-card');
    await card.locator('h2', { hasText: 'Map check (4 problems)' }).waitFor();
    const areas = card.locator('details.mc-area');
    assert.deepEqual(await areas.evaluateAll((list) => list.map((d) => d.dataset.area)), ['Mod', 'Config', 'Map']);
    const mod = card.locator('details.mc-area[data-area="Mod"]');
    assert.equal(await mod.locator('summary .tag').innerText(), '2 problems');
    assert.ok(await mod.locator('summary .tag').evaluate((e) => e.classList.contains('bad')));
    assert.ok(await mod.evaluate((d) => d.open));
    const modLines = await mod.locator('li').allInnerTexts();
    assert.equal(modLines.length, 2);
    assert.match(modLines[0], /^Error · Mod: Map MapA: className "Mission 00" is not a valid class name .* \(modDesc\.xml\) fixableEdit$/);
    assert.match(modLines[1], /^Warning · Mod: The mod has no description\. ModHub and the mod list show an empty text\. \(modDesc\.xml\)Edit$/);
    const map = card.locator('details.mc-area[data-area="Map"]');
    assert.equal(await map.locator('summary .tag').innerText(), '1 problem');
    assert.ok(await map.locator('summary .tag').evaluate((e) => e.classList.contains('warn')));
    // Its numbers are grouped as everywhere else in the page.
    assert.match(await map.locator('li').innerText(), /^Warning · Map: map\.xml says the map is 2,048 x 2,048 m, but the terrain is 4,096 x 4,096 m\./);
    // Each finding in a file of the map offers to edit it.
    assert.equal(await card.getByRole('button', { name: 'Edit' }).count(), 4);
    // The foliage layers' own problems are named so, beside the map check's count.
    const view = page.locator('#tab-overview');
    assert.match(await view.locator('.ov-card[data-group="Foliage layer problems"] > h2').innerText(), /^Foliage layer problems \(\d+\)$/);
    assert.equal(await view.locator('.ov-card > h2', { hasText: /^Problems/ }).count(), 0);
    assert.ok(await card.locator('summary', { hasText: 'Terrain layers' }).isVisible());
    await shot('mapcheck-findings');
  });

  await t.test('Edit opens the file at the finding\'s line', async () => {
    const card = page.locator('#tab-overview .mc-card');
    const text = fs.readFileSync(path.join(faulty, 'modDesc.xml'), 'utf8');
    const line = text.slice(0, text.indexOf('<map id="MapA"')).split('\n').length;
    await card.locator('li', { hasText: 'className' }).getByRole('button', { name: 'Edit' }).click();
    const win = page.locator('#xmlEditor');
    await win.locator('.xe-path', { hasText: 'modDesc.xml' }).waitFor();
    await win.locator('.xe-pos', { hasText: 'Ln ' + line + ',' }).waitFor();
    await shot('mapcheck-edit-at-line');
    await win.getByRole('button', { name: 'Close' }).click();
    await win.waitFor({ state: 'detached' });
  });

  await t.test('Edit opens a config check\'s finding at its element', async () => {
    const card = page.locator('#tab-overview .mc-card');
    const text = fs.readFileSync(path.join(faulty, 'maps', 'map.xml'), 'utf8');
    const line = text.slice(0, text.indexOf('<weed ')).split('\n').length;
    await card.locator('details.mc-area[data-area="Config"] li', { hasText: 'weed settings' })
      .getByRole('button', { name: 'Edit' }).click();
    const win = page.locator('#xmlEditor');
    await win.locator('.xe-path', { hasText: 'maps/map.xml' }).waitFor();
    await win.locator('.xe-pos', { hasText: 'Ln ' + line + ',' }).waitFor();
    await win.getByRole('button', { name: 'Close' }).click();
    await win.waitFor({ state: 'detached' });
  });

  await t.test('the fix button shows the fix runner\'s answer', async () => {
    const card = page.locator('#tab-overview .mc-card');
    const fix = card.getByRole('button', { name: 'Fix 2 problems automatically' });
    // The fixes run without a question, so the tooltip is the only word before the change.
    assert.equal(await fix.getAttribute('title'), 'Backed up first; undo it on the Backups tab');
    await fix.click();
    const done = page.locator('#toast', { hasText: /^Fixed: / });
    await done.waitFor({ timeout: 60000 });
    assert.match(await done.innerText(), /map size set to 4,096 x 4,096 m/);
    await page.locator('.job-dialog').waitFor({ state: 'detached' });
    // Backed up under the fixes' own names: no TestRunner took part.
    await page.locator('#tabs .tab[data-tab="backups"]').click();
    const row = page.locator('#tab-backups .backup-row').first();
    await row.waitFor();
    assert.doesNotMatch(await row.locator('.title').innerText(), /TestRunner/);
    await page.locator('#tabs .tab[data-tab="overview"]').click();
  });

  await t.test('a map without faults fits together', async () => {
    await harness.openMap(page, 'Sound Map');
    const card = page.locator('#tab-overview .mc-card');
    await card.getByText('Everything fits together.').waitFor();
    assert.equal(await card.locator('h2').innerText(), 'Map check');
    assert.equal(await card.locator('details.mc-area').count(), 0);
    await shot('mapcheck-sound');
  });

  await t.test('a running check shows how many of its steps are done', async () => {
    const card = page.locator('#tab-overview .mc-card');
    // The check is held back a moment and the answer of how far it is fixed, so that the card is
    // seen showing it; the back end's own telling is checked where the steps run.
    const release = await harness.holdWithProgress(page, 'map_check', { done: 4, total: 10, what: 'translations' });
    await card.getByRole('button', { name: 'Check again' }).click();
    await card.locator('.mc-checking', { hasText: 'Checking how the parts of the map fit together… 40 %' }).waitFor();
    const bar = card.locator('.mc-progress');
    await bar.waitFor({ state: 'visible' });
    assert.equal(await bar.getAttribute('value'), '4');
    await shot('mapcheck-progress');
    await card.getByText('Everything fits together.').waitFor();
    await release();
    assert.equal(await card.locator('.mc-progress').count(), 0);
  });

  assert.deepEqual(pageErrors, []);
});

// Saves `file` of the open map in the XML editor with an unclosed tag at its end ("Save anyway").
async function saveMalformed(page, file) {
  await page.locator('#editXml').click();
  const win = page.locator('#xmlEditor');
  await win.locator(`.xe-file[title^="${file} "]`).click();
  await win.locator('.xe-path', { hasText: file }).waitFor({ timeout: 60000 });
  const text = win.locator('textarea.xe-text');
  await text.press('Control+End');
  await page.keyboard.type('<broken');
  await win.locator('.xe-status button', { hasText: /^✗ Line \d+, column \d+: / }).waitFor();
  await page.keyboard.press('Control+s');
  await page.locator('.overlay.confirm .dialog').getByRole('button', { name: 'Save anyway' }).click();
  await page.locator('#toast', { hasText: `Saved ${file}.` }).waitFor();
  await win.getByRole('button', { name: 'Close', exact: true }).click();
  await win.waitFor({ state: 'detached' });
}

test('files the checks cannot read on a real-sized map', { timeout: 280000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-mapcheck-big', viewport: { width: 1280, height: 800 } });
  const { page, pageErrors, shot } = s;
  const mapDir = harness.makeMap(path.join(s.root, 'maps', 'FS25_GrandValley'),
    bigmap.bigMapFiles({ title: 'Grand Valley', mapId: 'GrandValley' }));
  await harness.addMaps(s, [mapDir]);
  await harness.openPage(s);
  await harness.openMap(page, 'Grand Valley');
  const card = page.locator('#tab-overview .mc-card');
  const fixes = page.locator('#tab-test #testFixesCard');

  // The map check's findings that name a file it could not read, once the check made after the
  // last save has answered (it names the file saved last).
  const unreadable = async (last) => {
    await page.locator('#tabs .tab[data-tab="overview"]').click();
    await card.locator('h2', { hasText: /^Map check/ }).waitFor();
    await card.getByText('Checking how the parts of the map fit together…').waitFor({ state: 'detached', timeout: 120000 });
    const named = card.locator('li', { hasText: 'cannot be read, so nothing in it was checked' });
    if (last) await named.filter({ hasText: `: ${last} cannot be read` }).first().waitFor({ state: 'attached', timeout: 60000 }).catch(() => {});
    return named.allTextContents();
  };
  // The Store findings of the check that unreadable() waited for.
  const storeLines = () => card.locator('details.mc-area[data-area="Store"] li').allTextContents();
  // The files the TestRunner tab's fix plan says cannot be read, each with the reader's message,
  // once it names `count` of them.
  const planned = async (count) => {
    await page.locator('#tabs .tab[data-tab="test"]').click();
    await fixes.locator('#fixLogs').waitFor({ timeout: 120000 });
    const box = fixes.locator('.problem-box');
    await box.locator('.fix-xml').nth(count - 1).waitFor({ timeout: 120000 });
    const head = await box.locator('p').first().innerText();
    const files = await box.locator('.fix-xml').evaluateAll((rows) => rows.map((r) => {
      const where = r.querySelector('.mono').textContent;
      return { path: where.split(', line ')[0], message: r.childNodes[2].textContent.trim() };
    }));
    return { head, files };
  };
  // Each file is named once by the map check, with the words the TestRunner tab gives for it.
  const agree = (found, plan, files) => {
    assert.deepEqual(plan.files.map((f) => f.path).sort(), [...files].sort(), 'the TestRunner tab names the files');
    assert.equal(found.length, files.length, 'one finding for each file:\n' + found.join('\n'));
    for (const f of plan.files) {
      const lines = found.filter((line) => line.includes(`: ${f.path} cannot be read, so nothing in it was checked`));
      assert.equal(lines.length, 1, `${f.path} is named once:\n${found.join('\n')}`);
      assert.ok(lines[0].startsWith('Error · '), lines[0]);
      assert.ok(lines[0].includes(f.message), `the reader's message "${f.message}" is given:\n${lines[0]}`);
    }
  };

  await t.test('the map check names no unreadable file on the map as made', async () => {
    assert.deepEqual(await unreadable(), []);
  });

  await t.test('a default list saved malformed is named with the reader\'s message', async () => {
    await saveMalformed(page, 'maps/config/items.xml');
    const found = await unreadable('maps/config/items.xml');
    await shot('mapcheck-big-items');
    const plan = await planned(1);
    assert.equal(plan.head.split(' cannot be read')[0], '1 XML file');
    agree(found, plan, ['maps/config/items.xml']);
  });

  await t.test('a store item saved malformed is one finding, not one for each entry that names it', async () => {
    const item = 'placeables/silo0/silo0.xml';
    await unreadable('maps/config/items.xml');
    const before = await storeLines();
    await saveMalformed(page, item);
    await unreadable(item);
    const after = await storeLines();
    const named = after.filter((line) => line.includes(`: ${item} cannot be read`));
    assert.equal(named.length, 1, after.join('\n'));
    // The map's other store findings (pictures it lacks, list entries without $mapdir$/) are true as
    // they were; only what the item itself said gives way to the one finding.
    const kept = before.filter((line) => !line.includes(`(${item})Edit`));
    assert.deepEqual([...after].sort(), [...kept, ...named].sort());
  });

  await t.test('a store item and the store items list saved malformed are named likewise', async () => {
    await saveMalformed(page, 'maps/config/storeItems.xml');
    const found = await unreadable('maps/config/storeItems.xml');
    await shot('mapcheck-big-store');
    const plan = await planned(3);
    assert.equal(plan.head.split(' cannot be read')[0], '3 XML files');
    agree(found, plan, ['maps/config/items.xml', 'placeables/silo0/silo0.xml', 'maps/config/storeItems.xml']);
  });

  assert.deepEqual(pageErrors, []);
});

// The answers that carry sizes and names to the page write them as the page does, at both window
// sizes: the finding and its fix's summary grouped alike, the backup named after the fix (no
// TestRunner took part), the picture the TestRunner wants, and the picture import offered where
// the overview picture is missing.
for (const viewport of [{ width: 1280, height: 800 }, { width: 860, height: 560 }]) {
  test(`the texts of the answers at ${viewport.width}x${viewport.height}`, { timeout: 120000 }, async (t) => {
    const s = await harness.session(t, { name: 'e2e-answer-texts', viewport });
    const files = soundMap('Sized Map', { width: 8192 });
    delete files['maps/overview.dds'];
    const mapDir = harness.makeMap(path.join(s.root, 'maps', 'FS25_SizedMap'), files);
    await harness.addMaps(s, [mapDir]);
    await harness.openPage(s);
    await harness.openMap(s.page, 'Sized Map');
    const id = await harness.openMapId(s.page);
    const answer = async (command, args) => {
      const res = await s.invoke(command, args);
      assert.equal(res.status, 200, command + ': ' + (await res.clone().text()));
      return res.json();
    };
    const findings = await answer('map_check', { id });
    const overview = findings.find((f) => /overview picture/.test(f.text));
    const cases = [
      ['the size finding', () => findings.map((f) => f.text).join('\n'),
        /map\.xml says the map is 8,192 x 8,192 m, but the terrain is 4,096 x 4,096 m\..*Set width and height to 4,096\./],
      ['the overview picture finding offers the import', () => overview && overview.picture, /^overview$/],
      ['the picture the TestRunner wants', async () => (await answer('mod_picture', { id, kind: 'overview', reference: 'maps/overview.dds' })).wanted,
        /^4,096 x 4,096 pixels, no mipmaps$/],
      ['the fix of the size', async () => (await answer('test_fix_apply', { id, run: null, fixes: ['map_size'] })).outcomes.map((o) => o.summary).join('\n'),
        /map size set to 4,096 x 4,096 m/],
      ['its backup', async () => (await answer('backups_list', { id })).items.map((b) => b.action).join('\n'), /^(?!.*TestRunner).+$/],
    ];
    for (const [what, read, want] of cases) assert.match(String(await read()), want, what);

    // The page offers the picture import beside Edit, and it opens the mod's settings at the picture.
    await s.page.locator('#tabs .tab[data-tab="overview"]').click();
    const card = s.page.locator('#tab-overview .mc-card');
    const line = card.locator('li', { hasText: 'overview picture' });
    await line.evaluate((li) => { li.closest('details').open = true; });
    await line.getByRole('button', { name: 'Choose a picture…' }).click();
    await s.page.locator('.md-pic[data-kind="overview"]').waitFor();
    assert.equal(await s.page.evaluate(() => !!document.activeElement.closest('.md-pic[data-kind="overview"]')), true);
    await s.shot(`answer-texts-${viewport.width}`);
    assert.deepEqual(s.pageErrors, []);
  });
}
