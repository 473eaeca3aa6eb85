// The detail of the newest TestRunner run in the TestRunner tab: why a run without a result file
// stopped (the fatal card), and the findings of its result, card by card, each finding opened on
// demand. It provides the part 'testDetail' that ui/testrunner.js asks for.
//
// It uses, when some module provides them: 'fileActions' (View, Show and Remove of a map file),
// 'xmlEditor' { open(file, line) } for XML and i3d files, and of 'testFixes' the optional
// { offers(fixId) -> bool, applyAndRun(fixIds) -> Promise } behind "Fix and run again", and
// { fileState(finding, path) -> {state, note}|null, fixesRan() -> bool, itemsAreFiles(fixId) -> bool }
// for the findings' fix states.
// A `collisionTris` finding reads where its nodes stand (`collision_states`) and offers "Simplify…"
// on each node, a change of its own (`collision_simplify`).

import { el, toast, tableBox, fmtCount, plural } from '../core/dom.js';
import { ask } from '../core/dialogs.js';
import { liveJob } from '../core/jobs.js';
import { invoke } from '../core/shell.js';
import { provide, provided, need } from '../core/registry.js';
import { mapId, afterChange } from '../core/frame.js';

// The fixes a fatal finding can carry; "Fix and run again" applies every one the plan offers.
const FATAL_FIXES = ['xml_prolog', 'xml_selfclose', 'embedded_game'];
const SEVERITIES = [
  { key: 'error', label: 'Errors' },
  { key: 'warning', label: 'Warnings' },
  { key: 'info', label: 'Information', note: 'Listed for completeness. None of these needs a fix.' },
];
const REMOVABLE = ['unusedFiles', 'obsoleteSourceFiles'];
const COLLISIONS = 'collisionTris';

const isEditable = (file) => /\.(xml|i3d)$/i.test(String(file || ''));
const sameName = (a, b) => String(a).toLowerCase() === String(b).toLowerCase();

async function load(id, runId) {
  return invoke('test_detail', { id, run: runId });
}

// ---- the fatal card ----

function offeredFatalFixes() {
  const fixes = provided('testFixes');
  if (!fixes || typeof fixes.offers !== 'function' || typeof fixes.applyAndRun !== 'function') return [];
  return FATAL_FIXES.filter((fix) => fixes.offers(fix));
}

function contextLines(fatal) {
  if (!fatal.context || !fatal.context.length) return null;
  return el('div', { class: 'td-context mono' }, fatal.context.map(([number, text]) =>
    el('div', { class: 'td-line' + (number === fatal.line ? ' td-marked' : '') },
      el('span', { class: 'td-number' }, String(number)),
      el('span', { class: 'td-text' }, text === '' ? ' ' : text))));
}

function fatalButtons(fatal) {
  const offered = offeredFatalFixes();
  const fixes = provided('testFixes');
  const editor = provided('xmlEditor');
  const actions = provided('fileActions');
  const file = fatal.map_file;
  return el('div', { class: 'tr-buttons' },
    fatal.fix && offered.includes(fatal.fix)
      ? el('button', { class: 'btn primary', onclick: () => fixes.applyAndRun(offered) }, 'Fix and run again') : null,
    file && editor && isEditable(fatal.file)
      ? el('button', { class: 'btn', onclick: () => editor.open(file, fatal.line) }, 'Edit the file') : null,
    file && actions ? el('button', { class: 'btn', onclick: () => actions.revealMapFile(file) }, 'Show the file') : null);
}

function fatalCard(detail) {
  const fatal = detail && detail.fatal;
  if (!fatal) return null;
  return el('div', { class: 'td-fatal' },
    el('h3', {}, fatal.title),
    el('p', {}, fatal.explain),
    fatal.file ? el('p', { class: 'mono td-file' }, fatal.file + (fatal.line ? `, line ${fmtCount(fatal.line)}` : '')) : null,
    contextLines(fatal),
    el('h4', {}, 'How to fix it'),
    el('ol', { class: 'td-steps' }, (fatal.steps || []).map((step) => el('li', {}, step))),
    fatalButtons(fatal));
}

// ---- the findings ----

function findingsOf(results, test) {
  return results.findings.filter((f) => sameName(f.group, test.name));
}

function checkTooltip(test, own) {
  const lines = [];
  if (own.length) lines.push('Click to go to ' + (own.length === 1 ? 'its finding' : `its ${fmtCount(own.length)} findings`));
  return lines.concat(test.notes || []).join('\n');
}

function goToTest(test, own, entries) {
  if (!own.length) {
    const notes = test.notes || [];
    toast(notes.length ? test.name + ': ' + notes.join('\n')
      : test.name + ' ' + (test.passed ? 'passed and' : 'failed, but the TestRunner') + ' listed nothing for it.');
    return;
  }
  const shown = own.map((f) => entries.get(f)).filter(Boolean);
  if (!shown.length) return;
  shown[0].open = true;
  const still = window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  shown[0].scrollIntoView({ behavior: still ? 'auto' : 'smooth', block: 'start' });
  shown[0].querySelector('summary').focus({ preventScroll: true });
  for (const entry of shown) {
    entry.classList.remove('td-flash');
    void entry.offsetWidth;
    entry.classList.add('td-flash');
  }
}

function checksCard(results, entries) {
  return el('div', { class: 'card td-checks' },
    el('h2', {}, 'Checks'),
    el('div', { class: 'td-tests' }, results.groups.map((test) => {
      const own = findingsOf(results, test);
      return el('button', {
        class: 'tag td-test ' + (test.passed ? 'good' : 'bad'),
        title: checkTooltip(test, own),
        onclick: () => goToTest(test, own, entries),
      }, (test.passed ? '✓' : '✗') + ' ' + test.name);
    })));
}

// ---- the collision states of a collisionTris finding ----

// Per finding: its nodes' states once `collision_states` answered, the tag drawn last and the rows'
// status places; both are filled in when the states come.
const collisionViews = new WeakMap();
// The finding to open again once the map is read again after "Simplify…".
let reopenAfterChange = null;

const itemArgs = (items) => items.map((item) => ({ file: item.file, text: item.text }));

function collisionView(finding) {
  let view = collisionViews.get(finding);
  if (!view) {
    view = { states: null, failure: null, tag: null, rows: [], buttons: [] };
    collisionViews.set(finding, view);
    readCollisionStates(finding, view);
  }
  return view;
}

// A failed answer is asked again, a little later each time; when none comes the tag says so, with
// the last reason on hover. The tag's data-states tells which it came to: "read" or "unread".
const STATE_RETRY_MS = [1000, 3000, 8000];
const STATES_UNREAD = 'states not read';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function askCollisionStates(finding, id) {
  let failure = null;
  for (let attempt = 0; attempt <= STATE_RETRY_MS.length; attempt++) {
    if (attempt) await sleep(STATE_RETRY_MS[attempt - 1]);
    if (mapId() !== id) return null;
    try {
      const states = await invoke('collision_states', { id, items: itemArgs(finding.items) });
      if (Array.isArray(states)) return { states };
      failure = new Error('no states in the answer');
    } catch (e) {
      failure = e;
    }
  }
  return { failure };
}

async function readCollisionStates(finding, view) {
  const id = mapId();
  const answer = await askCollisionStates(finding, id);
  if (!answer || mapId() !== id) return;
  if (answer.failure) {
    view.failure = answer.failure.message || String(answer.failure);
    if (view.tag) markStatesUnread(view.tag, view.failure);
    return;
  }
  view.states = answer.states;
  if (view.tag) fillCollisionTag(view.tag, finding, view.states);
  for (const { index, cell } of view.rows) fillNodeStatus(cell, view.states[index]);
  for (const { index, button } of view.buttons) offerSimplify(button, view.states[index]);
}

function markStatesUnread(tag, reason) {
  tag.textContent = 'collision editor · ' + STATES_UNREAD;
  tag.title = reason;
  tag.dataset.states = 'unread';
}

// "collision editor" and how far its nodes are: done (simplified, without a body or gone), kept as
// they are (they can never be simplified), to bake, and for GIANTS Editor, each only when not 0.
function fillCollisionTag(tag, finding, states) {
  const count = (names) => states.filter((s) => names.includes(s.state)).length;
  const done = count(['done', 'no_body', 'gone']);
  const kept = count(['kept']);
  const bake = count(['unbaked']);
  const editor = count(['blocked']);
  let text = 'collision editor';
  if (done) text += ` · ${fmtCount(done)} of ${fmtCount(finding.total)} done`;
  if (kept) text += ` · ${fmtCount(kept)} kept as ${kept === 1 ? 'it is' : 'they are'}`;
  if (bake) text += ` · ${fmtCount(bake)} to bake`;
  if (editor) text += ` · ${fmtCount(editor)} for GIANTS Editor`;
  tag.textContent = text;
  tag.title = '';
  tag.dataset.states = 'read';
  tag.classList.toggle('good', finding.total > 0 && done + kept === finding.total);
}

function collisionTag(finding) {
  const view = collisionView(finding);
  const tag = el('span', { class: 'tag td-collisions' }, 'collision editor');
  view.tag = tag;
  if (view.states) fillCollisionTag(tag, finding, view.states);
  else if (view.failure) markStatesUnread(tag, view.failure);
  return tag;
}

// A node's state in words; none while it still has its detailed collision.
function nodeStatusText(state) {
  const triangles = () => plural(state.triangles || 0, 'triangle');
  switch (state.state) {
    case 'done': return 'simplified: ' + triangles();
    case 'unbaked': return `simplified (${triangles()}), not baked yet: the game walks through it`;
    case 'no_body': return state.note || 'no rigid body any more';
    case 'blocked': return 'only GIANTS Editor can change it';
    case 'gone': return state.note || 'node no longer in the i3d';
    case 'kept': return 'kept as it is: it cannot be simplified';
    default: return null;
  }
}

function fillNodeStatus(cell, state) {
  const text = state ? nodeStatusText(state) : null;
  cell.replaceChildren();
  if (!text) return;
  const good = state.state === 'done' || state.state === 'no_body';
  cell.append(el('span', { class: 'tag td-status td-node-state' + (good ? ' good' : state.state === 'unbaked' ? ' warn' : ''),
    title: state.note || '' }, text));
}

// "Simplify…" is offered only for a node that can be simplified: a node kept as it is never can.
function offerSimplify(button, state) {
  button.hidden = !!state && state.state === 'kept';
}

function simplifyButton(finding, item) {
  const view = collisionView(finding);
  const index = finding.items.indexOf(item);
  const button = el('button', { class: 'btn small', onclick: () => simplifyNode(finding, item) }, 'Simplify…');
  view.buttons.push({ index, button });
  if (view.states) offerSimplify(button, view.states[index]);
  return button;
}

// The status place of one node's row, filled once the states are known.
function nodeStatus(finding, index) {
  const view = collisionView(finding);
  const cell = el('span', { class: 'td-node' });
  view.rows.push({ index, cell });
  if (view.states) fillNodeStatus(cell, view.states[index]);
  return cell;
}

const SIMPLIFY_TEXTS = {
  title: 'Simplify collision',
  explain: 'Its collision becomes a copy of its mesh with far fewer triangles (100 to 1000), which takes over the rigid body; openings and hollows are kept and the detailed mesh stays for looks. The i3d and its shapes file are backed up first, and the change can be undone on the Backups tab.',
  editor: 'GIANTS Editor then saves the i3d to bake the physics data.',
  noEditor: 'GIANTS Editor is not set in Settings: the collision is simplified, but not baked, and the game walks through it until GIANTS Editor saves the i3d.',
  // A node simplified already, not baked yet: nothing is simplified again.
  cookOnly: 'Its collision is simplified already; only its physics data is still to bake. Nothing is simplified again: the i3d is backed up first, and the change can be undone on the Backups tab.',
  cookEditor: 'GIANTS Editor saves the i3d to bake it.',
  cookNoEditor: 'GIANTS Editor is not set in Settings, so nothing can bake it yet: set it there first.',
};

// The question "Simplify…" asks: what it will do to the node as it stands now.
function simplifyQuestion(finding, item, editorSet) {
  const view = collisionView(finding);
  const state = view.states ? view.states[finding.items.indexOf(item)] : null;
  const cookOnly = !!state && state.state === 'unbaked';
  const lines = cookOnly
    ? [SIMPLIFY_TEXTS.cookOnly, editorSet ? SIMPLIFY_TEXTS.cookEditor : SIMPLIFY_TEXTS.cookNoEditor]
    : [SIMPLIFY_TEXTS.explain, editorSet ? SIMPLIFY_TEXTS.editor : SIMPLIFY_TEXTS.noEditor];
  return [item.file + ': ' + item.text, ...lines].join('\n\n');
}

// "Simplify…": the node's collision simplified as a change of its own, then the map read again,
// so that the finding shows where its nodes stand now.
async function simplifyNode(finding, item) {
  const id = mapId();
  const editorSet = !!(need('settings').values() || {}).editor_exe;
  const ok = await ask(simplifyQuestion(finding, item, editorSet), SIMPLIFY_TEXTS.title, { okLabel: 'Simplify' });
  if (!ok || mapId() !== id) return;
  const made = await liveJob('Simplifying the collision', () => invoke('collision_simplify', { id, items: itemArgs([item]) }),
    { editor: editorSet });
  if (made === undefined || mapId() !== id) return;
  const lines = [];
  if (made.done.length) lines.push(plural(made.done.length, 'collision') + ' simplified and baked.');
  lines.push(...made.not_done);
  if (made.warning) lines.push(made.warning);
  reopenAfterChange = { kind: finding.kind, group: finding.group, finding: null };
  await afterChange(lines.join('\n'));
}

// ---- what the fixes say of a finding ----

function fixStates() {
  const fixes = provided('testFixes');
  return fixes && typeof fixes.fileState === 'function' ? fixes : null;
}

// The finding's files that the fix plan leaves alone.
function leftAloneCount(finding) {
  const fixes = fixStates();
  if (!fixes) return 0;
  return finding.items.filter((item) => {
    const found = fixes.fileState(finding, item.file);
    return found && found.state === 'left';
  }).length;
}

// A finding with a fix the plan does not offer: files left alone, or fixed since the run.
function unofferedTag(finding) {
  const left = leftAloneCount(finding);
  if (left > 0) return el('span', { class: 'tag warn' }, `${fmtCount(left)} left alone - open to see why`);
  const fixes = fixStates();
  if (!fixes || !fixes.fixesRan()) return null;
  return fixes.itemsAreFiles(finding.fix)
    ? el('span', { class: 'tag good' }, 'fixed since this run')
    : el('span', { class: 'tag' }, 'fixed, or left alone on purpose');
}

// The one tag after the title, total and test: what becomes of the finding.
function fateTag(finding) {
  if (finding.severity === 'info') return null;
  const fixes = provided('testFixes');
  if (finding.fix && fixes && typeof fixes.offers === 'function' && fixes.offers(finding.fix)) {
    return el('span', { class: 'tag good' }, 'the app can fix this');
  }
  if (finding.kind === COLLISIONS) return collisionTag(finding);
  if (finding.fix) return unofferedTag(finding);
  return el('span', { class: 'tag' }, 'by hand');
}

// Why the fix leaves the file alone, when it does.
function leftNote(finding, file) {
  const fixes = fixStates();
  const found = fixes ? fixes.fileState(finding, file) : null;
  return found && found.state === 'left' ? found.note : null;
}

const FIXED_TITLE = 'Changed by the fix after this run. Run the TestRunner again to check it.';

// The row's status from the fix plan, or from a fix run since the TestRunner run.
function fileStatus(finding, file) {
  const fixes = fixStates();
  const found = fixes ? fixes.fileState(finding, file) : null;
  if (!found) return null;
  if (found.state === 'ready') return el('span', { class: 'tag good td-status' }, 'the app can fix this');
  if (found.state === 'left') return el('span', { class: 'tag warn td-status' }, 'left alone: ' + found.note);
  return el('span', { class: 'tag td-status', title: FIXED_TITLE }, found.note ? 'fixed: ' + found.note : 'fixed');
}

function itemButtons(finding, item) {
  const actions = provided('fileActions');
  const editor = provided('xmlEditor');
  if (!actions) return null;
  const removable = REMOVABLE.includes(finding.kind);
  const why = leftNote(finding, item.file);
  const view = () => (editor && isEditable(item.file)
    ? editor.open(item.file, null)
    : actions.viewMapFile(item.file, { removable, why, note: removable ? null : item.text }));
  return el('span', { class: 'td-item-buttons' },
    el('button', { class: 'btn small', onclick: view }, 'View'),
    el('button', { class: 'btn small', onclick: () => actions.revealMapFile(item.file) }, 'Show'),
    removable ? el('button', { class: 'btn small danger', onclick: () => actions.removeMapFiles([item.file], { why }) }, 'Remove') : null,
    finding.kind === COLLISIONS ? simplifyButton(finding, item) : null);
}

function findingBody(finding) {
  const actions = provided('fileActions');
  const isMapFile = (file) => !!actions && actions.isMapFilePath(file);
  const gone = [];
  const rows = finding.items.map((item, index) => {
    const offer = isMapFile(item.file);
    const status = finding.kind === COLLISIONS ? nodeStatus(finding, index) : fileStatus(finding, item.file);
    const row = el('tr', {},
      el('td', { class: 'mono' }, item.file),
      el('td', {}, item.text, offer ? status : null, offer ? itemButtons(finding, item) : null));
    if (offer) gone.push({ path: item.file, row });
    return row;
  });
  if (gone.length) actions.markGoneRows(gone);
  return el('div', { class: 'td-body' },
    finding.help ? el('p', { class: 'muted td-help' }, finding.help) : null,
    tableBox(el('table', { class: 'td-items' },
      el('thead', {}, el('tr', {}, el('th', {}, 'File'), el('th', {}, 'Detail'))),
      el('tbody', {}, rows))),
    finding.total > finding.items.length
      ? el('p', { class: 'muted small' }, `The first ${fmtCount(finding.items.length)} of ${fmtCount(finding.total)} are shown.`) : null);
}

// Whether the finding is the one "Simplify…" was used on: open in every drawing of the first
// detail read after the change (the tab draws it again when the fix plan comes), and no longer.
function reopensAfterChange(finding) {
  const again = reopenAfterChange;
  if (!again || again.kind !== finding.kind || again.group !== finding.group) return false;
  if (!again.finding) again.finding = finding;
  if (again.finding === finding) return true;
  reopenAfterChange = null;
  return false;
}

// A collapsible finding whose body is built the first time it is opened.
function findingEntry(finding) {
  const entry = el('details', { class: 'td-finding' },
    el('summary', { tabindex: '0' },
      el('span', { class: 'td-title' }, finding.title),
      el('span', { class: 'tag' }, fmtCount(finding.total)),
      el('span', { class: 'tag' }, finding.group),
      fateTag(finding)));
  entry.addEventListener('toggle', () => {
    if (entry.open && !entry.querySelector('.td-body')) entry.append(findingBody(finding));
  });
  if (reopensAfterChange(finding)) {
    entry.open = true;
    entry.append(findingBody(finding));
  }
  return entry;
}

function findings(detail) {
  const results = detail && detail.results;
  if (!results) return null;
  const entries = new Map();
  const cards = SEVERITIES.map(({ key, label, note }) => {
    const own = results.findings.filter((f) => f.severity === key);
    if (!own.length) return null;
    const total = own.reduce((sum, f) => sum + f.total, 0);
    return el('div', { class: 'card td-severity td-' + key },
      el('h2', {}, `${label} (${fmtCount(total)})`),
      note ? el('p', { class: 'muted' }, note) : null,
      own.map((f) => {
        const entry = findingEntry(f);
        entries.set(f, entry);
        return entry;
      }));
  });
  return el('div', { class: 'td-findings' }, checksCard(results, entries), cards.filter(Boolean));
}

provide('testDetail', { load, fatalCard, findings });

