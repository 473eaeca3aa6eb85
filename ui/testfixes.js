// The card "What the app can fix" on the TestRunner tab: the fix plan of the open map (worked out
// from its newest TestRunner run when there is one), the fix groups to tick, the values some fixes
// write, and the run of the chosen fixes in the live job window. Provides the part 'testFixes'
// { card(held), load(id, runId), offers(fixId), applyAndRun(fixIds) } that the TestRunner tab uses.

import { el, plural, fmtCount, fmtBytes, toast, busy, errText } from './core/dom.js';
import { ask } from './core/dialogs.js';
import { invoke } from './core/shell.js';
import { registerDrop, provide, provided } from './core/registry.js';
import { mapId, afterChange } from './core/frame.js';
import { liveJob } from './core/jobs.js';

// Fixes never ticked with the rest: the user asks for them one by one.
const OPT_IN = new Set(['weight_map_sizes']);
const EDITOR_FIXES = new Set(['shapes', 'resave_map']);
const MAX_ROWS = 500;

// { id, runId, plan, pick: Set|null, fixed: list|null }; clip values and the upkeep outlive maps.
let state = null;
const kept = { clip: null, lightClip: null, dailyUpkeep: 0 };

registerDrop(({ reason }) => {
  if (reason === 'other-map') state = null;
  else if (state && reason !== 'backup-deleted') state.plan = null;
});

const TEXTS = {
  heading: 'What the app can fix',
  withRun: 'Worked out from the latest TestRunner result and checked against the map as it is now. Nothing is removed unless the app\'s own file audit agrees, and no base game file is touched.',
  withoutRun: 'Checked on the map as it is now. Unused and duplicate files are added to this list once a TestRunner run has finished.',
  backupLine: 'One backup holds all of it (Backups tab). The findings below are from before the fix: run the TestRunner again to see what is left.',
  nothingAfterFix: 'Nothing more to fix automatically.',
  nothing: 'Nothing here needs an automatic fix.',
  onlyMapFiles: 'Only files of the map are changed, never the game\'s. Everything is backed up first and can be undone in one step on the Backups tab.',
  nothingLeft: 'Nothing needed fixing any more.',
};

const withItems = (plan) => (plan ? plan.fixes.filter((s) => s.items.length > 0) : []);

// ---- loading ----

async function load(id, runId) {
  if (!state || state.id !== id) state = { id, runId, plan: null, pick: null, fixed: null };
  if (state.runId !== runId) { state.runId = runId; state.fixed = null; }
  if (state.plan) return;
  state.pick = null;
  const plan = await busy('Checking what can be fixed…', () => invoke('test_fix_plan',
    { id, run: runId, clip: kept.clip, lightClip: kept.lightClip }));
  if (plan === undefined || mapId() !== id || !state || state.id !== id) return;
  state.plan = plan;
  state.pick = new Set(withItems(plan).map((s) => s.id).filter((fix) => !OPT_IN.has(fix)));
}

async function reloadPlan() {
  if (!state) return;
  state.plan = null;
  await load(state.id, state.runId);
  const runner = provided('testRunner');
  if (runner) runner.reload();
}

// ---- the card ----

function notesTable(notes, headings) {
  const rows = notes.slice(0, MAX_ROWS).map((n) => el('tr', {}, el('td', { class: 'mono' }, n.path), el('td', {}, n.note)));
  const parts = [el('table', { class: 'fix-notes' }, el('tr', {}, el('th', {}, headings[0]), el('th', {}, headings[1])), ...rows)];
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
  if (step.items.length) parts.push(lazyList('What changes', step.items, ['File or folder', 'Becomes']));
  if (step.skipped.length) parts.push(lazyList('Left alone, and why', step.skipped, ['File or folder', 'Why']));
  return el('div', { class: 'fix-row' + (step.items.length ? '' : ' muted'), 'data-fix': step.id }, ...parts);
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
      el('span', { class: 'mono' }, `${p.path}, line ${p.line}, column ${p.column}`), ' ', p.message, ' ',
      el('button', { class: 'btn small', title: 'Open the file here, at the line that cannot be read', onclick: () => {
        const editor = provided('xmlEditor');
        if (editor) editor.open(p.path, p.line, p.column);
      } }, 'Edit'), ' ',
      el('button', { class: 'btn small', title: 'Show the file in Explorer',
        onclick: () => invoke('map_file_reveal', { id: state.id, path: p.path }).catch((e) => toast(errText(e), true)) }, 'Show'))));
}

function buttons() {
  const fixes = withItems(state.plan);
  if (!fixes.length) return null;
  const chosen = fixes.filter((s) => state.pick.has(s.id));
  const bytes = chosen.reduce((sum, s) => sum + s.bytes, 0);
  const label = chosen.length === fixes.length
    ? 'Fix everything' + (bytes > 0 ? ` (frees ${fmtBytes(bytes)})` : '')
    : `Fix the ${plural(chosen.length, 'selected group')}`;
  const none = chosen.length === 0;
  return el('div', { class: 'btn-row' },
    el('button', { id: 'fixChosen', class: 'btn primary', disabled: none, onclick: () => applyChosen(false) }, label),
    el('button', { id: 'fixAndRun', class: 'btn', disabled: none, onclick: () => applyChosen(true) }, 'Fix and run again'));
}

function card(held) {
  if (!state || !state.plan || state.id !== held.id) return null;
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
  if (runs > 0) tail += ` GIANTS Editor opens and closes ${runs === 1 ? 'once' : runs + ' times'}, out of sight; you can follow along as it works.`;
  return lines.join('\n') + '\n\n' + tail;
}

async function applyFixes(ids, runAgain) {
  const steps = withItems(state.plan).filter((s) => ids.includes(s.id));
  if (!steps.length) return;
  const runs = editorRuns(steps);
  const ok = await ask(question(steps, runs), runAgain ? 'Fix the map and run the TestRunner again' : 'Fix the map',
    { okLabel: runAgain ? 'Fix and run again' : 'Fix' });
  if (!ok) return;
  const id = state.id;
  const outcomes = await liveJob('Fixing the map', () => invoke('test_fix_apply', {
    id, run: state.runId, fixes: steps.map((s) => s.id), dailyUpkeep: kept.dailyUpkeep,
    clip: kept.clip, lightClip: kept.lightClip }), { editor: runs > 0 || steps.some((s) => EDITOR_FIXES.has(s.id)), keepOpen: !runAgain });
  if (outcomes === undefined || !state || state.id !== id) return;
  state.fixed = outcomes;
  state.plan = null;
  await afterChange(outcomes.length ? 'Fixed: ' + outcomes.map((o) => o.summary).join('; ') + '.' : TEXTS.nothingLeft);
  if (runAgain) {
    const runner = provided('testRunner');
    if (runner) runner.runTests();
  }
}

const applyChosen = (runAgain) => applyFixes([...state.pick], runAgain);

provide('testFixes', {
  card,
  load,
  offers: (fixId) => !!(state && withItems(state.plan).some((s) => s.id === fixId)),
  applyAndRun: (fixIds) => applyFixes(fixIds, true),
});
