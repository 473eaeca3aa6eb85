'use strict';
// Drives the card "What the app can fix" on the TestRunner tab in headless Chromium against the real
// program: a stored run of the stand-in TestRunner, the plan worked out for it, the states the
// findings' files take from it, two fix groups applied in the live job window, their log in the
// fix logs dialog, and the change undone on the Backups tab.
//
// Usage: node testfixes.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

const { binary } = harness.programArgs(__filename);
const FAKE = process.env.VRN_FAKE_TESTRUNNER || path.join(path.dirname(binary), '..', 'tests', 'fake_testrunner');

const LATE_PROLOG = '\n\n<?xml version="1.0"?><a/>';
const SELF_CLOSED = '<?xml version="1.0"?>\n<map>\n  <a x="1"/>\n    <b/>\n  </a>\n</map>\n';

test('fixes planned and applied', { timeout: 180000 }, async (t) => {
  assert.ok(fs.existsSync(FAKE), 'the stand-in TestRunner is built: ' + FAKE);
  const controlRoot = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'vrn-e2e-fix-'));
  t.after(() => fs.rmSync(controlRoot, { recursive: true, force: true }));
  const control = path.join(controlRoot, 'control.txt');
  process.env.VRN_FAKE_TESTRUNNER_CONTROL = control;
  fs.writeFileSync(control, 'run-ms 500\n');

  const s = await harness.session(t, { name: 'e2e-testfixes' });
  const { root, page, pageErrors, shot } = s;
  const runner = path.join(root, 'TestRunner', 'TestRunner_public.exe');
  fs.mkdirSync(path.dirname(runner), { recursive: true });
  fs.symlinkSync(FAKE, runner);
  const current = await (await s.invoke('settings_get', {})).json();
  await s.invoke('settings_save', { settings: Object.assign({}, current.settings, { testrunner_exe: runner }) });

  const mapDir = harness.makeMap(path.join(root, 'maps', 'FS25_Fixes'),
    harness.mapFiles('Fix Valley', { 'extra/late.xml': LATE_PROLOG, 'extra/reopen.xml': SELF_CLOSED }));
  fs.mkdirSync(path.join(mapDir, 'extra', 'Empty'), { recursive: true });
  await harness.addMaps(s, [mapDir]);
  await harness.openPage(s);
  await harness.openMap(page, 'Fix Valley');
  const view = page.locator('#tab-test');
  const card = view.locator('#testFixesCard');

  await t.test('a stored run is planned for', async () => {
    await page.locator('#tabs .tab[data-tab="test"]').click();
    await view.locator('#runTestRunner').click();
    await page.locator('.tr-dialog').waitFor({ state: 'detached', timeout: 60000 });
    await card.getByText('What the app can fix', { exact: true }).waitFor();
    await card.locator('.fix-row[data-fix="xml_prolog"]').waitFor();
    await card.locator('.fix-row[data-fix="xml_selfclose"]').waitFor();
    await card.locator('.fix-row[data-fix="empty_dirs"]').waitFor();
    await shot('testfixes-plan');
  });

  await t.test('the tab shows its runs before the fix plan has answered', async () => {
    // The plan's request is held until the tab has been looked at.
    let release;
    const released = new Promise((resolve) => { release = resolve; });
    let asked = 0;
    await page.route('**/invoke/test_fix_plan', async (route) => {
      asked += 1;
      await released;
      await route.continue();
    });
    try {
      // Opening the map afresh drops what the tab held; it opens on the TestRunner tab again.
      await page.locator('.map-item', { hasText: 'Fix Valley' }).click();
      await view.locator('.tr-latest .tr-status').waitFor();
      await card.getByText('Checking what can be fixed…', { exact: true }).waitFor();
      assert.equal(await page.locator('#busy').isVisible(), false, 'no busy overlay hides the tab');
      assert.equal(await card.locator('.fix-row').count(), 0);
      assert.equal(asked, 1);
    } finally {
      release();
    }
    await card.locator('.fix-row[data-fix="xml_prolog"]').waitFor();
    assert.equal(await card.getByText('Checking what can be fixed…').count(), 0);
    await page.unroute('**/invoke/test_fix_plan');
  });

  // A finding of the empty folder, as the findings' rows ask for its state (case ignored).
  const emptyState = () => page.evaluate(async () => {
    const fixes = (await import('/core/registry.js')).provided('testFixes');
    return { state: fixes.fileState({ fix: 'empty_dirs', kind: 'emptyFolders' }, 'EXTRA/empty'), ran: fixes.fixesRan() };
  });

  await t.test('the findings\' files take their state from the plan', async () => {
    const before = await emptyState();
    assert.equal(before.state && before.state.state, 'ready');
    assert.equal(before.ran, false);
    const other = await page.evaluate(async () => (await import('/core/registry.js')).provided('testFixes')
      .fileState({ fix: 'unused', kind: 'unusedFiles' }, 'extra/empty'));
    assert.equal(other, null, 'another fix says nothing of the folder');
  });

  await t.test('two groups are applied', async () => {
    for (const row of await card.locator('.fix-row').all()) {
      const id = await row.getAttribute('data-fix');
      const box = row.locator('input[type="checkbox"]');
      if (!(await box.isEnabled())) continue;
      if ((id === 'xml_prolog' || id === 'empty_dirs') !== (await box.isChecked())) await box.click();
    }
    await card.getByRole('button', { name: 'Fix the 2 selected groups' }).click();
    const question = page.locator('.overlay.confirm .dialog');
    await question.getByRole('button', { name: 'Fix', exact: true }).click();
    const job = page.locator('.job-dialog');
    await job.getByRole('button', { name: 'Close' }).click({ timeout: 60000 });
    await page.locator('#toast', { hasText: /^Fixed: / }).waitFor();
    assert.equal(fs.readFileSync(path.join(mapDir, 'extra', 'late.xml'), 'utf8'), '<?xml version="1.0"?><a/>');
    assert.equal(fs.readFileSync(path.join(mapDir, 'extra', 'reopen.xml'), 'utf8'), SELF_CLOSED, 'an unticked fix changes nothing');
    assert.ok(!fs.existsSync(path.join(mapDir, 'extra', 'Empty')));
    await card.getByRole('button', { name: 'Run the TestRunner again' }).waitFor();
    await card.locator('.fix-row[data-fix="xml_selfclose"]').waitFor();
    assert.equal(await card.locator('.fix-row[data-fix="xml_prolog"]').count(), 0);
    const after = await emptyState();
    assert.equal(after.state && after.state.state, 'fixed');
    assert.equal(after.ran, true);
  });

  await t.test('the fix logs tell what the run did', async () => {
    await card.getByRole('button', { name: 'Fix logs…' }).click();
    const dialog = page.locator('.fix-logs-dialog');
    const row = dialog.locator('.fix-log-row').first();
    await row.getByText('worked', { exact: true }).waitFor();
    await row.getByText(/^Fixing Fix Valley: /).waitFor();
    await dialog.locator('.fix-log-text', { hasText: 'Finished.' }).waitFor();
    await shot('testfixes-logs');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  await t.test('the Backups tab undoes the change', async () => {
    await page.locator('#tabs .tab[data-tab="backups"]').click();
    const row = page.locator('.backup-row', { hasText: 'TestRunner fixes' });
    await row.getByRole('button', { name: 'Revert' }).click();
    await page.locator('.overlay.confirm .dialog').getByRole('button', { name: 'Revert' }).click();
    await page.locator('#toast', { hasText: 'Reverted: TestRunner fixes' }).waitFor();
    assert.equal(fs.readFileSync(path.join(mapDir, 'extra', 'late.xml'), 'utf8'), LATE_PROLOG);
    assert.equal(fs.readFileSync(path.join(mapDir, 'extra', 'reopen.xml'), 'utf8'), SELF_CLOSED);
    // The fixes were taken back: the tab tells the plan of the map as it is again, no "fixed" box.
    await page.locator('#tabs .tab[data-tab="test"]').click();
    await card.locator('.fix-row[data-fix="xml_prolog"]').waitFor();
    assert.equal(await card.getByRole('button', { name: 'Run the TestRunner again' }).count(), 0);
    assert.equal(await card.locator('.ok-box').count(), 0);
    const state = await emptyState();
    assert.notEqual(state.state && state.state.state, 'fixed');
    assert.equal(state.ran, false);
    await shot('testfixes-reverted');
  });

  await t.test('the fix log of the reverted change reads as reverted', async () => {
    await card.getByRole('button', { name: 'Fix logs…' }).click();
    const dialog = page.locator('.fix-logs-dialog');
    const row = dialog.locator('.fix-log-row').first();
    await row.getByText('reverted', { exact: true }).waitFor();
    assert.equal(await row.getByText('worked', { exact: true }).count(), 0);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  assert.deepEqual(pageErrors, []);
});
