// The Overview's "Map check" card: how the parts of the open map fit together, checked the way the
// game checks them while it loads the map. The check runs the first time the Overview is drawn
// after the map was opened or changed, and again on "Check again". Findings are grouped by area;
// the ones a fix cures are repaired by the fix runner, the opt-in weight map scaling on its own.

import { el, plural, errText, groupNumbers, followProgress } from '../core/dom.js';
import { ask } from '../core/dialogs.js';
import { liveJob, jobProgress } from '../core/jobs.js';
import { invoke } from '../core/shell.js';
import { registerDrop, contribute, provided } from '../core/registry.js';
import { mapId, afterChange } from '../core/frame.js';
import { optInFixes } from '../core/fixlist.js';
import { openModSettings } from './moddesc.js';

const DESCRIPTION = 'How the parts of the map fit together - the modDesc map entry, map.xml against the terrain, ' +
  'terrain layer sizes, farmland ids and fields, crops, fill types, weather, animals, store items, translations and ' +
  'every XML file against the game schemas - checked the way the game checks them while it loads the map. The ' +
  'TestRunner does not look at most of these; the game only mentions them in its log.';

const CHECKING = 'Checking how the parts of the map fit together…';

// Fixes the user asks for one at a time, as the fix list says; the others go through the card's
// primary button. Known once a check has answered.
let optInFixIds = new Set();

// A section starts open when it holds this many problems at most (and at least one).
const OPEN_SECTION_PROBLEMS = 12;

const SEVERITY_WORDS = { error: 'Error', warning: 'Warning', info: 'Note' };
const SEVERITY_CLASSES = { error: 'problem', warning: 'mc-warning' };

// The check of the open map: { id, findings, error, running: Promise }; null until asked.
let held = null;

// A change (a revert too) may cure or cause any finding; another map has its own.
registerDrop(({ reason }) => {
  if (reason !== 'backup-deleted') held = null;
});

const isProblem = (f) => f.severity !== 'info';
const isFixable = (f) => !!f.fix && !optInFixIds.has(f.fix);

// Runs the check for the open map; the answer is kept only while that map is still open and
// nothing asked for a fresh check meanwhile.
function startCheck() {
  const id = mapId();
  const check = { id, findings: null, error: null, running: null };
  check.running = Promise.all([invoke('map_check', { id }), optInFixes()])
    .then(([findings, optIn]) => {
      optInFixIds = optIn;
      check.findings = findings;
    })
    .catch((e) => { check.error = errText(e); })
    .then(() => { check.running = null; });
  held = check;
  return check;
}

function heading(findings) {
  if (!findings || !findings.length) return 'Map check';
  const problems = findings.filter(isProblem).length;
  return 'Map check (' + (problems ? plural(problems, 'problem') : 'notes only') + ')';
}

// The map's XML editor at the finding's file and line, when it is built.
function editButton(f) {
  const editor = provided('xmlEditor');
  if (!editor || !/\.(xml|i3d)$/i.test(f.file) || f.file.startsWith('$')) return null;
  const line = Number.isInteger(f.line) && f.line >= 1 ? f.line : undefined;
  return el('button', { class: 'btn small', title: 'Open ' + f.file + (line ? ' at line ' + line : '') + ' in the XML editor',
    onclick: () => editor.open(f.file, line) }, 'Edit');
}

// Where a picture's import cures the finding: the mod's settings at that picture.
function pictureButton(f) {
  if (!f.picture) return null;
  return el('button', { class: 'btn small', title: 'Open Mod settings at the ' + f.picture + ' picture, where a picture of yours is written in its place',
    onclick: () => openModSettings(f.picture) }, 'Choose a picture…');
}

function findingLine(f) {
  const word = SEVERITY_WORDS[f.severity] || f.severity;
  const tags = [];
  if (isFixable(f)) tags.push(el('span', { class: 'tag good', title: 'The button below repairs this' }, 'fixable'));
  if (f.fix === 'weight_map_sizes') {
    tags.push(el('button', { class: 'btn small', title: 'Not part of the button below; backed up first, undo it on the Backups tab',
      onclick: () => scaleWeightMaps() }, 'Scale down…'));
  }
  return el('li', { class: SEVERITY_CLASSES[f.severity] || 'mc-note' },
    word + ' · ' + f.area + ': ' + groupNumbers(f.text) + (f.file ? ' (' + f.file + ')' : ''),
    tags.length ? ' ' : null, tags, pictureButton(f), editButton(f));
}

// One collapsible section per area, in the order the areas first occur.
function areaSections(findings) {
  const areas = new Map();
  for (const f of findings) {
    if (!areas.has(f.area)) areas.set(f.area, []);
    areas.get(f.area).push(f);
  }
  return [...areas].map(([area, list]) => {
    const problems = list.filter(isProblem).length;
    const tag = problems
      ? el('span', { class: 'tag ' + (list.some((f) => f.severity === 'error') ? 'bad' : 'warn') }, plural(problems, 'problem'))
      : el('span', { class: 'tag' }, plural(list.length, 'note'));
    return el('details', { class: 'mc-area', 'data-area': area, open: problems >= 1 && problems <= OPEN_SECTION_PROBLEMS },
      el('summary', {}, area, ' ', tag),
      el('ul', { class: 'mc-findings' }, list.map(findingLine)));
  });
}

function fixButton(findings) {
  const fixable = findings.filter(isFixable);
  if (!fixable.length) return null;
  const ids = [...new Set(fixable.map((f) => f.fix))];
  // The fixes run without a question: this tooltip is all that is said before the change.
  return el('button', { class: 'btn primary', title: 'Backed up first; undo it on the Backups tab', onclick: () => runFixes(ids) },
    'Fix ' + plural(fixable.length, 'problem') + ' automatically');
}

function resultBody(check) {
  if (check.running) {
    const label = el('p', { class: 'muted mc-checking' }, CHECKING);
    const bar = el('progress', { class: 'busy-bar mc-progress', hidden: true });
    check.running.then(followProgress(jobProgress, bar, label, CHECKING));
    return [label, bar];
  }
  if (check.error !== null) return [el('p', { class: 'error-text' }, 'The map could not be checked. ' + check.error)];
  if (!check.findings.length) return [el('p', {}, 'Everything fits together.')];
  return [...areaSections(check.findings), el('div', { class: 'mc-buttons' }, fixButton(check.findings))];
}

// Fills the card from the held check, and again once a running one answers. The terrain layers
// section is made once per card, so an answer does not fold it away.
function fillCard(card, check, terrainSection) {
  const again = el('button', { class: 'btn small', disabled: !!check.running,
    onclick: () => fillCard(card, startCheck(), terrainSection) }, 'Check again');
  card.replaceChildren(
    el('div', { class: 'card-head' }, el('h2', {}, heading(check.findings)), again),
    el('p', { class: 'muted small' }, DESCRIPTION),
    ...resultBody(check),
    terrainSection);
  if (check.running) {
    check.running.then(() => {
      if (held === check && mapId() === check.id && card.isConnected) fillCard(card, check, terrainSection);
    });
  }
}

function mapCheckCard(detail) {
  // The check reads the map i3d first; the header says why it cannot be used.
  if (!mapId() || (detail && detail.i3d_problem)) return null;
  const check = held && held.id === mapId() ? held : startCheck();
  const terrain = provided('terrainLayers');
  const card = el('div', { class: 'card ov-card wide mc-card', 'data-group': 'Map check' });
  fillCard(card, check, terrain ? terrain.section() : null);
  return card;
}

// ---- fixes ----

async function runFixes(fixes) {
  const id = mapId();
  const applied = await liveJob('Fixing the map', () => invoke('test_fix_apply', { id, run: null, fixes }), { editor: false });
  if (!applied) return;
  const summaries = applied.outcomes.map((a) => a.summary);
  const message = summaries.length ? 'Fixed: ' + summaries.join('; ') + '.' : 'Nothing needed fixing any more.';
  await afterChange(message + (applied.warning ? '\n' + applied.warning : ''));
}

async function scaleWeightMaps() {
  const ok = await ask('The weight maps are scaled down to the terrain\'s size. Each new pixel is the average of the ' +
    'ones it replaces, so texture painting finer than a terrain cell is blended.\n\nNothing is wrong with the map as ' +
    'it is; this only makes it smaller. Everything is backed up first and can be undone in one step on the Backups tab.',
  'Scale the weight maps down', { okLabel: 'Scale down' });
  if (ok) await runFixes(['weight_map_sizes']);
}

contribute('overview-card', 10, mapCheckCard);
