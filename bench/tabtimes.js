'use strict';
// How long each tab of the main window takes to show a 2048 m map (tests/e2e/bigmap.js: 4096 px
// density and info layers, one of 8192 px, a few hundred files), from the click on the tab to its
// content drawn with no busy overlay left. The TestRunner tab is timed twice: to its own cards,
// and to the fix plan's card filled in. Run it against a Release build; it prints, never asserts.
//
// Usage: node bench/tabtimes.js <path of vrn-map-manager> [rounds]
// With VRN_FAKE_TESTRUNNER naming the stand-in TestRunner (build/tests/fake_testrunner), the map
// has a stored run first, so that the TestRunner tab also reads its result and plans from it.

const path = require('node:path');
const fs = require('node:fs');

const e2e = path.join(__dirname, '..', 'tests', 'e2e');
const harness = require(path.join(e2e, 'harness'));
const bigmap = require(path.join(e2e, 'bigmap'));

const rounds = Number(process.argv[3] || 3);
process.argv.splice(3);
harness.programArgs(__filename);

// What each tab draws once it has shown the map; the others count as drawn when their view has
// content and no busy overlay is up.
const READY = {
  setup: '#setupView .setup-card',
  trees: '#tab-trees #treeTable',
  objects: '#tab-objects #objectTable',
  pf: '#tab-pf h2',
  rowcrop: '#tab-rowcrop #rcState',
  farms: '#tab-farms .fm-section',
  // The fix card stands on the tab once it is drawn, the plan in it or the note that it is coming.
  test: '#tab-test #testFixesCard',
};
const FIX_PLAN_DRAWN = '#tab-test #testFixesCard #fixLogs';

async function noBusy(page) {
  await page.locator('#busy').waitFor({ state: 'hidden', timeout: 120000 });
}

async function timeTab(page, key) {
  const t0 = Date.now();
  await page.locator(`#tabs .tab[data-tab="${key}"]`).click();
  const ready = READY[key];
  if (ready) await page.locator(ready).first().waitFor({ timeout: 120000 });
  else await page.waitForFunction((k) => {
    const view = document.getElementById('tab-' + k);
    return view && !view.hidden && view.children.length > 0;
  }, key, { timeout: 120000 });
  await noBusy(page);
  const shown = Date.now() - t0;
  let plan = null;
  if (key === 'test') {
    await page.locator(FIX_PLAN_DRAWN).first().waitFor({ timeout: 120000 });
    await noBusy(page);
    plan = Date.now() - t0;
  }
  return { shown, plan };
}

// One run of the stand-in TestRunner on the map, stored as a real run is.
async function storeRun(s, dir) {
  const runner = path.join(s.root, 'TestRunner', 'TestRunner_public.exe');
  fs.mkdirSync(path.dirname(runner), { recursive: true });
  fs.symlinkSync(process.env.VRN_FAKE_TESTRUNNER, runner);
  const current = await (await s.invoke('settings_get', {})).json();
  await s.invoke('settings_save', { settings: Object.assign({}, current.settings, { testrunner_exe: runner }) });
  const library = await (await s.invoke('library_get', { refresh: false })).json();
  const map = library.library.maps.find((m) => m.path === dir) || library.library.maps[0];
  const run = await s.invoke('run_tests', { id: map.id });
  if (run.status !== 200) throw new Error('the stand-in TestRunner did not run: ' + (await run.text()));
}

async function main() {
  const cleanups = [];
  const t = { after: (fn) => cleanups.push(fn) };
  try {
    const s = await harness.session(t, { name: 'tabtimes', viewport: { width: 1400, height: 900 } });
    const dir = path.join(s.root, 'maps', 'FS25_GrandValley');
    bigmap.makeBigMap(dir, { title: 'Grand Valley', mapId: 'GrandValley' });
    await harness.addMaps(s, [dir]);
    if (process.env.VRN_FAKE_TESTRUNNER) await storeRun(s, dir);
    await harness.openPage(s);
    await s.page.locator('.map-item', { hasText: 'Grand Valley' }).click();
    await s.page.locator('#mapTitle', { hasText: 'Grand Valley' }).waitFor({ timeout: 120000 });
    await noBusy(s.page);
    const keys = await s.page.locator('#tabs .tab').evaluateAll((tabs) => tabs.map((b) => b.dataset.tab));
    const times = new Map(keys.map((k) => [k, []]));
    for (let round = 0; round < rounds; round++) {
      // Back to the map anew each round, so that no tab answers from what it held.
      // (from the Overview, so that the reopening draws no heavy tab).
      if (round > 0) {
        await s.page.locator('#tabs .tab[data-tab="overview"]').click();
        await noBusy(s.page);
        await s.page.locator('.map-item', { hasText: 'Grand Valley' }).click();
        await noBusy(s.page);
        await s.page.waitForTimeout(500);
      }
      for (const key of keys) {
        if (key === 'help') continue;
        times.get(key).push(await timeTab(s.page, key));
        await s.page.waitForTimeout(200);
      }
    }
    for (const [key, list] of times) {
      if (!list.length) continue;
      const shown = list.map((x) => x.shown);
      const line = `${key.padEnd(10)} shown ${shown.join(' / ')} ms`;
      const plan = list.map((x) => x.plan).filter((x) => x !== null);
      console.log(plan.length ? `${line}; fix plan drawn ${plan.join(' / ')} ms` : line);
    }
    console.log(`files of the map: ${fs.readdirSync(dir, { recursive: true }).length}`);
  } finally {
    for (const fn of cleanups) await fn();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
