'use strict';
// The game-log window's page against the real program: the chosen log file shown as classified,
// folded lines, followed while the game writes, filtered, searched and started anew.
//
// Usage: node gamelog.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

harness.programArgs(__filename);

const LOG = [
  'Application: Farming Simulator 25',
  'Load mod: MyMap',
  'Error: Failed to open xml file \'maps/missing.xml\'',
  'Warning (xyz): DevWarning: both kinds',
  'DevInfo: only developer info',
  'Same line',
  'Same line',
  'Same line',
  'Plain text',
  "Warning (C:/mods/MyMap/maps/sounds.xml): Unable to load fill type 'GHOST' for fillTypeSound",
  'TreePlantManager - NumTrees 12000 (2000 split) / MaxNumTrees: 10000',
  '',
].join('\n');

test('the game log classifies, folds, filters and follows its file', { timeout: 120000 }, async (t) => {
  const s = await harness.session(t, { name: 'gamelog' });
  const log = path.join(s.root, 'log.txt');
  fs.writeFileSync(log, LOG);
  assert.equal((await s.invoke('game_log_set_file', { path: log })).status, 200);
  assert.equal((await s.invoke('game_log_link', { map: { id: 'x', name: 'MyMap', title: 'My map' } })).status, 200);

  const { page } = s;
  await page.goto(new URL('gamelog.html?token=' + s.token, s.url).toString());
  const row = (text) => page.locator('.gl-row', { hasText: text });
  await row('Plain text').waitFor();

  // Classes: an error, a line in two categories, developer info only (no look-behind needed).
  assert.match(await row('Failed to open').locator('.gl-line').getAttribute('class'), /log-error/);
  assert.match(await row('both kinds').locator('.gl-line').getAttribute('class'), /log-warning.*log-devwarn|log-devwarn.*log-warning/);
  const devInfo = await row('only developer info').locator('.gl-line').getAttribute('class');
  assert.match(devInfo, /log-devinfo/);
  assert.doesNotMatch(devInfo, /log-info\b/);
  assert.match(await row('Load mod: MyMap').locator('.gl-line').getAttribute('class'), /log-map/);
  // Three equal lines fold into one row numbered by the first, with a count.
  assert.equal(await row('Same line').count(), 1);
  assert.equal(await row('Same line').locator('.gl-num').innerText(), '6');
  assert.equal(await row('Same line').locator('.gl-badge').innerText(), '×3');
  assert.equal(await page.locator('#glLines').innerText(), '9 of 11 lines');
  assert.equal(await page.locator('#glMap').innerText(), 'My map');

  // The problems box: the fix card (whose plan fails: the linked map is not in the library) and the
  // tree card suggesting a tenth more than the trees there are.
  const fixCard = page.locator('.gl-card', { hasText: 'Fill type sounds name fill types that do not exist: GHOST' });
  await fixCard.locator('.problem', { hasText: 'That map is no longer in the manager.' }).waitFor();
  assert.match(await fixCard.innerText(), /maps\/sounds\.xml/);
  const treeCard = page.locator('.gl-card', { hasText: 'The map has more trees than its tree limit (10,000 of 10,000)' });
  await treeCard.waitFor();
  assert.equal(await treeCard.locator('input').inputValue(), '11000');
  await treeCard.locator('input').fill('0');
  await treeCard.getByRole('button', { name: 'Raise limit' }).click();
  await page.locator('#toast', { hasText: 'Enter a tree limit of 1 or more.' }).waitFor();
  await page.locator('.gl-card', { hasText: '1 warning mention MyMap' }).waitFor();

  // Switching off "Dev warning" hides the line that is also a warning.
  await page.locator('[data-pill="devwarn"]').click();
  await row('both kinds').waitFor({ state: 'detached' });
  await page.locator('[data-pill="reset"]').click();
  await row('both kinds').waitFor();

  await page.fill('#glFind', 'line');
  await page.locator('#glCount', { hasText: '1 / 1' }).waitFor();
  assert.match(await row('Same line').getAttribute('class'), /search-current/);

  fs.appendFileSync(log, 'Error: added while watching\n');
  await row('added while watching').waitFor();
  // The problems box follows the log too: a new error naming the map shows without a reset.
  fs.appendFileSync(log, 'Error: Failed to load C:/mods/MyMap/maps/extra.xml\n');
  await row('maps/extra.xml').waitFor();
  await page.locator('.gl-card', { hasText: '1 error and 1 warning mention MyMap' }).waitFor();
  fs.writeFileSync(log, 'A new game\n');
  await row('A new game').waitFor();
  assert.equal(await row('Plain text').count(), 0);
  await s.shot('gamelog');
  assert.deepEqual(s.pageErrors, []);
});

// What a fix from the game log did is told only while the map still says it: a revert in the main
// window takes the card back to what map.xml says.
test('the tree limit raised from the game log and reverted in the main window', { timeout: 120000 }, async (t) => {
  const s = await harness.session(t, { name: 'gamelog-revert' });
  const mapXml = '<map>\n    <filename>maps/map.i3d</filename>\n    <treeTypes maxNumTrees="10000"/>\n</map>\n';
  const mapDir = harness.makeMap(path.join(s.root, 'maps', 'FS25_TreeMap'), harness.mapFiles('Tree Map', { 'maps/map.xml': mapXml }));
  const log = path.join(s.root, 'log.txt');
  fs.writeFileSync(log, ['Load mod: FS25_TreeMap', 'TreePlantManager - NumTrees 12000 (2000 split) / MaxNumTrees: 10000', ''].join('\n'));
  assert.equal((await s.invoke('game_log_set_file', { path: log })).status, 200);
  await harness.addMaps(s, [mapDir]);
  await harness.openPage(s);
  await harness.openMap(s.page, 'Tree Map');

  const logPage = await s.page.context().newPage();
  await logPage.goto(new URL('gamelog.html?token=' + s.token, s.url).toString());
  const treeCard = logPage.locator('.gl-card', { hasText: 'The map has more trees than its tree limit' });
  await treeCard.getByText('map.xml of Tree Map says 10,000 now.', { exact: false }).waitFor();
  await treeCard.locator('input').fill('11000');
  await treeCard.getByRole('button', { name: 'Raise limit' }).click();
  await logPage.locator('.overlay.confirm .dialog').getByRole('button', { name: 'Raise limit' }).click();
  await treeCard.getByText('map.xml of Tree Map now says 11,000, with a backup.').waitFor();
  assert.match(fs.readFileSync(path.join(mapDir, 'maps', 'map.xml'), 'utf8'), /maxNumTrees="11000"/);

  await s.page.locator('#tabs .tab[data-tab="backups"]').click();
  await s.page.locator('.backup-row').getByRole('button', { name: 'Revert' }).click();
  await s.page.locator('.overlay.confirm .dialog').getByRole('button', { name: 'Revert' }).click();
  await s.page.locator('#toast', { hasText: 'Reverted: ' }).waitFor();
  assert.equal(fs.readFileSync(path.join(mapDir, 'maps', 'map.xml'), 'utf8'), mapXml);
  await treeCard.getByText('map.xml of Tree Map says 10,000 now.', { exact: false }).waitFor();
  assert.equal(await treeCard.getByText('now says 11,000').count(), 0);
  await logPage.screenshot({ path: path.join(process.argv[3] || require('node:os').tmpdir(), 'gamelog-reverted.png') });
  assert.deepEqual(s.pageErrors, []);
});

// Serving only (as where the program opened the default browser), "Game log…" opens the log's page
// in a tab of the browser, linked to the open map, and says so.
test('without a window of its own the game log opens in a new tab', { timeout: 120000 }, async (t) => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 860, height: 560 }]) {
    await t.test(`${viewport.width}x${viewport.height}`, async (tt) => {
      const s = await harness.session(tt, { name: 'gamelog-tab', viewport });
      const log = path.join(s.root, 'log.txt');
      fs.writeFileSync(log, 'Load mod: FS25_TabMap\nPlain text\n');
      assert.equal((await s.invoke('game_log_set_file', { path: log })).status, 200);
      const mapDir = harness.makeMap(path.join(s.root, 'maps', 'FS25_TabMap'), harness.mapFiles('Tab Map'));
      await harness.addMaps(s, [mapDir]);
      await harness.openPage(s);
      await harness.openMap(s.page, 'Tab Map');

      const opened = s.page.context().waitForEvent('page');
      await s.page.locator('#openGameLog').click();
      const logPage = await opened;
      await s.page.locator('#toast', { hasText: 'The game log opened in a new tab of this browser.' }).waitFor();
      assert.equal(await s.page.locator('#toast.error').count(), 0);
      assert.match(logPage.url(), new RegExp('/gamelog\\.html\\?token=' + s.token + '$'));
      await logPage.locator('.gl-row', { hasText: 'Plain text' }).waitFor();
      assert.equal(await logPage.locator('#glMap').innerText(), 'Tab Map');
      await s.shot(`gamelog-tab-${viewport.width}`);
      // The program ends: the log's tab says so, and keeps its lines.
      await s.invoke('app_quit', {}).catch(() => {});
      await logPage.locator('#glEnded', { hasText: 'VRN Map Manager has ended' }).waitFor();
      assert.ok(await logPage.locator('.gl-row', { hasText: 'Plain text' }).isVisible());
      assert.deepEqual(s.pageErrors, []);
    });
  }
});
