// The detail of the newest TestRunner run in the TestRunner tab: why a run without a result file
// stopped (the fatal card), and the findings of its result, card by card, each finding opened on
// demand. It provides the part 'testDetail' that ui/testrunner.js asks for.
//
// It uses, when some module provides them: 'fileActions' (View, Show and Remove of a map file),
// 'xmlEditor' { open(file, line) } for XML and i3d files, and of 'testFixes' the optional
// { offers(fixId) -> bool, applyAndRun(fixIds) -> Promise } behind "Fix and run again", and
// { fileState(finding, path) -> {state, note}|null, fixesRan() -> bool } for the findings' fix states.

import { el, toast, tableBox, fmtCount } from './core/dom.js';
import { invoke } from './core/shell.js';
import { provide, provided } from './core/registry.js';

// The fixes a fatal finding can carry; "Fix and run again" applies every one the plan offers.
const FATAL_FIXES = ['xml_prolog', 'xml_selfclose', 'embedded_game'];
const SEVERITIES = [
  { key: 'error', label: 'Errors' },
  { key: 'warning', label: 'Warnings' },
  { key: 'info', label: 'Information', note: 'Listed for completeness. None of these needs a fix.' },
];
const REMOVABLE = ['unusedFiles', 'obsoleteSourceFiles'];
// Fixes that work file by file.
const FILE_FIXES = new Set(['unused', 'base_dupes', 'game_shaders', 'textures', 'large_textures', 'extra_descs',
  'broken_refs', 'shapes', 'placeable_elements', 'png_sources', 'empty_dirs']);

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
  return FILE_FIXES.has(finding.fix)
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
  if (finding.kind === 'collisionTris') return el('span', { class: 'tag' }, 'collision editor');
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
    removable ? el('button', { class: 'btn small danger', onclick: () => actions.removeMapFiles([item.file], { why }) }, 'Remove') : null);
}

function findingBody(finding) {
  const actions = provided('fileActions');
  const isMapFile = (file) => !!actions && actions.isMapFilePath(file);
  const gone = [];
  const rows = finding.items.map((item) => {
    const offer = isMapFile(item.file);
    const row = el('tr', {},
      el('td', { class: 'mono' }, item.file),
      el('td', {}, item.text, offer ? fileStatus(finding, item.file) : null, offer ? itemButtons(finding, item) : null));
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

