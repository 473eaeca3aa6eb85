// The map problems box of the game-log window: errors and warnings that name the map open in the
// main window, known problems single lines reveal (the tree limit, a scanned navigation map), and
// the problems the app can fix in that map, each planned by the back end and made on the user's word.

import { el, fmtCount, plural, toast, errText } from '../core/dom.js';
import { ask } from '../core/dialogs.js';
import { invoke } from '../core/shell.js';

const TREES_CAP = 30000;
const TREES_MAX = 1000000;
const TREE_SCRIPT = 'scripts/vrnTreeLimit.lua';

const ISSUE_RULES = [
  ['trees', /TreePlantManager - NumTrees (\d+) \((\d+) split\) \/ MaxNumTrees: (\d+)/, (m) => {
    const trees = Number(m[1]) - Number(m[2]);
    const max = Number(m[3]);
    return trees < max ? null : { trees, max, title: 'The map has more trees than its tree limit (' + fmtCount(trees) + ' of ' + fmtCount(max) + ')' };
  }],
  ['navmap', /No vehicle navigation cost map found\. Start scanning map/, () => ({ title: 'Vehicle navigation cost map was scanned' })],
];

const addOnce = (list, value) => { if (value && !list.includes(value)) list.push(value); };
const fileName = (file) => String(file || '').replace(/\\/g, '/').split('/').pop();
const FOLIAGE_FLAGS = { 'Wheel destructed state': 'isDestructedByWheel', RegrowthStart: 'regrowthStart', WitheredState: 'isWithered' };

const FIX_RULES = [
  { kind: 'fill_sounds', anyLine: false, severity: 'Warning',
    re: /Warning \((.+?)\): Unable to load fill type '([^']+)' for fillTypeSound/,
    fill: (r, m) => { r.file = m[1]; r.names = r.names || []; addOnce(r.names, m[2]); },
    empty: () => ({ kind: 'fill_sounds', file: undefined, names: [] }),
    title: (r) => 'Fill type sounds name fill types that do not exist: ' + r.names.join(', '),
    why: 'The game skips those names in the sound entries. The fix takes them out (and an entry that had no other fill type).' },
  { kind: 'foliage_states', anyLine: false, severity: 'Warning',
    re: /Warning \((.+?)\): FruitTypeDesc\.loadFromFoliageXMLFile: (Wheel destructed state|RegrowthStart|WitheredState) already defined/,
    fill: (r, m) => { r.file = m[1]; addOnce(r.flags, FOLIAGE_FLAGS[m[2]]); },
    empty: () => ({ kind: 'foliage_states', file: undefined, flags: [] }),
    title: (r) => 'More than one foliage state has ' + r.flags.join(', ') + ' in ' + fileName(r.file),
    why: 'The game uses the last state that has it and warns about the others. The fix takes it off the others, so the crop behaves as it does now.' },
  { kind: 'missing_xml', anyLine: false, severity: 'Error',
    re: /Error: Failed to open xml file '(.+?)'/,
    fill: (r, m) => { r.file = m[1]; },
    empty: () => ({ kind: 'missing_xml', file: undefined }),
    title: (r) => fileName(r.file) + ' does not exist',
    why: 'The game tries to open it every time something needs it: a fill type\'s pallet is opened by every pallet spawner.' },
  { kind: 'density_map', anyLine: false, severity: 'Error',
    re: /Failed to load DensityMap image '(.+?)'|Loading default density map file '(.+?)' failed!|Loading weed info layer file '(.+?)' failed!$/,
    fill: (r, m) => { r.file = m[1] || m[2] || m[3]; },
    empty: () => ({ kind: 'density_map', file: undefined }),
    title: (r) => 'Field layer ' + fileName(r.file) + ' cannot be loaded',
    why: 'Every field layer and weed info layer that names it starts empty at 1,024 x 1,024 px instead, which may not fit the ground.' },
  { kind: 'unload_triggers', anyLine: false, severity: 'Warning',
    re: /Warning \((.+?)\): UnloadingStation does not have a regular UnloadTrigger for fillType '([^']+)'/,
    fill: (r, m) => { r.file = m[1]; addOnce(r.names, m[2]); },
    empty: () => ({ kind: 'unload_triggers', file: undefined, names: [] }),
    title: (r) => fileName(r.file) + ' takes ' + r.names.join(', ') + ' only on pallets',
    why: 'The station accepts these bulk fill types, but none of its regular unload triggers lists them, so trailers cannot tip them there.' },
  { kind: 'heap_types', anyLine: true, severity: 'Warning',
    re: /\[MapExpander\] Tip heaps: map limit reached \((\d+) types[^)]*\)\. No ground heap for: (.+)$|addDensityMapHeightType "([^"]+)": maximum number \((\d+)\) of height types already registered/,
    fill: (r, m) => {
      r.registered = Math.max(r.registered, Number(m[1] || m[4] || 0));
      if (m[2] !== undefined) for (const piece of m[2].trim().split(/[\s,]+/)) addOnce(r.names, piece);
      else addOnce(r.names, m[3]);
    },
    empty: () => ({ kind: 'heap_types', names: [], registered: 0 }),
    title: (r) => 'The heap layer is full: ' + plural(r.names.length, 'fill type') + ' cannot be tipped on the ground',
    why: 'The game registers at most 2^n - 1 heap types, n being densityMapHeightTypes numChannels (6, so 63, unless the map sets more). The fix widens the map\'s heap layer (terrainDetailHeight in the i3d and its density map) and sets numChannels to match.' },
];

const fixes = { plans: new Map(), applied: new Map(), busy: false, generation: 0 };
const trees = { reading: null, readingFor: null, fixed: null, typed: '' };
let page = null; // what the page gives: state, renderAll, goToLine, setOnlyMap

export function attachIssues(host) { page = host; }
function forgetPlans() { fixes.plans.clear(); fixes.generation += 1; }
function resetFixes() { forgetPlans(); fixes.applied.clear(); }
// The moments the page tells: the log started over; another map was linked; the file was read anew.
export function onLogStartedOver() { resetFixes(); trees.fixed = null; }
export function onMapChanged() { resetFixes(); trees.reading = null; trees.readingFor = null; }
export function onLogRead(mapChanged) { resetFixes(); if (mapChanged) onMapChanged(); }
// A page changed or reverted the map's files: what a fix here did may be undone, so it is not told.
export function onMapFilesChanged() { resetFixes(); trees.fixed = null; trees.readingFor = null; }

// The issues, the errors and warnings naming the map, and the fixes of the current lines.
function findAll(state) {
  const found = { errors: 0, warnings: 0, firstLine: null, hits: new Map(), fixes: [], anyNamesMap: false };
  const groups = new Map();
  state.meta.forEach((m, i) => {
    const line = i + 1;
    if (m.namesMap) found.anyNamesMap = true;
    const bad = m.categories.has('error') || m.categories.has('luaerror');
    if (m.namesMap && (bad || m.categories.has('warning'))) {
      if (bad) found.errors += 1; else found.warnings += 1;
      if (found.firstLine === null) found.firstLine = line;
    }
    for (const [id, re, make] of ISSUE_RULES) {
      const match = m.text.match(re);
      if (!match) continue;
      const result = make(match);
      if (result) found.hits.set(id, { ...result, line }); else found.hits.delete(id);
    }
    if (!state.info.map) return;
    for (const rule of FIX_RULES) {
      if (!m.namesMap && !rule.anyLine) continue;
      const match = m.text.match(rule.re);
      if (!match) continue;
      const probe = rule.empty();
      rule.fill(probe, match);
      const id = rule.kind + '|' + (probe.file === undefined ? 'undefined' : String(probe.file).toLowerCase());
      let fix = groups.get(id);
      if (!fix) { fix = { rule, request: rule.empty(), line, count: 0 }; groups.set(id, fix); found.fixes.push(fix); }
      rule.fill(fix.request, match);
      fix.count += 1;
    }
  });
  for (const fix of found.fixes) {
    if (fix.request.file === undefined) delete fix.request.file;
    fix.key = JSON.stringify(fix.request);
  }
  return found;
}

function shownPath(file, map) {
  const path = String(file || '').replace(/\\/g, '/');
  const lower = path.toLowerCase();
  const name = map.name.toLowerCase();
  for (const marker of ['/' + name + '/', '/' + name + '.zip/']) {
    const at = lower.lastIndexOf(marker);
    if (at >= 0) return path.slice(at + marker.length);
  }
  return path;
}

function plan(fix) {
  const generation = fixes.generation;
  fixes.plans.set(fix.key, { state: 'loading' });
  invoke('game_log_fix_plan', { request: fix.request }).then(
    (result) => { if (generation === fixes.generation) fixes.plans.set(fix.key, { state: 'ready', result }); },
    (e) => { if (generation === fixes.generation) fixes.plans.set(fix.key, { state: 'failed', error: errText(e) }); },
  ).finally(() => { if (generation === fixes.generation) renderIssues(true); });
}

const changeList = (changes) => el('ul', { class: 'gl-changes' },
  changes.map((c) => el('li', {}, c.file ? [el('code', {}, c.file), ': ' + c.note] : c.note)));

function card(label, title, detail, actions = [], cls = '') {
  return el('div', { class: 'gl-card ' + cls },
    el('div', { class: 'gl-card-head' }, el('span', { class: 'gl-label ' + label.toLowerCase() }, label), el('b', {}, title)),
    el('div', { class: 'gl-card-detail' }, detail), actions.length ? el('div', { class: 'gl-card-actions' }, actions) : null);
}

const lineButton = (line) => el('button', { class: 'btn small', 'data-line': line }, 'Line ' + line);

function fixCard(fix, map) {
  const { rule, request } = fix;
  const path = request.file !== undefined ? el('code', {}, shownPath(request.file, map)) : null;
  const lines = fix.count > 1 ? plural(fix.count, 'line') : '';
  const applied = fixes.applied.get(fix.key);
  if (applied) {
    return card('Fixed', rule.title(request), [path, path ? ' ' : '', 'Fixed, with a backup. Start the game again to load it.',
      changeList(applied.changes)], [lineButton(fix.line)], 'fixed');
  }
  const head = [path, path && lines ? ', ' + lines : (!path ? lines : ''), '. ', rule.why];
  const planned = fixes.plans.get(fix.key);
  if (!planned) plan(fix);
  const body = [...head];
  const actions = [lineButton(fix.line)];
  if (!planned || planned.state === 'loading') body.push(el('span', { class: 'muted' }, ' Working out the fix…'));
  else if (planned.state === 'failed') body.push(el('div', { class: 'problem' }, planned.error));
  else {
    if (planned.result.changes.length) {
      body.push(changeList(planned.result.changes));
      actions.push(el('button', { class: 'btn primary small', 'data-fix': fix.key, disabled: fixes.busy }, 'Fix'));
    }
    if (planned.result.notes.length) body.push(el('ul', { class: 'gl-notes muted' }, planned.result.notes.map((n) => el('li', {}, n))));
  }
  return card(rule.severity, rule.title(request), body, actions);
}

function treeCard(hit, state) {
  const map = state.info.map;
  const detail = ['The game reads the limit from ', el('code', {}, '<treeTypes maxNumTrees>'),
    ' in map.xml (8,000 when it is not set) and on its own goes no higher than ' + fmtCount(TREES_CAP) +
    '. Once the map has that many trees, players cannot plant any.'];
  const fixed = map && trees.fixed && trees.fixed.id === map.id ? trees.fixed : null;
  const actions = [lineButton(hit.line)];
  if (!map) {
    detail.push(' Open the map in the main window to fix it from here.');
    return card('Warning', hit.title, detail, actions);
  }
  if (trees.readingFor !== map.id) {
    trees.readingFor = map.id;
    trees.reading = null;
    invoke('game_log_tree_limit', {}).then((r) => { trees.reading = r; }, (e) => { trees.reading = { error: errText(e) }; })
      .finally(() => renderIssues(true));
  }
  const script = el('code', {}, (trees.reading && trees.reading.script_file) || TREE_SCRIPT);
  if (fixed) {
    detail.push(' ', el('b', {}, 'map.xml of ' + map.title + ' now says ' + fmtCount(fixed.value) + ', with a backup.'));
    if (fixed.value > TREES_CAP) detail.push(' The map loads ', script, fixed.script_added ? ' (added to modDesc.xml now)' : '',
      ', which lets the game take a limit above ' + fmtCount(TREES_CAP) + '.');
    detail.push(' Start the game again to load it.');
    return card('Fixed', hit.title, detail, actions, 'fixed');
  }
  const suggested = Math.min(TREES_MAX, Math.ceil((hit.trees * 1.1) / 1000) * 1000);
  const reading = trees.reading;
  if (reading && reading.current !== undefined) {
    detail.push(' map.xml of ' + map.title + ' says ' + fmtCount(reading.current) + ' now' +
      (reading.current > TREES_CAP && !reading.script ? ', of which the game takes ' + fmtCount(TREES_CAP) + '.' : '.'));
  }
  if (suggested > TREES_CAP) {
    detail.push(' This map has ' + fmtCount(hit.trees) + ' trees. A limit above ' + fmtCount(TREES_CAP) + ' also adds a small script to the map (',
      script, ", listed in modDesc.xml) that lets the game take map.xml's value. Scripts do not run on consoles, so there the limit stays " +
      fmtCount(TREES_CAP) + ', and every tree planted adds to what the game has to draw and save.');
  }
  if (reading && reading.error) detail.push(el('div', { class: 'problem' }, reading.error));
  const field = el('input', { type: 'number', min: 1, max: TREES_MAX, step: 1000, class: 'gl-trees', value: trees.typed || String(suggested) });
  field.addEventListener('input', () => { trees.typed = field.value; });
  actions.push(field, el('button', { class: 'btn primary small', 'data-raise': '1' }, 'Raise limit'));
  return card('Warning', hit.title, detail, actions);
}

// What the box was last drawn from. The followed log grows the same line array and reclassifies
// its last line in place, so the array alone does not tell whether anything is new.
let lastDrawn = { meta: null, length: -1, last: null };
export function renderIssues(forced = false) {
  if (!page) return;
  const { state } = page;
  const box = document.getElementById('glIssues');
  const drawing = { meta: state.meta, length: state.meta.length, last: state.meta[state.meta.length - 1] || null };
  if (!forced && lastDrawn.meta === drawing.meta && lastDrawn.length === drawing.length && lastDrawn.last === drawing.last) return;
  lastDrawn = drawing;
  if (!state.info.found) { box.replaceChildren(); box.hidden = true; return; }
  const map = state.info.map;
  const found = findAll(state);
  const cards = [];
  if (found.hits.has('trees')) cards.push(treeCard(found.hits.get('trees'), state));
  const nav = found.hits.get('navmap');
  if (nav) {
    cards.push(card('Info', nav.title, ['Not a map error. The game keeps this map for AI workers in the savegame (',
      el('code', {}, 'vehicleNavigationCostmap.dat'), '), so a new savegame always scans it once, and the next save stores it. It is scanned again when ',
      el('code', {}, 'map.navigationCollision#revision'), ' in map.xml changes. Nothing to fix.'], [lineButton(nav.line)]));
  }
  const fixable = found.fixes.filter((f) => !fixes.applied.has(f.key) && fixes.plans.get(f.key)?.state === 'ready' &&
    fixes.plans.get(f.key).result.changes.length);
  if (map && fixable.length > 1) {
    cards.push(card('Fixes', 'The app can fix ' + plural(fixable.length, 'problem') + ' this log reports in ' + map.title,
      'Each one is listed below with what it changes.', [el('button', { class: 'btn primary small', 'data-fixall': '1', disabled: fixes.busy }, 'Fix all')]));
  }
  if (map) for (const fix of found.fixes) cards.push(fixCard(fix, map));
  if (map && (found.errors || found.warnings)) {
    const parts = [found.errors ? plural(found.errors, 'error') : '', found.warnings ? plural(found.warnings, 'warning') : ''].filter(Boolean);
    cards.unshift(card(found.errors ? 'Errors' : 'Warnings', parts.join(' and ') + ' mention ' + map.name,
      ['Lines that name the map\'s files. ', el('b', {}, 'Only this map'), ' shows just those.'],
      [lineButton(found.firstLine), el('button', { class: 'btn small', 'data-pill': 'only' }, page.state.onlyMap ? 'Show all lines' : 'Only this map')]));
  }
  if (cards.length && map && !found.anyNamesMap) {
    cards.unshift(card('Check', 'This log does not mention ' + map.name,
      'The fixes change ' + map.title + ', the map open in the main window. Make sure that is the map this log is from.', [], 'check'));
  }
  box.replaceChildren(...cards);
  box.hidden = !cards.length;
  fixes.lastFound = found;
}

export async function runFixes(list) {
  const map = page && page.state.info.map;
  if (!list.length || fixes.busy || !map) return;
  const changes = list.flatMap((f) => fixes.plans.get(f.key)?.result?.changes || []);
  const ok = await ask('Changes ' + map.title + '. A backup is made first and can be restored on the Backups tab.\n\n' +
    changes.map((c) => (c.file ? c.file + ': ' : '') + c.note).join('\n'),
  list.length === 1 ? 'Fix this problem' : 'Fix ' + fmtCount(list.length) + ' problems', { okLabel: 'Fix' });
  if (!ok) return;
  fixes.busy = true;
  renderIssues(true);
  const failures = [];
  for (const fix of list) {
    try {
      fixes.applied.set(fix.key, await invoke('game_log_fix_apply', { request: fix.request }));
    } catch (e) {
      failures.push(fix.rule.title(fix.request) + ': ' + errText(e));
    }
  }
  fixes.busy = false;
  forgetPlans();
  renderIssues(true);
  const made = list.length - failures.length;
  toast(failures.length ? 'Fixed ' + fmtCount(made) + ' of ' + fmtCount(list.length) + '. ' + failures[0]
    : 'Fixed ' + plural(made, 'problem') + '. Start the game again to load the changes.', failures.length > 0);
}

export function fixByKey(key) {
  const fix = (fixes.lastFound?.fixes || []).find((f) => f.key === key);
  if (fix) runFixes([fix]);
}

export function fixAll() {
  runFixes((fixes.lastFound?.fixes || []).filter((f) => !fixes.applied.has(f.key) &&
    fixes.plans.get(f.key)?.state === 'ready' && fixes.plans.get(f.key).result.changes.length));
}

export async function fixTrees(value) {
  const map = page && page.state.info.map;
  if (!map) return;
  let text = 'Sets maxNumTrees on <treeTypes> in map.xml of ' + map.title + ' to ' + fmtCount(value) +
    '. A backup is made first and can be restored on the Backups tab.';
  if (value > TREES_CAP) {
    text += '\n\nThe game takes at most ' + fmtCount(TREES_CAP) + ' from map.xml on its own, so the map also gets ' + TREE_SCRIPT +
      ", listed under <extraSourceFiles> in modDesc.xml. It lets the game take map.xml's value. It does nothing on consoles, which do not run map scripts.";
  }
  if (!(await ask(text, 'Raise the tree limit', { okLabel: 'Raise limit' }))) return;
  try {
    const result = await invoke('game_log_fix_trees', { value });
    trees.fixed = { id: map.id, value: result.value, script_added: result.script_added };
    trees.readingFor = null;
    toast('Tree limit set to ' + fmtCount(result.value) + ' in map.xml' + (result.script_added ? ', and ' + TREE_SCRIPT + ' added' : '') + '.' +
      (result.warning ? ' ' + result.warning : ''), !!result.warning);
  } catch (e) {
    toast('Could not change map.xml: ' + errText(e), true);
  }
  renderIssues(true);
}

export function raiseFromField() {
  const field = document.querySelector('.gl-trees');
  const value = Number(field && field.value);
  if (!field || field.value === '' || !Number.isFinite(value) || value < 1) {
    toast('Enter a tree limit of 1 or more.', true);
    return;
  }
  fixTrees(Math.min(TREES_MAX, Math.round(value)));
}
