// The card "What the app can fix" on the TestRunner tab: the fix plan of the open map (worked out
// from its newest TestRunner run when there is one), the fix groups to tick, the values some fixes
// write, the run of the chosen fixes in the live job window, and the fix logs of the map. Provides
// the part 'testFixes' { card(held), load(id, runId), offers(fixId), applyAndRun(fixIds),
// fileState(finding, path), fixesRan(), itemsAreFiles(fixId) } that the TestRunner tab and its findings use.

import { el, plural, fmtCount, fmtBytes, breakablePath, groupNumbers, toast, busy, errText, tableBox } from '../core/dom.js';
import { ask, openModal } from '../core/dialogs.js';
import { invoke } from '../core/shell.js';
import { registerDrop, provide, provided, need } from '../core/registry.js';
import { mapId, mapDetail, afterChange } from '../core/frame.js';
import { liveJob } from '../core/jobs.js';
import { optInFixes } from '../core/fixlist.js';

// Findings a second fix also works on.
const SECOND_FIX = { obsoleteSourceFiles: 'png_sources', textureResolutionTooHigh: 'textures', duplicateFiles: 'game_shaders' };
const MAX_ROWS = 500;

// { id, runId, plan, pick: Set|null, planning: Promise|null, round, fixed: list|null, fixedFiles:
// Map(fix id -> Map(lower-cased path -> note)) }; fixed and fixedFiles tell what fixes did since the
// run; `round` is bumped when the plan goes stale, so that a plan asked for before is not kept. Clip
// values and the upkeep outlive maps.
let state = null;
// Each fix's kind as the plans tell it ({ needs_editor, items_are_files } by fix id): the same for
// every plan, so it outlives them, for the fixes a later plan no longer offers too.
let kinds = {};
const kindOf = (fix) => kinds[fix] || {};
// Whether a fix's items are the files it changes: a finding's file can be looked up in them.
const itemsAreFiles = (fix) => !!kindOf(fix).items_are_files;
const kept = { clip: null, lightClip: null, dailyUpkeep: 0 };

registerDrop(({ reason }) => {
  if (reason === 'other-map') state = null;
  else if (state && reason !== 'backup-deleted') {
    dropPlan(state);
    // What the fixes did may be taken back by a revert: the "fixed" box and marks go with it.
    if (reason === 'revert') {
      state.fixed = null;
      state.fixedFiles = new Map();
    }
  }
});

function dropPlan(s) {
  s.plan = null;
  s.planning = null;
  s.round += 1;
}

const TEXTS = {
  heading: 'What the app can fix',
  withRun: 'Worked out from the latest TestRunner result and checked against the map as it is now. Nothing is removed unless the app\'s own file audit agrees, and no base game file is touched.',
  withoutRun: 'Checked on the map as it is now. Unused and duplicate files are added to this list once a TestRunner run has finished.',
  backupLine: 'One backup holds all of it (Backups tab). The findings below are from before the fix: run the TestRunner again to see what is left.',
  nothingAfterFix: 'Nothing more to fix automatically.',
  nothing: 'Nothing here needs an automatic fix.',
  planning: 'Checking what can be fixed…',
  onlyMapFiles: 'Only files of the map are changed, never the game\'s. Everything is backed up first and can be undone in one step on the Backups tab.',
  zipUpdated: ' The zip is updated with the result.',
  nothingLeft: 'Nothing needed fixing any more.',
  logsTitle: 'What each fix on this map did, step by step, and why one did not work',
  logsIntro: 'Every fix, collision change and cache refresh on this map, newest first, with what it did step by step. Pick one to read it.',
  noLogs: 'Nothing has been fixed on this map since the app started keeping logs.',
};

const withItems = (plan) => (plan ? plan.fixes.filter((s) => s.items.length > 0) : []);

// ---- loading ----

// Asks for the fix plan of the map unless it is there or on its way; answers when it has come.
// The tab is drawn meanwhile: the card shows that the plan is being worked out until it comes.
function load(id, runId) {
  if (!state || state.id !== id) {
    state = { id, runId, plan: null, pick: null, planning: null, round: 0, fixed: null, fixedFiles: new Map() };
  }
  if (state.runId !== runId) {
    state.runId = runId;
    state.fixed = null;
    state.fixedFiles = new Map();
    dropPlan(state);
  }
  if (state.plan) return Promise.resolve();
  if (state.planning) return state.planning;
  const asked = state;
  const round = asked.round;
  const current = () => state === asked && asked.round === round && mapId() === id;
  asked.pick = null;
  const planned = invoke('test_fix_plan', { id, run: runId, clip: kept.clip, lightClip: kept.lightClip });
  // The fixes never ticked with the rest are asked for one by one.
  asked.planning = Promise.all([planned, optInFixes()])
    .then(([plan, optIn]) => {
      if (!current()) return;
      kinds = plan.kinds || {};
      asked.plan = plan;
      asked.pick = new Set(withItems(plan).map((s) => s.id).filter((fix) => !optIn.has(fix)));
    }, (e) => {
      if (current()) toast(errText(e), true);
    })
    .finally(() => {
      if (state === asked && asked.round === round) asked.planning = null;
    });
  return asked.planning;
}

async function reloadPlan() {
  if (!state) return;
  dropPlan(state);
  const runner = provided('testRunner');
  if (runner) runner.reload();
  else await load(state.id, state.runId);
}

// ---- the card ----

function notesTable(notes, headings) {
  // Paths in both cells wrap after their slashes, so that the table fits its card; the sizes of a
  // note are grouped like every number of the page.
  const rows = notes.slice(0, MAX_ROWS).map((n) => el('tr', {}, el('td', { class: 'mono' }, breakablePath(n.path)), el('td', {}, breakablePath(groupNumbers(n.note)))));
  const parts = [tableBox(el('table', { class: 'fix-notes' }, el('tr', {}, el('th', {}, headings[0]), el('th', {}, headings[1])), ...rows))];
  if (notes.length > MAX_ROWS) parts.push(el('p', { class: 'hint' }, `The first ${fmtCount(MAX_ROWS)} of ${fmtCount(notes.length)} are shown.`));
  return parts;
}

// A list built only when it is opened.
function lazyList(label, notes, headings) {
  const box = el('details', {}, el('summary', {}, `${label} (${fmtCount(notes.length)})`));
  box.addEventListener('toggle', () => {
    if (box.open && box.children.length === 1) box.append(...notesTable(notes, headings));
  }, { once: true });
  return box;
}

function clipInputs() {
  const input = (key, placeholder) => el('input', { type: 'number', min: 1, step: 1, placeholder, value: kept[key] ?? '',
    onchange: (e) => {
      const value = Math.trunc(Number(e.target.value));
      kept[key] = value > 0 ? value : null;
      reloadPlan();
    } });
  return el('div', { class: 'fix-inputs' }, 'Nodes: ', input('clip', '300'), ' m · lights: ', input('lightClip', '75'),
    ' m. Leave empty for the standard values. With a value of your own, every node the TestRunner named that is above it is set to it, so this also lowers distances an earlier fix set.');
}

function upkeepInput() {
  return el('div', { class: 'fix-inputs' }, 'Value to add: ',
    el('input', { type: 'number', min: 0, step: 1, value: kept.dailyUpkeep, oninput: (e) => {
      const value = Math.trunc(Number(e.target.value));
      kept.dailyUpkeep = value > 0 ? value : 0;
    } }),
    ' per day, the same for every placeable listed. Change single ones afterwards with "View".');
}

function stepRow(step, redraw) {
  const box = el('input', { type: 'checkbox', checked: state.pick.has(step.id), disabled: step.items.length === 0,
    onchange: (e) => { if (e.target.checked) state.pick.add(step.id); else state.pick.delete(step.id); redraw(); } });
  const count = fmtCount(step.items.length) + (step.bytes ? ' · ' + fmtBytes(step.bytes) : '');
  const parts = [
    el('label', { class: 'fix-title' }, box, ' ', step.title, ' ', el('span', { class: 'tag' }, count),
      step.skipped.length ? el('span', { class: 'tag warn' }, `${fmtCount(step.skipped.length)} left alone`) : null),
    el('p', { class: 'hint' }, step.detail)];
  if (step.id === 'placeable_elements' && step.items.length) parts.push(upkeepInput());
  if (step.id === 'clip') parts.push(clipInputs());
  // What becomes of an unused file needs no heading: it goes.
  const becomes = step.id === 'unused' ? '' : 'Becomes';
  if (step.items.length) parts.push(lazyList('What changes', step.items, ['File or folder', becomes]));
  if (step.skipped.length) parts.push(lazyList('Left alone, and why', step.skipped, ['File or folder', 'Why']));
  return el('div', { class: 'fix-row' + (step.items.length ? '' : ' muted'), 'data-fix': step.id }, ...parts);
}

// What the run did and, apart, the fixes that did nothing but fail at some of their work.
function outcomeMessage(outcomes) {
  const fixed = outcomes.filter((o) => o.done > 0);
  const failed = outcomes.filter((o) => o.done === 0);
  const parts = [];
  if (fixed.length) parts.push('Fixed: ' + fixed.map((o) => o.summary).join('; ') + '.');
  if (failed.length) parts.push('Not fixed: ' + failed.map((o) => `${o.title}: ${o.summary}`).join('; ') + '.');
  return parts.length ? parts.join('\n') : TEXTS.nothingLeft;
}

function fixedBox(outcomes) {
  const lines = outcomes.length
    ? outcomes.map((o) => el('li', {}, `${o.title}: ${o.summary}` + (o.bytes ? ` (${fmtBytes(o.bytes)} freed)` : '')))
    : [el('li', {}, 'Nothing needed fixing.')];
  const runner = provided('testRunner');
  return el('div', { class: 'ok-box' }, el('ul', {}, ...lines), el('p', {}, TEXTS.backupLine),
    el('button', { class: 'btn', onclick: () => runner && runner.runTests() }, 'Run the TestRunner again'));
}

function xmlBox(problems) {
  const verb = problems.length === 1 ? 'has' : 'have';
  return el('div', { class: 'problem-box' },
    el('p', {}, `${plural(problems.length, 'XML file')} cannot be read and ${verb} to be repaired by hand. The TestRunner stops at the first of these, and the game cannot load them either.`),
    ...problems.map((p) => el('div', { class: 'fix-xml' },
      el('span', { class: 'mono' }, `${p.path}, line ${fmtCount(p.line)}, column ${fmtCount(p.column)}`), ' ', p.message, ' ',
      el('button', { class: 'btn small', title: 'Open the file here, at the line that cannot be read', onclick: () => {
        const editor = provided('xmlEditor');
        if (editor) editor.open(p.path, p.line, p.column);
      } }, 'Edit'), ' ',
      el('button', { class: 'btn small', title: 'Show the file in ' + need('settings').fileManager(),
        onclick: () => invoke('map_file_reveal', { id: state.id, path: p.path }).catch((e) => toast(errText(e), true)) }, 'Show'))));
}

// The fix logs stay reachable when nothing is left to fix: the live job window points at them.
function buttons() {
  const logs = el('button', { id: 'fixLogs', class: 'btn', title: TEXTS.logsTitle, onclick: () => showFixLogs(state.id) }, 'Fix logs…');
  const fixes = withItems(state.plan);
  if (!fixes.length) return el('div', { class: 'btn-row' }, logs);
  const chosen = fixes.filter((s) => state.pick.has(s.id));
  const bytes = chosen.reduce((sum, s) => sum + s.bytes, 0);
  const label = chosen.length === fixes.length
    ? 'Fix everything' + (bytes > 0 ? ` (frees ${fmtBytes(bytes)})` : '')
    : `Fix the ${plural(chosen.length, 'selected group')}`;
  const none = chosen.length === 0;
  // Running again needs the TestRunner; without it the fixes would be made and the run refused.
  const runner = !!(need('settings').values() || {}).testrunner_exe;
  return el('div', { class: 'btn-row' },
    el('button', { id: 'fixChosen', class: 'btn primary', disabled: none, onclick: () => applyChosen(false) }, label),
    el('button', { id: 'fixAndRun', class: 'btn', disabled: none || !runner,
      title: runner ? null : 'Set the TestRunner location in Settings to run it again after fixing',
      onclick: () => applyChosen(true) }, 'Fix and run again'),
    logs);
}

function card(held) {
  if (!state || state.id !== held.id) return null;
  if (!state.plan) {
    return state.planning ? el('div', { class: 'card fix-planning', id: 'testFixesCard', 'aria-busy': 'true' },
      el('h3', {}, TEXTS.heading), el('p', { class: 'muted' }, TEXTS.planning)) : null;
  }
  const root = el('div', { class: 'card', id: 'testFixesCard' });
  const draw = () => {
    const plan = state.plan;
    const hasRun = !!(held.detail && held.detail.results);
    const parts = [el('h3', {}, TEXTS.heading), el('p', { class: 'hint' }, hasRun ? TEXTS.withRun : TEXTS.withoutRun)];
    if (state.fixed) parts.push(fixedBox(state.fixed));
    if (plan.xml_errors.length) parts.push(xmlBox(plan.xml_errors));
    parts.push(...plan.fixes.map((s) => stepRow(s, draw)));
    if (!withItems(plan).length) parts.push(el('p', {}, state.fixed ? TEXTS.nothingAfterFix : TEXTS.nothing));
    parts.push(buttons());
    root.replaceChildren(...parts.filter(Boolean));
  };
  draw();
  return root;
}

// ---- applying ----

function editorRuns(steps) {
  const items = (fix) => (steps.find((s) => s.id === fix) || { items: [] }).items.length;
  const shapes = Math.ceil(items('shapes') / 9);
  const resave = items('resave_map');
  return shapes + (resave ? Math.min(resave, 1 + Math.ceil((resave - 1) / 9)) : 0);
}

function question(steps, runs) {
  const lines = steps.map((s) => `• ${s.title}: ${fmtCount(s.items.length)}` + (s.bytes ? ` (${fmtBytes(s.bytes)})` : ''));
  let tail = TEXTS.onlyMapFiles;
  const detail = mapDetail();
  if (detail && detail.entry && detail.entry.kind === 'zip') tail += TEXTS.zipUpdated;
  if (runs > 0) tail += ` GIANTS Editor opens and closes ${runs === 1 ? 'once' : fmtCount(runs) + ' times'}, out of sight; you can follow along as it works.`;
  return lines.join('\n') + '\n\n' + tail;
}

async function applyFixes(ids, runAgain) {
  const steps = withItems(state.plan).filter((s) => ids.includes(s.id));
  if (!steps.length) return;
  const runs = editorRuns(steps);
  const editor = steps.some((s) => kindOf(s.id).needs_editor) && !!(need('settings').values() || {}).editor_exe;
  const ok = await ask(question(steps, runs), runAgain ? 'Fix the map and run the TestRunner again' : 'Fix the map',
    { okLabel: runAgain ? 'Fix and run again' : 'Fix' });
  if (!ok) return;
  const id = state.id;
  const applied = await liveJob('Fixing the map', () => invoke('test_fix_apply', {
    id, run: state.runId, fixes: steps.map((s) => s.id), dailyUpkeep: kept.dailyUpkeep,
    clip: kept.clip, lightClip: kept.lightClip }), { editor, keepOpen: !runAgain });
  if (applied === undefined || !state || state.id !== id) return;
  const outcomes = applied.outcomes;
  noteFixedFiles(steps, outcomes);
  state.fixed = outcomes;
  dropPlan(state);
  const message = outcomeMessage(outcomes);
  // The change stands either way; a backup that could not be closed is told beside it.
  await afterChange(message + (applied.warning ? '\n' + applied.warning : ''));
  if (runAgain) {
    const runner = provided('testRunner');
    if (runner) runner.runTests();
  }
}

// The planned items of every chosen file-by-file fix that did something count as fixed since the run.
function noteFixedFiles(steps, outcomes) {
  for (const step of steps) {
    if (!itemsAreFiles(step.id)) continue;
    const outcome = outcomes.find((o) => o.id === step.id);
    if (!outcome || !(outcome.done > 0)) continue;
    if (!state.fixedFiles.has(step.id)) state.fixedFiles.set(step.id, new Map());
    const files = state.fixedFiles.get(step.id);
    for (const item of step.items) files.set(item.path.toLowerCase(), item.note);
  }
}

const applyChosen = (runAgain) => applyFixes([...state.pick], runAgain);

// ---- the findings' files ----

// A step's notes by lower-cased path, made once per plan.
const notesByPath = new WeakMap();
function notesOf(step, key) {
  if (!notesByPath.has(step)) notesByPath.set(step, {});
  const cache = notesByPath.get(step);
  if (!cache[key]) {
    cache[key] = new Map();
    for (const n of [...step[key]].reverse()) cache[key].set(n.path.toLowerCase(), n.note);
  }
  return cache[key];
}

const fileFixesOf = (finding) => [finding.fix, SECOND_FIX[finding.kind]].filter((fix) => fix && itemsAreFiles(fix));

// What the plan, or a fix run since the TestRunner run, says of one file of a finding:
// { state: 'ready' | 'left' | 'fixed', note } or null.
function fileState(finding, path) {
  if (!state) return null;
  const key = String(path).toLowerCase();
  const fixes = fileFixesOf(finding);
  const steps = state.plan ? fixes.map((fix) => state.plan.fixes.find((s) => s.id === fix)).filter(Boolean) : [];
  for (const [name, kind] of [['items', 'ready'], ['skipped', 'left']]) {
    for (const step of steps) {
      const notes = notesOf(step, name);
      if (notes.has(key)) return { state: kind, note: notes.get(key) };
    }
  }
  for (const fix of fixes) {
    const files = state.fixedFiles.get(fix);
    if (files && files.has(key)) return { state: 'fixed', note: files.get(key) };
  }
  return null;
}

// ---- the fix logs ----

function logRow(log, pick) {
  const row = el('tr', { class: 'fix-log-row', tabindex: '0' },
    el('td', {}, log.when),
    el('td', {}, log.reverted
      ? el('span', { class: 'tag', title: 'Its change was undone on the Backups tab.' }, 'reverted')
      : el('span', { class: 'tag ' + (log.ok ? 'good' : 'bad') }, log.ok ? 'worked' : 'did not work')),
    el('td', {}, log.title));
  row.addEventListener('click', () => pick(row, log));
  row.addEventListener('keydown', (e) => { if (e.key === 'Enter') pick(row, log); });
  return row;
}

async function showFixLogs(id) {
  const list = await busy('Reading the logs…', () => invoke('job_logs', { id }));
  if (list === undefined) return;
  const text = el('pre', { class: 'job-log mono fix-log-text' }, TEXTS.noLogs);
  let asked = 0;
  const pick = async (row, log) => {
    const mine = ++asked;
    for (const other of rows) other.classList.toggle('chosen', other === row);
    text.textContent = 'Reading…';
    let read;
    try { read = await invoke('job_log_read', { id, name: log.name }); } catch (e) { read = errText(e); }
    if (mine === asked) text.textContent = read;
  };
  const rows = list.logs.map((log) => logRow(log, pick));
  const openFolder = () => invoke('open_path', { path: list.dir, reveal: false }).catch((e) => toast(errText(e), true));
  let close = () => {};
  const box = el('div', { class: 'dialog fix-logs-dialog', role: 'dialog', 'aria-modal': 'true', 'aria-label': 'Fix logs' },
    el('h2', {}, 'Fix logs'),
    el('p', {}, TEXTS.logsIntro),
    rows.length ? el('div', { class: 'fix-log-list' }, el('table', { class: 'fix-log-table' }, el('tbody', {}, rows))) : null,
    text,
    el('div', { class: 'dialog-buttons' },
      rows.length ? el('button', { class: 'btn', onclick: openFolder }, 'Open folder') : null,
      el('button', { class: 'btn primary', onclick: () => close() }, 'Close')));
  close = openModal(box, () => close());
  if (rows.length) pick(rows[0], list.logs[0]);
}

provide('testFixes', {
  card,
  load,
  offers: (fixId) => !!(state && withItems(state.plan).some((s) => s.id === fixId)),
  applyAndRun: (fixIds) => applyFixes(fixIds, true),
  fileState,
  fixesRan: () => !!(state && state.fixed),
  itemsAreFiles,
});
