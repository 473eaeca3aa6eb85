'use strict';
// Drives the card "What the app can fix" on the TestRunner tab in headless Chromium against the real
// program: a stored run of the stand-in TestRunner, the plan worked out for it, two fix groups
// applied in the live job window, and the change undone from the map's history.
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
    await shot('testfixes-plan');
  });

  await t.test('two groups are applied', async () => {
    for (const row of await card.locator('.fix-row').all()) {
      const id = await row.getAttribute('data-fix');
      const box = row.locator('input[type="checkbox"]');
      if (!(await box.isEnabled())) continue;
      if ((id === 'xml_prolog' || id === 'xml_selfclose') !== (await box.isChecked())) await box.click();
    }
    await card.getByRole('button', { name: 'Fix the 2 selected groups' }).click();
    const question = page.locator('.overlay.confirm .dialog');
    await question.getByRole('button', { name: 'Fix', exact: true }).click();
    const job = page.locator('.job-dialog');
    await job.getByRole('button', { name: 'Close' }).click({ timeout: 60000 });
    await page.locator('#toast', { hasText: /^Fixed: / }).waitFor();
    assert.equal(fs.readFileSync(path.join(mapDir, 'extra', 'late.xml'), 'utf8'), '<?xml version="1.0"?><a/>');
    assert.notEqual(fs.readFileSync(path.join(mapDir, 'extra', 'reopen.xml'), 'utf8'), SELF_CLOSED);
  });

  await t.test('the change is undone from the history', async () => {
    const id = await harness.openMapId(page);
    const backups = await (await s.invoke('backups_list', { id })).json();
    const list = Array.isArray(backups) ? backups : backups.backups;
    assert.ok(list.length >= 1);
    const reverted = await s.invoke('backup_revert', { id, backupId: list[0].id });
    assert.equal(reverted.status, 200, await reverted.text());
    assert.equal(fs.readFileSync(path.join(mapDir, 'extra', 'late.xml'), 'utf8'), LATE_PROLOG);
    assert.equal(fs.readFileSync(path.join(mapDir, 'extra', 'reopen.xml'), 'utf8'), SELF_CLOSED);
  });

  assert.deepEqual(pageErrors, []);
});
