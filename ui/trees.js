// The Trees tab: every kind of tree of the map, how far it is drawn (the whole tree, its LODs and
// its physical tree), the groups above the trees, and the new clip distances the user types. Also
// the trees card of the Overview. Nothing changes before Apply; every change is backed up.

import { $, el, fill, fmtCount, plural, busy, toast, tableBox, breakablePath } from './core/dom.js';
import { ask } from './core/dialogs.js';
import { invoke } from './core/shell.js';
import { registerTab, registerDrop, contribute } from './core/registry.js';
import { mapId, afterChange, showTab } from './core/frame.js';

// ---- distances, shared with the Objects tab ----

export const CLIP_MIN = 20;
export const CLIP_MAX = 1000000;
export const BAD_DISTANCE = 'A distance has to be a whole number of metres from 20 to 1,000,000.';

export const distText = (d, none = 'no limit') => (d === null || d === undefined ? none : fmtCount(d) + ' m');

// [distance, count] pairs: "–" when empty, one alone as its distance, else the first `max`.
export function pairsText(pairs, max = 3, none = 'no limit') {
  if (!pairs || !pairs.length) return '–';
  if (pairs.length === 1) return distText(pairs[0][0], none);
  const shown = pairs.slice(0, max).map(([d, n]) => distText(d, none) + ' ×' + fmtCount(n)).join(' · ');
  return pairs.length > max ? shown + ' +' + (pairs.length - max) + ' more' : shown;
}

export function farthest(pairs) {
  let best = 0;
  for (const [d] of pairs || []) {
    if (d === null) return null;
    best = Math.max(best, d);
  }
  return best;
}

export const isFar = (d, warnAt) => d === null || d > warnAt;

// Empty, or a whole number of metres in range.
export function validDistance(text) {
  const t = String(text || '').trim();
  if (t === '') return true;
  if (!/^\d+$/.test(t)) return false;
  const n = Number(t);
  return n >= CLIP_MIN && n <= CLIP_MAX;
}

export function distanceInput(attrs, value, onInput) {
  const input = el('input', Object.assign({ type: 'number', min: CLIP_MIN, max: CLIP_MAX, step: 10, class: 'clip-input' }, attrs));
  input.value = value || '';
  input.classList.toggle('bad', !validDistance(input.value));
  input.addEventListener('input', () => {
    input.classList.toggle('bad', !validDistance(input.value));
    onInput(input.value.trim());
  });
  return input;
}

const capital = (text) => text.charAt(0).toUpperCase() + text.slice(1);

// ---- state ----

const PARTS = [['tree', 'Whole tree'], ['lods', 'LODs'], ['physical', 'Physical tree']];
const SOURCES = {
  game: ['', 'game file', 'A tree file of the game ($data). Only the placed trees can be changed: their value holds the whole tree, LODs and physical tree alike.'],
  map: ['good', 'map file', 'One of the map\'s own tree files. Its LODs and physical tree are changed in that file, for every tree placed from it.'],
  builtin: ['', 'built into the i3d', 'Copies of the tree built into the map\'s i3d. Every node of them can be changed.'],
  unread: ['warn', 'not read', 'The tree file could not be read: is the game folder set in Settings? Its own clip distances are not known.'],
};
const SHAPE_SOURCE = ['', 'single shape', 'A single tree mesh in the map\'s i3d, often a far-away background tree. It has no LODs or physical tree of its own.'];
const FILTERS = [
  ['all', 'All', () => true],
  ['over', 'Over 1,000 m', (r) => r.over_count > 0],
  ['unset', 'No own value', (r) => r.unset > 0],
  ['game', 'Game files', (r) => r.source === 'game'],
  ['map', 'Map files', (r) => r.source === 'map'],
  ['builtin', 'Built in', (r) => r.source === 'builtin'],
];
const ROLE_TEXT = { physical: 'physical tree', lod: 'LOD', other: 'shadow / helper' };

// The scan of the open map: { id, scan } or { id, failed }.
let held = null;

const fresh = () => ({
  for: '', sel: new Set(), edits: new Map(), groupEdits: new Map(), groupFocus: new Set(), open: new Set(),
  filter: 'all', query: '', bulk: { tree: '', lods: '', physical: '' }, capTo: '600', unsetTo: '600', loading: null, warnAll: false,
});
let ui = fresh();

registerDrop(() => { held = null; });

// ---- loading ----

export function fetchTrees() {
  const id = mapId();
  if (ui.loading && ui.loading.id === id) return ui.loading.promise;
  const promise = invoke('tree_clip_scan', { id })
    .then((scan) => { if (mapId() === id) held = { id, scan }; })
    .catch((e) => { if (mapId() === id) held = { id, failed: e && e.message !== undefined ? e.message : String(e) }; })
    .finally(() => { if (ui.loading && ui.loading.promise === promise) ui.loading = null; });
  ui.loading = { id, promise };
  return promise;
}

async function loadTrees(force = false) {
  const id = mapId();
  if (ui.for !== id) ui = Object.assign(fresh(), { for: id });
  if (force || !held || held.id !== id || held.failed !== undefined) {
    $('tab-trees').replaceChildren(el('div', { class: 'card' }, el('h2', {}, 'Trees'), el('p', { class: 'muted' }, 'Looking through the map for trees…')));
    await busy('Looking through the map for trees…', () => fetchTrees());
    if (mapId() !== id) return;
  }
  renderTrees();
}

const scanOf = () => (held && held.id === mapId() && held.scan ? held.scan : null);

// ---- pieces ----

function sourceTag(row) {
  const [cls, label, title] = row.kind === 'shape' ? SHAPE_SOURCE : (SOURCES[row.source] || ['', row.source, '']);
  return el('span', { class: 'tag ' + cls, title }, label);
}

function distSpan(pairs, warnAt, max = 2, none = 'no limit', title) {
  const far = pairs && pairs.length && isFar(farthest(pairs), warnAt);
  return el('span', { class: far ? 'warn-text' : '', title }, pairsText(pairs, max, none));
}

const partAllowed = (row, part) => !!(row.can && row.can[part]);
const editsOf = (id) => ui.edits.get(id) || {};

function setEdit(id, part, text) {
  const e = Object.assign({}, editsOf(id));
  if (text) e[part] = text;
  else delete e[part];
  if (Object.keys(e).length) ui.edits.set(id, e);
  else ui.edits.delete(id);
}

// The smallest group value above a kind, with the values typed for its groups.
function aboveOf(row, scan) {
  if (!row.groups || !row.groups.length) return row.above;
  let best = null;
  for (const gid of row.groups) {
    const g = scan.groups.find((x) => x.id === gid);
    const typed = ui.groupEdits.get(gid);
    let v = g ? g.clip : null;
    if (typed === 'none') v = null;
    else if (typed && validDistance(typed)) v = Number(typed);
    if (v !== null && (best === null || v < best)) best = v;
  }
  return best;
}

function partNote(row, part, scan) {
  const text = (editsOf(row.id)[part] || '').trim();
  if (!text || !validDistance(text)) return null;
  const n = Number(text);
  const above = aboveOf(row, scan);
  const typedTree = editsOf(row.id).tree;
  const whole = typedTree && validDistance(typedTree) && typedTree.trim() ? Number(typedTree) : farthest(row.placed);
  const cap = [whole, row.root, above].filter((v) => v !== null && v !== undefined && v !== 0).reduce((a, b) => Math.min(a, b), Infinity);
  if (row.switch && part !== 'physical' && n < row.switch)
    return 'Closer than where the tree switches to LOD1 (' + distText(row.switch) + '): it disappears before its LOD1 would show.';
  if (row.switch && part === 'physical' && n < row.switch)
    return 'LOD0 is shown up to ' + distText(row.switch) + '. Closer than that, the tree disappears before LOD1 takes over.';
  if (part !== 'tree' && cap !== Infinity && n > cap)
    return 'Stops at ' + distText(cap) + ' whatever is set here: the whole tree has that. Set the whole tree too.';
  if (part === 'tree' && above !== null && above !== undefined && n > above)
    return 'Some stop at ' + distText(above) + ' whatever is set here: a group above them in the i3d has that. It can be changed under Groups above the trees.';
  return null;
}

function currentValue(row, part, scan) {
  if (part === 'tree') {
    return el('div', { class: 'small' },
      el('div', { title: 'The value on the placed trees themselves' }, 'Placed ', pairsText(row.placed, 2, 'not set')),
      row.root !== null ? el('div', { class: isFar(row.root, scan.warn_at) ? 'warn-text' : '', title: 'The value on the root of the tree file' }, 'Tree file ', distText(row.root)) : null,
      row.above !== null ? el('button', {
        class: 'link', title: 'The smallest clip distance of a group above these trees in the i3d. It holds them too. Click to change it under Groups above the trees.',
        onclick: () => { ui.groupFocus = new Set(row.groups); renderTrees(); const c = $('treeGroups'); if (c) c.scrollIntoView({ block: 'start' }); },
      }, 'Group above ', distText(row.above)) : null);
  }
  const roles = part === 'lods' ? ['lod', 'other'] : ['physical'];
  const parts = (row.parts || []).filter((p) => roles.includes(p.role));
  if (!parts.length) return el('div', { class: 'small muted' }, row.kind === 'shape' ? '–' : row.source === 'unread' ? 'not known' : 'none');
  return el('div', { class: 'small' }, parts.map((p) => el('div', {
    class: isFar(farthest(p.drawn), scan.warn_at) ? 'warn-text' : '',
    title: 'Set on the node itself: ' + pairsText(p.values, 5, 'not set') + '\nDrawn up to, with the whole tree: ' + pairsText(p.drawn, 5),
  }, breakablePath(p.name), ' ', pairsText(p.drawn, 2))));
}

function partInput(row, part, scan) {
  if (!partAllowed(row, part)) {
    if (row.source === 'game') return el('span', { class: 'muted small', title: 'In the game\'s tree file: set the whole tree instead.' }, 'game file');
    return el('span', { class: 'muted small', title: row.source === 'unread' ? 'The tree file could not be read.' : 'This tree has none.' }, '–');
  }
  const note = el('div', { class: 'small warn-text clip-note' });
  const renew = () => { const t = partNote(row, part, scan); note.textContent = t || ''; note.hidden = !t; };
  renew();
  const input = distanceInput({ placeholder: 'unchanged', 'aria-label': PARTS.find((p) => p[0] === part)[1] + ' of ' + row.name, 'data-part': part },
    editsOf(row.id)[part], (text) => { setEdit(row.id, part, text); renew(); renderApplyBar(); });
  return el('div', {}, el('span', { class: 'nowrap' }, input, ' m'), note);
}

// ---- the Overview card ----

const treeCardBox = (...children) => el('div', { class: 'card ov-card', 'data-group': 'Trees' }, el('h2', {}, 'Trees'), ...children);

function treeCard(detail) {
  if (detail && detail.i3d_problem) return null;
  const id = mapId();
  if (!held || held.id !== id) {
    // Only this card is drawn again once the trees are read: the other cards keep what they show.
    const waiting = treeCardBox(el('p', { class: 'muted' }, 'Looking through the map for trees…'));
    fetchTrees().then(() => {
      if (mapId() === id && held && waiting.isConnected) waiting.replaceWith(treeCard() || '');
    });
    return waiting;
  }
  const open = el('button', { class: 'btn', title: 'Every kind of tree of the map, with how far its LODs and physical tree are drawn', onclick: () => showTab('trees') }, 'Open Trees');
  if (held.failed !== undefined) return treeCardBox(el('p', {}, 'The trees could not be read: ' + held.failed), open);
  const scan = held.scan;
  if (!scan.total) return null;
  const far = farthest(scan.trees.flatMap((r) => r.drawn));
  const over = scan.trees.filter((r) => r.over_count > 0);
  const names = over.slice(0, 5).map((r) => r.name + ' (' + distText(farthest(r.over.map((o) => [o.clip, o.count]))) + ')');
  return treeCardBox(
    el('p', {}, plural(scan.total, 'tree') + ' of ' + plural(scan.trees.length, 'kind') + (far === null || far === undefined ? ', drawn at any distance.' : ', drawn up to ' + distText(far) + '.')),
    over.length ? el('p', { class: 'warn-text' }, plural(scan.over, 'tree') + ' ' + (scan.over === 1 ? 'is' : 'are') + ' drawn farther than ' + distText(scan.warn_at) + ': ' +
      names.join(', ') + (over.length > 5 ? ' and ' + plural(over.length - 5, 'more kind', 'more kinds') : '') +
      '. Bringing them closer is one of the easiest ways to make the map run faster.') : null,
    scan.unset ? el('p', { class: 'warn-text' }, plural(scan.unset, 'placed tree') + ' ' + (scan.unset === 1 ? 'has' : 'have') + ' no clip distance of ' +
      (scan.unset === 1 ? 'its' : 'their') + ' own. They are drawn as far as their tree file or a group above them lets them. The Trees tab can give each its own.') : null,
    open);
}

// ---- the tab ----

function shownRows(scan) {
  const test = (FILTERS.find((f) => f[0] === ui.filter) || FILTERS[0])[2];
  const q = ui.query.trim().toLowerCase();
  return scan.trees.filter((r) => test(r) && (!q || r.name.toLowerCase().includes(q) || (r.file || '').toLowerCase().includes(q)));
}

function warningCard(scan) {
  const over = scan.trees.filter((r) => r.over_count > 0);
  if (!over.length) return scan.total ? el('p', { class: 'muted' }, 'No tree is drawn farther than ' + distText(scan.warn_at) + '.') : null;
  const listed = ui.warnAll ? over : over.slice(0, 8);
  const capInput = el('input', { type: 'number', min: CLIP_MIN, max: scan.warn_at, step: 10, class: 'clip-input', 'aria-label': 'New distance for the trees drawn too far' });
  capInput.value = ui.capTo;
  const capOk = () => capInput.value.trim() !== '' && validDistance(capInput.value) && Number(capInput.value) <= scan.warn_at;
  const bring = el('button', {
    class: 'btn primary', disabled: !capOk(),
    title: 'Every kind of tree in this list gets this distance on its placed trees, which holds the whole tree: LODs and physical tree alike. Trees already drawn this close or closer are left as they are.',
    onclick: async () => {
      const to = Number(capInput.value);
      const ok = await ask(plural(scan.over, 'tree') + ' of ' + plural(over.length, 'kind') + ' get a clip distance of ' + fmtCount(to) +
        ' m on the placed tree. That holds the whole tree, LODs and physical tree alike. Trees already drawn this close or closer are left as they are.\n\n' +
        'The files are backed up first and the Backups tab can undo it.', 'Bring the trees closer', { okLabel: 'Set clip distances' });
      if (ok) await applyTrees(over.map((r) => ({ tree: r.id, part: 'tree', to, closer: true })), 'Clip distance', []);
    },
  }, 'Bring them all to');
  capInput.addEventListener('input', () => { ui.capTo = capInput.value; bring.disabled = !capOk(); });
  return el('div', { class: 'card warn-card' },
    el('h2', {}, plural(scan.over, 'tree') + ' ' + (scan.over === 1 ? 'is' : 'are') + ' drawn farther than ' + distText(scan.warn_at)),
    el('p', {}, 'Beyond its clip distance a tree is not drawn at all. These trees have a node that is drawn farther than ', el('b', {}, distText(scan.warn_at)),
      ', and a map has thousands of them, so the game keeps drawing trees far beyond where anyone sees the difference. Bringing the clip distance down is one of the easiest ways to make the map run faster.'),
    el('div', { class: 'suggest' }, el('div', {}, 'Suggested values'),
      el('div', {}, el('b', {}, 'Whole tree and LODs:'), ' 600–1,000 m for full-grown trees, 150–250 m for young trees and bushes.'),
      el('div', {}, el('b', {}, 'Physical tree (LOD0):'), ' a little past where the tree switches to LOD1, its LOD distance (for most trees 50–110 m). Closer than that, the tree vanishes before LOD1 shows.')),
    tableBox(el('table', { class: 'tbl' }, el('tr', {}, el('th', {}, 'Tree'), el('th', {}, 'Trees'), el('th', {}, 'Drawn farther than ' + distText(scan.warn_at))),
      listed.map((r) => el('tr', {},
        el('td', {}, el('button', { class: 'link', title: 'Show it in the table below', onclick: () => { ui.filter = 'all'; ui.query = r.name; ui.open.add(r.id); renderTrees(); const t = document.querySelector('[data-tree="' + CSS.escape(r.id) + '"]'); if (t) t.scrollIntoView({ block: 'center' }); } }, r.name), ' ', sourceTag(r)),
        el('td', {}, fmtCount(r.over_count)),
        el('td', {}, r.over.map((o) => el('span', { class: 'tag warn', title: plural(o.count, 'tree') }, o.node + ': ' + distText(o.clip)))))))),
    over.length > listed.length ? el('button', { class: 'link', onclick: () => { ui.warnAll = true; renderTrees(); } }, 'Show ' + plural(over.length - listed.length, 'more kind', 'more kinds')) : null,
    el('div', { class: 'tool-row' }, bring, capInput, ' m ',
      el('button', { class: 'btn', onclick: () => { ui.filter = 'over'; ui.query = ''; ui.sel = new Set(over.map((r) => r.id)); renderTrees(); const t = $('treeTable'); if (t) t.scrollIntoView({ block: 'start' }); } }, 'Select them in the table'),
      ' or set the LODs and physical tree of each on its own below.'));
}

function unsetCard(scan) {
  if (!scan.unset) return null;
  const kinds = scan.trees.filter((r) => r.unset > 0);
  const input = el('input', { type: 'number', min: CLIP_MIN, max: CLIP_MAX, step: 10, class: 'clip-input', 'aria-label': 'Clip distance for the trees without their own' });
  input.value = ui.unsetTo;
  const okValue = () => input.value.trim() !== '' && validDistance(input.value);
  const give = el('button', {
    class: 'btn primary', disabled: !okValue(),
    title: 'Adds a clip distance to every placed tree that has none of its own. A tree whose tree file draws it less far gets that value instead, so no tree is drawn farther than before.',
    onclick: async () => {
      const to = Number(input.value);
      const ok = await ask(plural(scan.unset, 'placed tree') + ' of ' + plural(kinds.length, 'kind') + ' get a clip distance of ' + fmtCount(to) + ' m on ' +
        (scan.unset === 1 ? 'its' : 'their') + ' own reference node. A tree whose tree file draws it less far gets that value instead. Trees that already have a value of their own keep it.\n\n' +
        'The files are backed up first and the Backups tab can undo it.', 'Give the trees their own clip distance', { okLabel: 'Add clip distances' });
      if (ok) await applyTrees(kinds.map((r) => ({ tree: r.id, part: 'tree', to, closer: false, unset: true })), 'Clip distance', []);
    },
  }, 'Give each its own');
  input.addEventListener('input', () => { ui.unsetTo = input.value; give.disabled = !okValue(); });
  return el('div', { class: 'card warn-card' },
    el('h2', {}, plural(scan.unset, 'placed tree') + ' ' + (scan.unset === 1 ? 'has' : 'have') + ' no clip distance of ' + (scan.unset === 1 ? 'its' : 'their') + ' own'),
    el('p', {}, 'These reference nodes have no ', el('code', {}, 'clipDistance'), ' of their own, so they are drawn as far as their tree file says (up to 1,800 m for some base game trees) or a group above them lets them. Give each its own so every tree is held to a distance you chose.'),
    el('p', {}, kinds.slice(0, 6).map((r) => r.name + ' (' + fmtCount(r.unset) + ')').join(', ') + (kinds.length > 6 ? ' and ' + plural(kinds.length - 6, 'more kind', 'more kinds') : '') + '.'),
    el('div', { class: 'tool-row' }, give, input, ' m ',
      el('button', { class: 'btn', onclick: () => { ui.filter = 'unset'; ui.query = ''; renderTrees(); const t = $('treeTable'); if (t) t.scrollIntoView({ block: 'start' }); } }, 'Show them in the table'),
      ' Suggested: 600–1,000 m.'));
}

function tiles(scan) {
  const sum = (test) => scan.trees.filter(test).reduce((a, r) => a + r.count, 0);
  const tile = (value, label) => el('div', { class: 'ov-tile' }, el('div', { class: 'ov-tile-value' }, value), el('div', { class: 'ov-tile-label' }, label));
  return el('div', { class: 'ov-tiles' },
    tile(fmtCount(scan.total), 'Trees placed'), tile(fmtCount(scan.trees.length), 'Kinds of tree'),
    tile(fmtCount(sum((r) => r.source === 'game' || r.source === 'unread')), 'From game files'),
    tile(fmtCount(sum((r) => r.source === 'map')), 'From map files'), tile(fmtCount(sum((r) => r.source === 'builtin')), 'Built into the i3d'),
    tile(scan.total ? distText(farthest(scan.trees.flatMap((r) => r.drawn))) : '–', 'Farthest drawn'));
}

function detailRow(row, scan) {
  const lines = [];
  if (row.file) lines.push(el('div', {}, el('b', {}, 'Tree file '), row.file));
  lines.push(el('div', {}, el('b', {}, 'Placed in '), row.placed_in.map(([f, n]) => f + ' (' + fmtCount(n) + ')').join(', ')));
  lines.push(el('div', {}, el('b', {}, 'LOD distance '), row.lod_distance ? row.lod_distance + (row.switch ? ' (LOD0 up to ' + distText(row.switch) + ', then LOD1)' : '') : '–'));
  lines.push(el('div', {}, el('b', {}, 'Whole tree '), 'placed node: ' + pairsText(row.placed, 6, 'not set') +
    (row.root !== null ? '; tree file root: ' + distText(row.root) : '') + (row.above !== null ? '; group above: ' + distText(row.above) : '')));
  if (row.parts.length) {
    lines.push(tableBox(el('table', { class: 'tbl small' }, el('tr', {}, el('th', {}, 'Node'), el('th', {}, 'What it is'), el('th', {}, 'Set on the node'), el('th', {}, 'Drawn up to')),
      row.parts.map((p) => el('tr', {}, el('td', {}, breakablePath(p.name)), el('td', {}, ROLE_TEXT[p.role] || p.role), el('td', {}, pairsText(p.values, 6, 'not set')),
        el('td', {}, distSpan(p.drawn, scan.warn_at, 6)))))));
  }
  if (row.over.length) {
    lines.push(el('div', {}, 'Drawn farther than ' + distText(scan.warn_at) + ': ',
      row.over.map((o, i) => [i ? ', ' : '', breakablePath(o.node), ' ' + distText(o.clip) + ' (' + plural(o.count, 'tree') + ')']), '.'));
  }
  lines.push(el('div', { class: 'muted' }, row.kind === 'shape' ? 'A single mesh: only its own clip distance can be set.'
    : row.source === 'game' ? 'The LODs and physical tree are in the game\'s own file and cannot be changed there. The value on the placed trees holds all of it.'
      : row.source === 'map' ? 'The LODs and physical tree are changed in the tree file, once for every tree placed from it.'
        : 'Each copy in the i3d gets the new value on its own nodes. A shadow proxy is only ever brought closer: it belongs up close.'));
  return el('tr', { class: 'detail-row' }, el('td', { colspan: 7 }, lines));
}

function treeRow(row, scan) {
  const selected = ui.sel.has(row.id);
  const unsetTag = row.unset ? el('span', { class: 'tag warn', title: plural(row.unset, 'placed tree') + ' without a clip distance on ' + (row.unset === 1 ? 'its' : 'their') + ' own reference node' },
    row.unset === row.count ? 'no own value' : fmtCount(row.unset) + ' without own value') : null;
  const rows = [el('tr', { class: (row.over_count ? 'over ' : '') + (selected ? 'selected' : ''), 'data-tree': row.id },
    el('td', {}, el('input', { type: 'checkbox', checked: selected, 'aria-label': 'Select ' + row.name, onchange: (e) => { if (e.target.checked) ui.sel.add(row.id); else ui.sel.delete(row.id); renderTrees(); } })),
    el('td', {}, el('button', { class: 'link name', title: 'Show every node of this tree', onclick: () => { if (ui.open.has(row.id)) ui.open.delete(row.id); else ui.open.add(row.id); renderTrees(); } },
      (ui.open.has(row.id) ? '▾ ' : '▸ '), breakablePath(row.name)),
    el('div', {}, sourceTag(row),
      row.over_count ? el('span', { class: 'tag warn', title: plural(row.over_count, 'tree') + ' with a node drawn farther than ' + distText(scan.warn_at) }, 'over ' + distText(scan.warn_at)) : null, unsetTag),
    row.file ? el('div', { class: 'muted small' }, breakablePath(row.file)) : null),
    el('td', {}, fmtCount(row.count)),
    el('td', {}, distSpan(row.drawn, scan.warn_at, 2, 'no limit', 'How far the trees are really drawn: their farthest LOD, with the whole tree and every group above it'),
      row.switch ? el('div', { class: 'muted small', title: 'Where the tree switches from LOD0 to LOD1' }, 'LOD1 from ' + distText(row.switch)) : null),
    PARTS.map(([part]) => el('td', {}, currentValue(row, part, scan), partInput(row, part, scan))))];
  if (ui.open.has(row.id)) rows.push(detailRow(row, scan));
  return rows;
}

function fillPanel(shown) {
  const chosen = shown.filter((r) => ui.sel.has(r.id));
  const trees = chosen.reduce((a, r) => a + r.count, 0);
  const fields = PARTS.map(([part, label]) => {
    const input = el('input', { type: 'number', min: CLIP_MIN, max: CLIP_MAX, step: 10, class: 'clip-input', placeholder: '–', 'aria-label': label + ' for the selected trees' });
    input.value = ui.bulk[part];
    input.addEventListener('input', () => { ui.bulk[part] = input.value.trim(); });
    return el('label', { class: 'nowrap' }, label + ' ', input, ' m');
  });
  const fillIn = () => {
    const given = PARTS.filter(([p]) => ui.bulk[p] !== '');
    if (!given.length) return toast('Type a distance for the whole tree, the LODs or the physical tree first.');
    if (given.some(([p]) => !validDistance(ui.bulk[p]))) return toast(BAD_DISTANCE, true);
    let filled = 0;
    let refused = 0;
    for (const r of chosen) {
      for (const [p] of given) {
        if (partAllowed(r, p)) { setEdit(r.id, p, ui.bulk[p]); filled += 1; } else refused += 1;
      }
    }
    renderTrees();
    toast('Filled in ' + plural(filled, 'value') + '.' + (refused ? ' ' + plural(refused, 'value') + ' could not be: the LODs and physical tree of game files and single shapes cannot be set apart.' : ''));
  };
  const halve = () => {
    for (const r of chosen) {
      const d = farthest(r.drawn);
      if (d !== null && d <= 40) continue;
      setEdit(r.id, 'tree', String(Math.max(CLIP_MIN, 10 * Math.round((d === null ? 1000 : d) / 20))));
    }
    renderTrees();
  };
  const none = !chosen.length;
  return el('div', { class: 'fill-panel' },
    el('span', {}, none ? 'Select trees in the table to fill a distance in for all of them:' : 'For the ' + plural(chosen.length, 'selected kind') + ' (' + plural(trees, 'tree') + '):'),
    fields,
    el('button', { class: 'btn', disabled: none, title: 'Fill these distances in for every selected tree. Nothing changes before Apply.', onclick: fillIn }, 'Fill in'),
    el('button', { class: 'btn', disabled: none, title: 'Fill in half of how far each selected tree is drawn now, for the whole tree', onclick: halve }, 'Halve'),
    el('button', { class: 'btn', disabled: none, onclick: () => { for (const r of chosen) ui.edits.delete(r.id); renderTrees(); } }, 'Clear these'));
}

function groupsCard(scan) {
  if (!scan.groups.length) return null;
  const holding = scan.groups.reduce((a, g) => a + g.count, 0);
  return el('div', { class: 'card', id: 'treeGroups' },
    el('h2', {}, 'Groups above the trees'),
    el('p', { class: 'muted' }, 'These nodes in the i3d hold trees and have a clip distance of their own. Nothing below a group is drawn farther than its value, whatever the trees have set, so a group closer than its trees cuts them all off there. Raise it, or take it off with No limit, to let the trees\' own values count. A group may hold more than trees: everything in it goes with it.'),
    ui.groupFocus.size ? el('p', {}, 'The groups above the tree you clicked are highlighted. ', el('button', { class: 'link', onclick: () => { ui.groupFocus.clear(); renderTrees(); } }, 'Clear highlight')) : null,
    tableBox(el('table', { class: 'tbl' }, el('tr', {}, ['Group', 'Trees', 'Kinds below it', 'Clip distance', 'New value'].map((h) => el('th', {}, h))),
      scan.groups.map((g) => {
        const typed = ui.groupEdits.get(g.id);
        const noLimit = typed === 'none';
        const input = distanceInput({ placeholder: noLimit ? 'no limit' : 'unchanged', 'aria-label': 'New clip distance for the group ' + g.name },
          noLimit ? '' : typed, (text) => { if (text) ui.groupEdits.set(g.id, text); else ui.groupEdits.delete(g.id); toggle.checked = false; input.placeholder = 'unchanged'; renderNotes(); renderApplyBar(); });
        const toggle = el('input', { type: 'checkbox', checked: noLimit, onchange: (e) => { if (e.target.checked) { ui.groupEdits.set(g.id, 'none'); input.value = ''; input.placeholder = 'no limit'; } else { ui.groupEdits.delete(g.id); input.placeholder = 'unchanged'; } input.classList.remove('bad'); renderNotes(); renderApplyBar(); } });
        const kinds = g.kinds.slice(0, 4).map(([n, c]) => n + ' ×' + fmtCount(c)).join(', ') + (g.kinds.length > 4 ? ', +' + (g.kinds.length - 4) + ' more' : '');
        return el('tr', { class: ui.groupFocus.has(g.id) ? 'selected' : '', 'data-group': g.id },
          el('td', {}, el('b', {}, breakablePath(g.name)), g.path !== g.name ? el('div', { class: 'muted small' }, breakablePath(g.path)) : null, el('div', { class: 'muted small' }, breakablePath(g.file))),
          el('td', {}, fmtCount(g.count)),
          el('td', {}, kinds, g.limits ? el('div', { class: 'small warn-text', title: 'Without this group these trees would be drawn farther: nothing else holds them this close.' },
            'Holds ' + plural(g.limits, 'tree') + ' closer than ' + (g.limits === 1 ? 'its' : 'their') + ' own value.') : null),
          el('td', {}, distText(g.clip)),
          el('td', {}, el('span', { class: 'nowrap' }, input, ' m'), el('label', { class: 'nowrap', title: 'Take the clip distance off this group: the trees below it are drawn as far as their own values let them' }, toggle, ' No limit')));
      }))),
    el('p', { class: 'muted small' }, plural(scan.groups.length, 'group') + ' holding ' + plural(holding, 'tree') + ' (a tree below two groups is counted for each). Nothing changes before Apply.'));
}

// The notes under the inputs follow the group values: the table is drawn again, keeping the caret.
function renderNotes() {
  const scan = scanOf();
  if (!scan) return;
  for (const row of scan.trees) {
    const tr = document.querySelector('[data-tree="' + CSS.escape(row.id) + '"]');
    if (!tr) continue;
    for (const [part] of PARTS) {
      const input = tr.querySelector('input[data-part="' + part + '"]');
      const note = input && input.closest('div') && input.closest('td').querySelector('.clip-note');
      if (!note) continue;
      const t = partNote(row, part, scan);
      note.textContent = t || '';
      note.hidden = !t;
    }
  }
}

// ---- pending changes and applying ----

function pending(scan) {
  const changes = [];
  const kinds = new Set();
  for (const row of scan.trees) {
    const e = ui.edits.get(row.id);
    if (!e) continue;
    for (const [part] of PARTS) {
      const t = (e[part] || '').trim();
      if (t && validDistance(t)) { changes.push({ tree: row.id, part, to: Number(t), closer: false }); kinds.add(row.id); }
    }
  }
  const groups = [];
  for (const g of scan.groups) {
    const t = ui.groupEdits.get(g.id);
    if (t === 'none') groups.push({ group: g.id, to: null });
    else if (t && validDistance(t)) groups.push({ group: g.id, to: Number(t) });
  }
  const bad = [...ui.edits.values()].some((e) => Object.values(e).some((t) => !validDistance(t))) ||
    [...ui.groupEdits.values()].some((t) => t !== 'none' && !validDistance(t));
  return { changes, kinds: kinds.size, groups, bad };
}

function whatText(kinds, groups) {
  return [kinds ? plural(kinds, 'kind') + ' of tree' : '', groups ? plural(groups, 'group') : ''].filter(Boolean).join(' and ');
}

function renderApplyBar() {
  const bar = $('treeApplyBar');
  const scan = scanOf();
  if (!bar || !scan) return;
  const p = pending(scan);
  const typed = ui.edits.size || ui.groupEdits.size;
  bar.hidden = !typed;
  const text = p.bad ? BAD_DISTANCE
    : p.changes.length || p.groups.length
      ? capital([p.changes.length ? plural(p.changes.length, 'new value') + ' for ' + plural(p.kinds, 'kind') + ' of tree' : '',
        p.groups.length ? plural(p.groups.length, 'group') + ' above the trees' : ''].filter(Boolean).join(' and ')) + '.'
      : 'Type a new distance in the table, or select trees and fill one in for all of them.';
  bar.replaceChildren(el('span', { class: p.bad ? 'warn-text' : '' }, text),
    el('button', { class: 'btn', onclick: () => { ui.edits.clear(); ui.groupEdits.clear(); renderTrees(); } }, 'Clear'),
    el('button', { class: 'btn primary', disabled: p.bad || !(p.changes.length || p.groups.length), onclick: () => applyTrees(p.changes, null, p.groups) }, 'Apply'));
}

async function applyTrees(changes, word, groups) {
  if (!changes.length && !groups.length) return;
  const kinds = new Set(changes.map((c) => c.tree)).size;
  const res = await busy('Setting the clip distances of ' + whatText(kinds, groups.length) + '…',
    () => invoke('tree_clip_apply', { id: mapId(), changes, groups }));
  if (!res) return;
  for (const c of changes) {
    const e = ui.edits.get(c.tree);
    if (e && e[c.part] !== undefined && Number(e[c.part]) === c.to) setEdit(c.tree, c.part, '');
  }
  for (const g of groups) ui.groupEdits.delete(g.group);
  const skipped = res.skipped || [];
  const note = !skipped.length ? '' : skipped.length === 1
    ? ' ' + skipped[0] + ' is from the game\'s own files: only the whole tree can be set for it.'
    : ' ' + plural(skipped.length, 'kind') + ' are from the game\'s own files: only the whole tree can be set for them.';
  const warning = res.warning ? ' ' + res.warning : '';
  if (res.nodes > 0) {
    await afterChange((word || 'Clip distance') + ' set on ' + plural(res.nodes, 'node') + ' in ' + plural(res.files.length, 'file') + '. The Backups tab can undo it.' + note + warning);
  } else {
    toast('Nothing changed: ' + (changes.length ? 'those trees' : 'those groups') + ' already had that distance.' + note + warning);
    renderTrees();
  }
}

export function renderTrees() {
  const view = $('tab-trees');
  if (!held || held.id !== mapId()) { view.replaceChildren(); return; }
  if (held.failed !== undefined) {
    view.replaceChildren(el('div', { class: 'card' }, el('h2', {}, 'Trees'), el('p', {}, 'The trees could not be read: ' + held.failed),
      el('button', { class: 'btn', onclick: () => loadTrees(true) }, 'Try again')));
    return;
  }
  const scan = held.scan;
  const shown = shownRows(scan);
  const focused = document.activeElement && document.activeElement.id === 'treeFind' ? document.activeElement.selectionStart : null;
  const find = el('input', { id: 'treeFind', type: 'search', placeholder: 'Find a tree…', 'aria-label': 'Find a tree by name or file', value: ui.query });
  find.addEventListener('input', () => { ui.query = find.value; renderTrees(); });
  const allShownSelected = shown.length && shown.every((r) => ui.sel.has(r.id));
  const someShown = shown.some((r) => ui.sel.has(r.id));
  const selectAll = el('input', { type: 'checkbox', checked: !!allShownSelected, 'aria-label': 'Select every tree shown',
    onchange: (e) => { for (const r of shown) { if (e.target.checked) ui.sel.add(r.id); else ui.sel.delete(r.id); } renderTrees(); } });
  selectAll.indeterminate = !allShownSelected && someShown;
  const files = scan.files.length === 1 ? scan.files[0] : plural(scan.files.length, 'i3d file');
  fill(view,
    warningCard(scan),
    unsetCard(scan),
    tiles(scan),
    scan.unread.length ? el('p', { class: 'warn-text', title: scan.unread.join('\n') }, plural(scan.unread.length, 'tree file') + ' could not be read (is the game folder set in Settings?), so the distances inside ' + (scan.unread.length === 1 ? 'it' : 'them') + ' are not known.') : null,
    el('div', { class: 'card' }, el('h2', {}, 'Clip distances'),
      el('p', { class: 'muted' }, 'Each kind of tree has three clip distances you can set: the ', el('b', {}, 'whole tree'), ' (the placed node, nothing of the tree is drawn farther), its ',
        el('b', {}, 'LODs'), ' (the meshes it is drawn with farther away), and the ', el('b', {}, 'physical tree'),
        ' (LOD0, the shape that can be cut and driven into, shown up close). A node gets the smallest value along the way, so a LOD is never drawn farther than the whole tree. Trees from the game\'s own files can only be set as a whole. Click a tree\'s name for every node it has.'),
      !scan.trees.length ? el('p', {}, 'No trees were found in this map.') : [
        el('div', { class: 'filters', role: 'group', 'aria-label': 'Which trees to show' }, FILTERS.map(([key, label]) =>
          el('button', { class: 'chip' + (ui.filter === key ? ' active' : ''), onclick: () => { ui.filter = key; renderTrees(); } }, label)), find),
        el('p', { class: 'muted small' }, plural(shown.length, 'kind') + ' shown, ' + fmtCount(ui.sel.size) + ' selected'),
        fillPanel(shown),
        tableBox(el('table', { class: 'tbl clip-table', id: 'treeTable' },
          el('tr', {}, el('th', {}, selectAll), ['Tree', 'Placed', 'Drawn up to', 'Whole tree', 'LODs', 'Physical tree'].map((h) => el('th', {}, h))),
          shown.map((r) => treeRow(r, scan)))),
        shown.length ? null : el('p', { class: 'muted' }, 'No tree matches.'),
        el('p', { class: 'muted small' }, plural(scan.total, 'tree') + ' in ' + files + '. Every file is backed up before it is changed, and the Backups tab can undo it.')]),
    groupsCard(scan),
    scan.trees.length ? el('div', { class: 'apply-bar', id: 'treeApplyBar' }) : null);
  if (focused !== null) { const f = $('treeFind'); f.focus(); f.setSelectionRange(focused, focused); }
  renderApplyBar();
}

registerTab({
  key: 'trees', label: 'Trees', order: 100,
  title: 'Every kind of tree of the map, how many are placed and how far their LODs and physical tree are drawn',
  render: () => loadTrees(false),
});
contribute('overview-card', 40, treeCard);
