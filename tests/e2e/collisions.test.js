'use strict';
// Drives the collision pieces of the TestRunner findings card in headless Chromium against the real
// program: a stored run of the stand-in TestRunner lists two nodes colliding with their full mesh,
// the finding's tag tells where they stand, "Simplify…" simplifies one as a change of its own
// (without GIANTS Editor: left unbaked, saying so), the rows and the tag show the new states, and
// the Backups tab puts every byte back.
//
// Usage: node collisions.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

const { binary } = harness.programArgs(__filename);
const FAKE = process.env.VRN_FAKE_TESTRUNNER || path.join(path.dirname(binary), '..', 'tests', 'fake_testrunner');
const FAKE_EDITOR = path.join(path.dirname(binary), '..', 'tests', 'fake_editor');
// A small valid shapes file of the format readers' seed corpus: shape 1 a finely cut box of 192
// triangles, which simplifies to fewer (a mesh that does not is left alone), shape 2 a plain box.
const SHAPES = path.join(__dirname, '..', 'fuzz', 'corpus', 'shapes', 'detailed_box_v10.i3d.shapes');

const HALL_I3D = '<i3D name="hall"><Shapes externalShapesFile="hall.i3d.shapes"/><Scene>\n' +
  '  <Shape name="hall" shapeId="1" nodeId="1" static="true" materialIds="1"/>\n' +
  '  <Shape name="shed" shapeId="2" nodeId="2" materialIds="1"/>\n' +
  '</Scene></i3D>\n';
const HALL = 'node hall (-1|0) has a collision with 9000 tris';
const SHED = 'node shed (-1|1) has a collision with 9000 tris';
const TESTS = '      <testGroup name="I3D files" passed="False"><faultyI3Ds><i3d file="maps/hall.i3d">' +
  `<physicsPropertyTest>${HALL}</physicsPropertyTest><physicsPropertyTest>${SHED}</physicsPropertyTest>` +
  '</i3d></faultyI3Ds></testGroup>\n';

test('collision states and Simplify on the findings card', { timeout: 180000 }, async (t) => {
  assert.ok(fs.existsSync(FAKE), 'the stand-in TestRunner is built: ' + FAKE);
  const controlRoot = fs.mkdtempSync(path.join(os.tmpdir(), 'vrn-e2e-coll-'));
  t.after(() => fs.rmSync(controlRoot, { recursive: true, force: true }));
  const control = path.join(controlRoot, 'control.txt');
  fs.writeFileSync(path.join(controlRoot, 'tests.xml'), TESTS);
  fs.writeFileSync(control, 'run-ms 300\ntests ' + path.join(controlRoot, 'tests.xml') + '\n');
  process.env.VRN_FAKE_TESTRUNNER_CONTROL = control;

  const s = await harness.session(t, { name: 'e2e-collisions' });
  const { root, page, pageErrors, shot } = s;
  const runner = path.join(root, 'TestRunner', 'TestRunner_public.exe');
  fs.mkdirSync(path.dirname(runner), { recursive: true });
  fs.symlinkSync(FAKE, runner);
  const current = await (await s.invoke('settings_get', {})).json();
  await s.invoke('settings_save', { settings: Object.assign({}, current.settings, { testrunner_exe: runner }) });

  const shapes = fs.readFileSync(SHAPES);
  const mapDir = harness.makeMap(path.join(root, 'maps', 'FS25_Hall'),
    harness.mapFiles('Hall Valley', { 'maps/hall.i3d': HALL_I3D, 'maps/hall.i3d.shapes': shapes }));
  await harness.addMaps(s, [mapDir]);
  await harness.openPage(s);
  await harness.openMap(page, 'Hall Valley');
  const view = page.locator('#tab-test');
  const finding = view.locator('details.td-finding').filter({ has: page.locator('.td-collisions') });
  const tag = finding.locator('.td-collisions');
  const row = (text) => finding.locator('tr', { hasText: text });
  // The page asks for the states until it has them or gives up, and the tag then says which. How
  // long that takes depends on the machine's load, so the wait is for the answer, within the test's
  // own time.
  const tagReads = async (text) => {
    const unread = finding.locator('.td-collisions[data-states="unread"]');
    const read = finding.locator('.td-collisions[data-states="read"]').filter({ hasText: text });
    await read.or(unread).first().waitFor({ timeout: 120000 });
    assert.equal(await unread.count(), 0, `the states could not be read: ${await unread.first().getAttribute('title').catch(() => '')}`);
  };

  await t.test('the tag counts the nodes that need nothing more, asking again after a failed answer', async () => {
    // The first answer fails, as one may while the machine is busy: the page asks again.
    let failing = 1;
    await page.route('**/invoke/collision_states', (route) => (failing-- > 0
      ? route.fulfill({ status: 400, contentType: 'text/plain; charset=utf-8', body: 'busy for a moment' })
      : route.continue()));
    await page.locator('#tabs .tab[data-tab="test"]').click();
    await view.locator('#runTestRunner').click();
    await page.locator('.tr-dialog').waitFor({ state: 'detached', timeout: 60000 });
    // Without GIANTS Editor the plan offers nothing for them, so the card tells their states.
    await tagReads(/^collision editor · 1 of 2 done$/);
    assert.equal(await tag.evaluate((e) => e.classList.contains('good')), false);
    await finding.locator('summary').click();
    await row(SHED).getByText('no rigid body any more', { exact: true }).waitFor();
    assert.equal(await row(HALL).locator('.td-node-state').count(), 0, 'a node still detailed has no state text');
    await shot('collisions-before');
  });

  await t.test('Simplify… simplifies the node as a change of its own and leaves it unbaked', async () => {
    await row(HALL).getByRole('button', { name: 'Simplify…' }).click();
    const question = page.locator('.overlay.confirm .dialog');
    await question.getByText(/GIANTS Editor is not set in Settings: the collision is simplified, but not baked/).waitFor();
    await question.getByRole('button', { name: 'Simplify', exact: true }).click();
    await page.locator('#toast', { hasText: /hall: simplified, still to cook: .*GIANTS Editor is not set in Settings/ }).waitFor({ timeout: 60000 });
    await tagReads(/^collision editor · 1 of 2 done · 1 to bake$/);
    // The finding is open again, its node's row showing where it stands now.
    await row(HALL).getByText(/^simplified \(\d+ triangles?\), not baked yet: the game walks through it$/).waitFor();
    await row(SHED).getByText('no rigid body any more', { exact: true }).waitFor();
    const i3d = fs.readFileSync(path.join(mapDir, 'maps', 'hall.i3d'), 'utf8');
    assert.match(i3d, /<Shape name="hall_collision" shapeId="3" [^>]*nonRenderable="true"[^>]*static="true"/);
    assert.ok(fs.readFileSync(path.join(mapDir, 'maps', 'hall.i3d.shapes')).length > shapes.length);
    await shot('collisions-simplified');
  });

  await t.test('Simplify… on a node simplified already says that it only bakes', async () => {
    await row(HALL).getByRole('button', { name: 'Simplify…' }).click();
    const question = page.locator('.overlay.confirm .dialog');
    await question.getByText(/Its collision is simplified already; only its physics data is still to bake/).waitFor();
    assert.equal(await question.getByText(/becomes a copy of its mesh/).count(), 0);
    await question.getByRole('button', { name: 'Cancel' }).click();
    await question.waitFor({ state: 'detached' });
  });

  await t.test('its log is kept and the Backups tab puts every byte back', async () => {
    const logs = await (await s.invoke('job_logs', { id: await mapIdOf(s) })).json();
    assert.ok(logs.logs.some((l) => l.title === 'Simplifying collisions of Hall Valley' && l.ok), JSON.stringify(logs));
    await page.locator('#tabs .tab[data-tab="backups"]').click();
    const backup = page.locator('.backup-row', { hasText: 'Simplify 1 collision' });
    await backup.getByRole('button', { name: 'Revert' }).click();
    await page.locator('.overlay.confirm .dialog').getByRole('button', { name: 'Revert' }).click();
    await page.locator('#toast', { hasText: 'Reverted: Simplify 1 collision' }).waitFor();
    assert.equal(fs.readFileSync(path.join(mapDir, 'maps', 'hall.i3d'), 'utf8'), HALL_I3D);
    assert.ok(fs.readFileSync(path.join(mapDir, 'maps', 'hall.i3d.shapes')).equals(shapes));
    await page.locator('#tabs .tab[data-tab="test"]').click();
    await tagReads(/^collision editor · 1 of 2 done$/);
  });

  await t.test('with GIANTS Editor set, the plan says that simplifying collisions opens it', async () => {
    const editor = path.join(root, 'GIANTS Editor', 'editor.exe');
    fs.mkdirSync(path.dirname(editor), { recursive: true });
    fs.symlinkSync(FAKE_EDITOR, editor);
    const now = await (await s.invoke('settings_get', {})).json();
    const saved = await s.invoke('settings_save', { settings: Object.assign({}, now.settings, { editor_exe: editor }) });
    assert.equal(saved.status, 200, await saved.text());
    await page.reload();
    await harness.dismissLaunchInfo(page);
    await page.locator('#tabs .tab[data-tab="test"]').click();
    const step = page.locator('#testFixesCard .fix-row[data-fix="collisions"]');
    await step.waitFor();
    // Only this fix, and the program's answer held back: the job window is what is looked at.
    // Each tick draws the card anew: the first ticked box is looked up again every time.
    const ticked = page.locator('#testFixesCard .fix-row input[type=checkbox]:checked');
    while ((await ticked.count()) > 0) await ticked.first().click();
    await step.locator('input[type=checkbox]').click();
    await page.locator('#fixChosen', { hasText: 'Fix the 1 selected group' }).waitFor();
    let release;
    const looked = new Promise((resolve) => { release = resolve; });
    await page.route('**/invoke/test_fix_apply', async (route) => {
      await looked;
      await route.fulfill({ status: 200, contentType: 'application/json', body: '{"outcomes":[],"warning":""}' });
    });
    await page.locator('#fixChosen').click();
    await page.locator('.overlay.confirm .dialog').getByRole('button', { name: 'Fix', exact: true }).click();
    const job = page.locator('.job-dialog');
    await job.getByRole('button', { name: 'Show GIANTS Editor' }).waitFor();
    await job.getByText(/GIANTS Editor opens out of sight/).waitFor();
    release();
    await job.getByRole('button', { name: 'Close' }).click();
    await job.waitFor({ state: 'detached' });
    await page.unroute('**/invoke/test_fix_apply');
  });

  assert.deepEqual(pageErrors, []);
});

async function mapIdOf(s) {
  const answer = await (await s.invoke('library_get', { refresh: false })).json();
  return answer.library.maps.find((m) => m.title === 'Hall Valley').id;
}
