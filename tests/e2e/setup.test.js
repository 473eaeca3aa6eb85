'use strict';
// Drives the "Map setup" tab in headless Chromium against the real program: a map whose weather
// comes from the game's environment file, with collectibles and hotspots, shows its seasons, the
// marks on the map and where every list comes from; the environment file is copied into the map
// and the row then reads "from the map"; the base game comparison opens from the toolbar.
//
// Usage: node setup.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

harness.programArgs(__filename);

// ---- fixtures ----

const MAP_XML = '<map width="2048" height="2048">\n    <filename>maps/map.i3d</filename>\n' +
  '    <environment filename="$data/maps/mapUS/environment.xml"/>\n' +
  '    <collectibles filename="maps/config/collectibles.xml"/>\n' +
  '    <hotspots>\n        <placeableHotspot text="Lake" type="FISHPOND" worldPosition="100 -200"/>\n    </hotspots>\n</map>\n';

const ENVIRONMENT = `<environment startHour="7">
    <latitude>52</latitude>
    <weather>
        <clouds><presets><preset id="CLEAR"/></presets></clouds>
        <season name="summer"><object typeName="SUN" weight="2"><variation minHours="4" maxHours="8"><clouds presetId="CLEAR"/></variation></object></season>
        <season name="winter"><object typeName="SNOW" weight="1"><variation minHours="2" maxHours="6" minTemperature="-6" maxTemperature="10"><clouds presetId="CLEAR"/></variation></object></season>
    </weather>
</environment>
`;

const COLLECTIBLES = '<collectibles><group name="bells"/><collectible name="bell01" group="bells"/></collectibles>\n';
const MAP_I3D = '<i3D name="map"><Files/><Scene>\n' +
  '<TransformGroup name="bell01" translation="-500 0 300" nodeId="1"/>\n' +
  '<TransformGroup name="lost" translation="20 0 20" nodeId="2"/>\n</Scene>\n' +
  '<UserAttribute nodeId="1"><Attribute name="onCreate" value="Collectible.onCreate"/><Attribute name="name" value="bell01"/></UserAttribute>\n' +
  '<UserAttribute nodeId="2"><Attribute name="onCreate" value="Collectible.onCreate"/><Attribute name="name" value="lost"/></UserAttribute>\n' +
  '</i3D>\n';

// ---- the scenario ----

test('map setup', { timeout: 180000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-setup' });
  const { root, page, pageErrors, shot } = s;
  const mapDir = harness.makeMap(path.join(root, 'maps', 'FS25_Setupland'), harness.mapFiles('Setupland', {
    'maps/map.xml': MAP_XML, 'maps/map.i3d': MAP_I3D, 'maps/config/collectibles.xml': COLLECTIBLES }));
  const gameDir = path.join(root, 'game');
  harness.writeFiles(gameDir, { 'data/maps/mapUS/environment.xml': ENVIRONMENT, 'FarmingSimulator2025.exe': '' });

  const current = await (await s.invoke('settings_get', {})).json();
  const saved = await s.invoke('settings_save', { settings: Object.assign({}, current.settings, { game_dir: gameDir }) });
  assert.equal(saved.status, 200, await saved.text());
  await harness.addMaps(s, [mapDir]);
  await harness.openPage(s);
  await harness.openMap(page, 'Setupland');
  await page.locator('#tabs .tab[data-tab="setup"]').click();

  const view = page.locator('#setupView');
  const weather = view.locator('.setup-card', { hasText: 'Weather and seasons' });

  await t.test('the weather comes from the game and shows its seasons', async () => {
    await weather.waitFor();
    assert.match(await weather.innerText(), /Latitude 52° N: it sets how long the days are · a new game starts at 07:00/);
    assert.equal(await weather.locator('.tag', { hasText: 'from the game' }).count(), 1);
    const summer = weather.locator('tr', { hasText: 'Sunny' });
    assert.match(await summer.innerText(), /100 %\s+4–8 h\s+15–25 °C\s+CLEAR/);
    // A range with a negative end reads "to": a dash after the minus would read as a second minus.
    assert.match(await weather.locator('tr', { hasText: '°C' }).filter({ hasText: '-6' }).innerText(), /\s-6 to 10 °C\s/);
    assert.equal(await weather.locator('td', { hasText: 'No weather set for this season.' }).count(), 2);
  });

  await t.test('collectibles and hotspots are marked on the map', async () => {
    const onMap = view.locator('.setup-card', { has: page.locator('h2', { hasText: /^On the map$/ }) });
    await onMap.waitFor();
    assert.equal(await onMap.locator('.setup-mark-collectibles').count(), 1);
    assert.equal(await onMap.locator('.setup-mark-stray').count(), 1);
    assert.equal(await onMap.locator('.setup-mark-hotspots').count(), 1);
    const bell = onMap.locator('.setup-mark-collectibles');
    assert.match(await bell.getAttribute('style'), /left: 25.58\d*%; top: 64.64\d*%/);
    await onMap.locator('label', { hasText: 'Map hotspots' }).locator('input').uncheck();
    await onMap.locator('.setup-mark-hotspots').waitFor({ state: 'detached' });
    await shot('setup-tab');
  });

  await t.test('the other lists say where they come from', async () => {
    const others = view.locator('.setup-card', { hasText: 'Other lists' });
    const wildlife = others.locator('tr', { hasText: 'Wildlife' });
    assert.match(await wildlife.innerText(), /Not set: The map has no wildlife\.[\s\S]*not set/);
  });

  await t.test('the game\'s environment file is copied into the map', async () => {
    await weather.locator('button', { hasText: 'Copy into the map to edit' }).click();
    const question = page.locator('.overlay.confirm .dialog', { hasText: 'Copy into the map' });
    await question.locator('button', { hasText: 'Copy' }).click();
    await page.locator('#toast', { hasText: 'Copied to maps/config/environment.xml. The Backups tab can undo it.' }).waitFor();
    // The copy opens in the XML editor.
    const editor = page.locator('#xmlEditor');
    await editor.locator('.xe-path', { hasText: 'maps/config/environment.xml' }).waitFor();
    await editor.getByRole('button', { name: 'Close', exact: true }).click();
    await weather.locator('.tag', { hasText: 'from the map' }).waitFor();
    assert.equal(fs.readFileSync(path.join(mapDir, 'maps', 'config', 'environment.xml'), 'utf8'), ENVIRONMENT);
    assert.match(fs.readFileSync(path.join(mapDir, 'maps', 'map.xml'), 'utf8'), /<environment filename="maps\/config\/environment.xml"\/>/);
  });

  await t.test('the toolbar opens the base game comparison', async () => {
    await view.locator('button', { hasText: 'Use base game settings…' }).click();
    // This game folder has no base map to compare with, so the comparison says why.
    await page.locator('.dialog', { hasText: "Use the base game's settings" }).waitFor();
  });

  assert.deepEqual(pageErrors, []);
});
