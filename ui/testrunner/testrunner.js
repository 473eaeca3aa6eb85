// The "TestRunner" tab: GIANTS' TestRunner run on the open map behind a dialog with its live
// output and a Stop button, and the map's stored runs, newest first, until the user clears them.
//
// The detail of the newest run (its parsed result or why it has none) and the fixes offered for it
// come from the modules that provide the parts 'testDetail' and 'testFixes'; without them the tab
// shows the runs alone. 'testDetail': { load(id, runId) -> Promise<detail>, fatalCard(detail) ->
// element|null, findings(detail) -> element|null } (ui/testdetail.js); 'testFixes': { card(held) ->
// element|null, load(id, runId) -> Promise, and for the detail's "Fix and run again" and fix tags
// optionally offers(fixId) -> bool, applyAndRun(fixIds) -> Promise }. The tab offers
// 'testRunner': { runTests(), reload() }.

import { $, el, plural, toast, busy, errText, fmtCount } from '../core/dom.js';
import { askDelete } from '../core/dialogs.js';
import { invoke } from '../core/shell.js';
import { registerTab, registerDrop, provide, provided, need } from '../core/registry.js';
import { mapId } from '../core/frame.js';

// ---- the tab's state ----

// { id, runs: list|null, detail: object|null, plan: object|null, fixResults: object|null }.
let held = null;

const heldFor = (id) => {
  if (!held || held.id !== id) held = { id, runs: null, detail: null, plan: null, fixResults: null };
  return held;
};

// The runs live in the data folder and outlast changes of the map; what was read of the map goes.
registerDrop(({ reason }) => {
  if (reason === 'other-map') held = null;
  else if (held && reason !== 'backup-deleted') dropDerived(held);
});

function dropDerived(h) {
  h.detail = null;
  h.plan = null;
  h.fixResults = null;
}

const TEXTS = {
  heading: 'GIANTS TestRunner',
  intro: "GIANTS' own checker for mods: XML errors, texture formats and mipmaps, i3d reference integrity, missing or unused files, ModHub guideline violations and more. The run itself changes nothing; what it finds is listed here, and the app fixes what it safely can.",
  missing: 'Set in Settings first: ',
  noRunner: 'the TestRunner location',
  noEditor: 'the GIANTS Editor location (the TestRunner will not start without GIANTS Editor 10.0.3 or newer)',
  noGame: 'the game folder',
  stored: (n) => `${plural(n, 'run')} stored for this map, newest first, in the app's data folder (never in the map or mods folder) until you clear them.`,
  none: "Each run is stored for this map in the app's data folder, never in the map or mods folder, until you clear it.",
  clearTitle: 'Clear TestRunner results',
  clearQuestion: (n) => `Delete the stored results of ${plural(n, 'TestRunner run')} for this map?\n\nThe reports and logs are removed from the app's data folder. The map is not touched.`,
  cleared: 'TestRunner results cleared.',
  dialogHeading: 'The GIANTS TestRunner is checking the map',
  dialogNote: 'This takes several minutes for a map. GIANTS Editor opens and closes by itself - leave it alone.',
  starting: 'Starting the TestRunner…',
};

// ---- loading ----

// Reads what the tab lacks for the open map, drawing it as each part comes while that map is open.
async function loadTab() {
  const id = mapId();
  if (!id) return;
  const h = heldFor(id);
  drawTab();
  if (!h.runs) {
    const runs = await busy('Reading TestRunner results…', () => invoke('test_runs', { id }));
    if (runs === undefined || mapId() !== id) return;
    h.runs = runs;
  }
  const newest = h.runs[0] || null;
  const detailPart = provided('testDetail');
  if (newest && !h.detail && detailPart) {
    drawTab();
    try {
      h.detail = await detailPart.load(id, newest.id);
    } catch (e) {
      h.detail = { results: null, fatal: null, problem: errText(e) };
    }
    if (mapId() !== id) return;
  }
  // The runs and their findings are shown first; the fix plan takes longer and fills its card in.
  const fixes = provided('testFixes');
  const planned = fixes ? fixes.load(id, newest ? newest.id : null) : null;
  drawTab();
  if (!planned) return;
  await planned;
  if (mapId() === id) drawTab();
}

// ---- drawing ----

function missingSettings() {
  const s = need('settings').values() || {};
  const missing = [];
  if (!s.testrunner_exe) missing.push(TEXTS.noRunner);
  if (!s.editor_exe) missing.push(TEXTS.noEditor);
  if (!s.game_dir) missing.push(TEXTS.noGame);
  return missing;
}

function headCard(h) {
  const runs = h.runs || [];
  const missing = missingSettings();
  const runnerSet = !missing.includes(TEXTS.noRunner);
  return el('div', { class: 'card tr-head' },
    el('h2', {}, TEXTS.heading),
    el('p', {}, TEXTS.intro),
    missing.length ? el('p', { class: 'problem tr-missing' }, TEXTS.missing + missing.join('; ') + '.') : null,
    el('div', { class: 'tr-buttons' },
      el('button', { id: 'runTestRunner', class: 'btn primary', disabled: !runnerSet, onclick: () => runTests() },
        runs.length ? 'Run again' : 'Run TestRunner'),
      runs.length ? el('button', { class: 'btn danger', onclick: () => clearRuns() }, 'Clear results') : null),
    el('p', { class: 'muted small tr-stored' }, runs.length ? TEXTS.stored(runs.length) : TEXTS.none));
}

function drawTab() {
  const view = $('tab-test');
  if (!view || !held || held.id !== mapId()) return;
  const h = held;
  const runs = h.runs || [];
  const detailPart = provided('testDetail');
  const fixes = provided('testFixes');
  const parts = [
    headCard(h),
    runs.length ? runCard(runs[0], true, h.detail) : null,
    fixes ? fixes.card(h) : null,
    detailPart && h.detail ? detailPart.findings(h.detail) : null,
    ...runs.slice(1).map((run) => runCard(run, false, null))];
  view.replaceChildren(...parts.filter(Boolean));
}

const hasResults = (detail) => !!(detail && detail.results);

function severityCount(detail, severity) {
  return detail.results.findings.filter((f) => f.severity === severity).reduce((sum, f) => sum + f.total, 0);
}

// The run's one status line and how it is marked.
function statusLine(run, detail) {
  const passed = hasResults(detail) && detail.results.outcome === 'PASS';
  let text;
  if (run.cancelled) text = 'You stopped this run.';
  else if (!run.finished) text = `The TestRunner was stopped after ${plural(run.seconds, 'second')} without finishing. The time limit follows the GIANTS Editor time limit in Settings.`;
  else if (hasResults(detail)) {
    text = `Finished in ${plural(run.seconds, 'second')}: ${plural(severityCount(detail, 'error'), 'error')}, ` +
      `${plural(severityCount(detail, 'warning'), 'warning')} and ${plural(severityCount(detail, 'info'), 'information line')}.`;
  } else if (run.html) text = `Finished in ${plural(run.seconds, 'second')}.`;
  else text = `No report: the TestRunner stopped after ${plural(run.seconds, 'second')} (exit code ${run.exit_code === null ? '?' : run.exit_code}).`;
  const good = hasResults(detail) ? passed : !!run.html;
  const cls = good ? 'good' : run.cancelled ? 'note' : 'problem';
  return el('p', { class: 'tr-status ' + cls }, text);
}

function openButton(label, path, reveal) {
  if (!path) return null;
  return el('button', { class: 'btn', onclick: () => invoke('open_path', { path, reveal }).catch((e) => toast(errText(e), true)) }, label);
}

function runCard(run, newest, detail) {
  const detailPart = provided('testDetail');
  const fatal = newest && detail && detailPart ? detailPart.fatalCard(detail) : null;
  const tag = newest && hasResults(detail)
    ? el('span', { class: 'tag' + (detail.results.outcome === 'PASS' ? ' good' : '') }, detail.results.outcome) : null;
  const output = String(run.output || '');
  return el('div', { class: 'card tr-run' + (newest ? ' tr-latest' : ''), 'data-run': run.id },
    el('h2', {}, (newest ? 'Latest run' : 'Earlier run') + ' · ' + run.created, tag),
    statusLine(run, detail),
    run.editor_stall ? el('p', { class: 'problem tr-stall' }, run.editor_stall) : null,
    ...(run.notes || []).map((note) => el('p', { class: 'note tr-note' }, note)),
    newest && detail && detail.problem ? el('p', { class: 'problem' }, 'The result file could not be read: ' + detail.problem) : null,
    fatal,
    el('div', { class: 'tr-buttons' },
      openButton('Open the GIANTS report', run.html, false),
      openButton('Show XML result', run.xml, true),
      openButton('Open log', run.log_file, false)),
    el('details', { class: 'tr-output', open: newest && !run.html && !fatal },
      el('summary', {}, 'TestRunner output'),
      el('pre', { class: 'mono tr-output-text' }, output.trim() ? output : '(no output)')));
}

// ---- clearing ----

async function clearRuns() {
  const id = mapId();
  const h = heldFor(id);
  const count = (h.runs || []).length;
  if (!(await askDelete(TEXTS.clearQuestion(count), TEXTS.clearTitle, 'Delete'))) return;
  const done = await busy('Deleting…', () => invoke('test_clear', { id }).then(() => true));
  if (!done || mapId() !== id) return;
  h.runs = [];
  dropDerived(h);
  await loadTab();
  toast(TEXTS.cleared);
}

// ---- the run ----

function runDialog() {
  const clock = el('span', { class: 'job-clock' }, '0:00');
  const stop = el('button', { class: 'btn danger' }, 'Stop');
  const log = el('pre', { class: 'job-log mono tr-live' }, TEXTS.starting);
  const box = el('div', { class: 'dialog job-dialog tr-dialog', role: 'dialog', 'aria-modal': 'true' },
    el('div', { class: 'job-head' }, el('div', { class: 'spinner' }), el('h2', {}, TEXTS.dialogHeading), clock),
    el('div', { class: 'job-note' }, TEXTS.dialogNote),
    log,
    el('div', { class: 'dialog-buttons' }, stop));
  const overlay = el('div', { class: 'overlay confirm' }, box);
  stop.addEventListener('click', () => {
    stop.disabled = true;
    stop.textContent = 'Stopping…';
    invoke('test_cancel', {}).catch(() => {});
  });
  return { overlay, clock, log };
}

// Shows the output while the run goes on; the log follows its end unless the user scrolled up.
function followLive(dialogParts) {
  const { clock, log } = dialogParts;
  const started = Date.now();
  let shown = null;
  let polling = false;
  const poll = async () => {
    if (polling) return;
    polling = true;
    let text = null;
    try { text = await invoke('test_live', {}); } catch { /* a missed poll is retried */ }
    polling = false;
    if (typeof text !== 'string' || text === '' || text === shown) return;
    const atEnd = log.scrollHeight - log.scrollTop - log.clientHeight <= 30;
    shown = text;
    log.textContent = text;
    if (atEnd) log.scrollTop = log.scrollHeight;
  };
  return setInterval(() => {
    const s = Math.floor((Date.now() - started) / 1000);
    clock.textContent = Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
    poll();
  }, 600);
}

// Runs the TestRunner on the open map; the fix cards start it as well.
export async function runTests() {
  const id = mapId();
  if (!id) return;
  const dialogParts = runDialog();
  document.body.append(dialogParts.overlay);
  const timer = followLive(dialogParts);
  let report = null;
  try {
    report = await invoke('run_tests', { id });
  } catch (e) {
    toast(errText(e), true);
  } finally {
    clearInterval(timer);
    dialogParts.overlay.remove();
  }
  if (!report || mapId() !== id) return;
  const h = heldFor(id);
  // Without a list yet, the next load reads the stored runs with this one among them.
  if (h.runs) h.runs = [report, ...h.runs];
  dropDerived(h);
  await loadTab();
}

// The TestRunner checks the mod itself, a broken scene among the rest.
registerTab({ key: 'test', label: 'TestRunner', order: 140, render: loadTab, withoutI3d: true });
provide('testRunner', { runTests, reload: loadTab });
