'use strict';
// Drives the "TestRunner" tab in headless Chromium against the real program with the stand-in
// TestRunner: a run is started and its live output seen in the run dialog, the run is listed with
// its report and the detail of its result; a second run is stopped with Stop and listed as stopped;
// a third stops without a result and its log is explained; the stored runs are cleared.
//
// Usage: node testrunner.test.js <path of vrn-map-manager> [artefacts folder]
// The stand-in is the build's tests/fake_testrunner beside the program's folder, or
// VRN_FAKE_TESTRUNNER. Exits 77 (skipped) when Chromium is not installed.

const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

const { binary } = harness.programArgs(__filename);
const FAKE = process.env.VRN_FAKE_TESTRUNNER || path.join(path.dirname(binary), '..', 'tests', 'fake_testrunner');

test('TestRunner runs', { timeout: 180000 }, async (t) => {
  assert.ok(fs.existsSync(FAKE), 'the stand-in TestRunner is built: ' + FAKE);
  // The stand-in reads its behaviour from this file at each start; the program passes the
  // variable on to it.
  const controlRoot = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'vrn-e2e-trun-'));
  t.after(() => fs.rmSync(controlRoot, { recursive: true, force: true }));
  const control = path.join(controlRoot, 'control.txt');
  process.env.VRN_FAKE_TESTRUNNER_CONTROL = control;
  fs.writeFileSync(control, 'run-ms 6000\nprogress 8\n');

  const s = await harness.session(t, { name: 'e2e-testrunner' });
  const { root, page, pageErrors, shot } = s;
  const runner = path.join(root, 'TestRunner', 'TestRunner_public.exe');
  fs.mkdirSync(path.dirname(runner), { recursive: true });
  fs.symlinkSync(FAKE, runner);
  const current = await (await s.invoke('settings_get', {})).json();
  const saved = await s.invoke('settings_save', { settings: Object.assign({}, current.settings, { testrunner_exe: runner }) });
  assert.equal(saved.status, 200, await saved.text());

  const mapDir = harness.makeMap(path.join(root, 'maps', 'FS25_Runner'), harness.mapFiles('Runner Valley'));
  await harness.addMaps(s, [mapDir]);
  await harness.openPage(s);
  await harness.openMap(page, 'Runner Valley');

  const view = page.locator('#tab-test');
  const runButton = view.locator('#runTestRunner');
  const dialog = page.locator('.tr-dialog');

  await t.test('the tab explains the TestRunner and names what is missing', async () => {
    await page.locator('#tabs .tab[data-tab="test"]').click();
    await view.getByText('GIANTS TestRunner', { exact: true }).waitFor();
    await view.getByText('Set in Settings first: the GIANTS Editor location (the TestRunner will not start without GIANTS Editor 10.0.3 or newer); the game folder.', { exact: true }).waitFor();
    await view.getByText("Each run is stored for this map in the app's data folder, never in the map or mods folder, until you clear it.").waitFor();
    assert.equal(await runButton.textContent(), 'Run TestRunner');
    assert.ok(await runButton.isEnabled());
  });

  await t.test('a run shows its live output and is listed with its report', async () => {
    await runButton.click();
    await dialog.getByText('The GIANTS TestRunner is checking the map').waitFor();
    await dialog.getByText('This takes several minutes for a map. GIANTS Editor opens and closes by itself - leave it alone.').waitFor();
    // The live view shows the longer of the console and the log, whichever that is at the moment.
    await dialog.locator('.tr-live', { hasText: /Checking the map|TestRunner - start/ }).waitFor();
    await shot('testrunner-live');
    await dialog.waitFor({ state: 'detached', timeout: 30000 });

    const latest = view.locator('.tr-run.tr-latest');
    await latest.locator('h2', { hasText: /^Latest run · \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC(FAIL)?$/ }).waitFor();
    // The result file is read: its outcome tags the run, and its tests are listed.
    await latest.locator('h2 .tag', { hasText: 'FAIL' }).waitFor();
    await latest.locator('.tr-status.problem', { hasText: /^Finished in \d+ seconds?: 0 errors, 0 warnings and 0 information lines\.$/ }).waitFor();
    const checks = view.locator('.td-checks');
    await checks.getByRole('button', { name: '✓ Store' }).waitFor();
    const failed = checks.getByRole('button', { name: '✗ XML files' });
    assert.equal(await failed.getAttribute('title'), 'maps/map.xml: unknown element');
    await failed.click();
    await page.locator('#toast', { hasText: 'XML files: maps/map.xml: unknown element' }).waitFor();
    await latest.getByRole('button', { name: 'Open the GIANTS report' }).waitFor();
    await latest.getByRole('button', { name: 'Show XML result' }).waitFor();
    await latest.getByRole('button', { name: 'Open log' }).waitFor();
    const output = await latest.locator('.tr-output-text').textContent();
    assert.match(output, /Checking the map\.\.\. 100%\nPASS Store\nFAIL XML files\n/);
    assert.ok(!output.includes('\x1b'));
    assert.equal(await runButton.textContent(), 'Run again');
    await view.getByText("1 run stored for this map, newest first, in the app's data folder (never in the map or mods folder) until you clear them.").waitFor();
    await shot('testrunner-listed');
  });

  await t.test('Stop ends a run, which is listed as stopped', async () => {
    fs.writeFileSync(control, 'hang\n');
    await runButton.click();
    await dialog.locator('.tr-live', { hasText: /Checking the map|TestRunner - start/ }).waitFor();
    const stop = dialog.getByRole('button', { name: 'Stop' });
    await stop.click();
    await dialog.getByRole('button', { name: 'Stopping…' }).waitFor().catch(() => {});
    await dialog.waitFor({ state: 'detached', timeout: 30000 });

    await view.locator('.tr-run.tr-latest .tr-status.note', { hasText: 'You stopped this run.' }).waitFor();
    assert.equal(await view.locator('.tr-run').count(), 2);
    await view.locator('.tr-run:not(.tr-latest) h2', { hasText: /^Earlier run · / }).waitFor();
    await view.getByText(/^2 runs stored for this map/).waitFor();
    const listed = await (await s.invoke('test_runs', { id: await harness.openMapId(page) })).json();
    assert.deepEqual(listed.map((r) => [r.cancelled, r.finished]), [[true, false], [false, true]]);
  });

  await t.test('a run without a result is explained from its output', async () => {
    fs.writeFileSync(control, 'no-results\nexit 1\nprint 10:00:00 CRITICAL runner - No editor installation path\n');
    await runButton.click();
    await dialog.waitFor({ state: 'detached', timeout: 30000 });
    const latest = view.locator('.tr-run.tr-latest');
    await latest.locator('.tr-status.problem', { hasText: /^No report: the TestRunner stopped after \d+ seconds? \(exit code 1\)\.$/ }).waitFor();
    const fatal = latest.locator('.td-fatal');
    await fatal.getByRole('heading', { name: 'GIANTS Editor was not found' }).waitFor();
    await fatal.getByText('The TestRunner loads every i3d in GIANTS Editor and does not start without it (version 10.0.3 or newer).').waitFor();
    await fatal.getByText('How to fix it').waitFor();
    assert.deepEqual(await fatal.locator('.td-steps li').allTextContents(),
      ['Open Settings and set the GIANTS Editor location (editor.exe).', 'Then run the TestRunner again.']);
    // Nothing names a file, so nothing is offered, and the output stays closed below the card.
    assert.equal(await fatal.getByRole('button').count(), 0);
    assert.equal(await latest.locator('.tr-output').getAttribute('open'), null);
    assert.equal(await view.locator('.td-checks').count(), 0);
    await shot('testrunner-fatal');
  });

  await t.test('clearing deletes every stored run', async () => {
    await view.getByRole('button', { name: 'Clear results' }).click();
    const question = page.locator('.overlay.confirm .dialog');
    await question.getByText('Delete the stored results of 3 TestRunner runs for this map?').waitFor();
    await question.getByText("The reports and logs are removed from the app's data folder. The map is not touched.").waitFor();
    await question.locator('input').fill(await question.locator('.code-value').textContent());
    await question.getByRole('button', { name: 'Delete', exact: true }).click();
    await page.locator('#toast', { hasText: 'TestRunner results cleared.' }).waitFor();
    assert.equal(await view.locator('.tr-run').count(), 0);
    assert.equal(await runButton.textContent(), 'Run TestRunner');
    assert.ok(!fs.existsSync(path.join(s.dataDir, 'testrunner', await harness.openMapId(page))));
  });

  assert.deepEqual(pageErrors, []);
});
