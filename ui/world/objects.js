// The Objects tab: everything of the map that is not a tree (placeables, files placed in the map
// i3d, shapes built into it), how far each is drawn, and the distances to bring them closer to.
// A value only ever brings an object closer; nothing changes before Apply.

import { el, fmtCount, plural, toast, tableBox, breakablePath } from '../core/dom.js';
import { ask } from '../core/dialogs.js';
import { registerTab } from '../core/registry.js';
import {
  BAD_DISTANCE, CLIP_MIN, distText, pairsText, farthest, isFar, validDistance, distanceInput, bulkInput, tile, clipDistanceTab,
} from '../core/clipdistances.js';

const OBJ_SOURCE = {
  game: ['', 'game file', 'In the game\'s own files. A placeable from them cannot be changed here; an object placed in the i3d gets its value on the placed node.'],
  map: ['good', 'map file', 'One of the map\'s own files: its shapes are changed in that file, for every copy placed from it.'],
  mod: ['warn', 'other mod', 'In another mod: it is not changed here.'],
  builtin: ['', 'built into the i3d', 'Shapes built straight into the map\'s i3d, listed by the group they are in.'],
  unread: ['warn', 'not read', 'The file could not be read: is the game folder set in Settings?'],
};
const OBJ_KIND = { placeable: 'Placeable', reference: 'Placed in the i3d', builtin: 'Built in' };
const KIND_TITLE = {
  placeable: 'From the map\'s default placeables XML',
  reference: 'A reference node in the map\'s i3d to another i3d file',
  builtin: 'Shapes in the map\'s i3d itself',
};
const OBJ_HINT = {
  background: 'Background terrain or the map\'s border: it is meant to be seen from far away. Left out when everything is brought closer at once.',
  water: 'Water, a river or a lake: big planes seen from far away. Left out when everything is brought closer at once.',
};
const FILTERS = [
  ['all', 'All', () => true],
  ['over', 'Over 1,000 m', (r) => r.over_count > 0],
  ['placeable', 'Placeables', (r) => r.kind === 'placeable'],
  ['production', 'Productions', (r) => r.category === 'production'],
  ['reference', 'Placed in the i3d', (r) => r.kind === 'reference'],
  ['builtin', 'Built in', (r) => r.kind === 'builtin'],
  // What bringing everything closer at once leaves out.
  ['far', 'Background & water', (r) => !!r.hint],
];

function sourceTag(source) {
  const [cls, label, title] = OBJ_SOURCE[source] || ['', source, null];
  return el('span', { class: 'tag ' + cls, title }, label);
}

function tags(row, scan) {
  const out = [el('span', { class: 'tag', title: KIND_TITLE[row.kind] }, row.kind === 'placeable' ? row.category : (OBJ_KIND[row.kind] || row.kind).toLowerCase())];
  if (row.kind !== 'builtin') out.push(sourceTag(row.source));
  if (row.hint) out.push(el('span', { class: 'tag warn', title: OBJ_HINT[row.hint] }, row.hint));
  if (row.over_count > 0) {
    out.push(el('span', { class: 'tag warn', title: plural(row.over_count, row.kind === 'builtin' ? 'shape' : 'object') + ' drawn farther than ' + distText(scan.warn_at) }, 'over ' + distText(scan.warn_at)));
  }
  return out;
}

const isBulk = (r) => r.over_count > 0 && r.can && !r.hint;

function warningCard(scan) {
  const over = scan.objects.filter((r) => r.over_count > 0);
  if (!over.length) return scan.objects.length ? el('p', { class: 'muted' }, 'Nothing but trees is drawn farther than ' + distText(scan.warn_at) + '.') : null;
  const bulk = scan.objects.filter(isBulk);
  const listed = tab.ui.warnAll ? over : over.slice(0, 8);
  const cap = el('input', { type: 'number', min: CLIP_MIN, max: scan.warn_at, step: 10, class: 'clip-input', 'aria-label': 'New distance for everything drawn too far' });
  cap.value = tab.ui.capTo;
  const capOk = () => cap.value.trim() !== '' && validDistance(cap.value) && Number(cap.value) <= scan.warn_at;
  const hinted = over.filter((r) => r.can && r.hint).length;
  const fixed = over.filter((r) => !r.can).length;
  const bring = el('button', {
    class: 'btn primary', disabled: !bulk.length || !capOk(),
    title: 'Every shape of these objects drawn farther gets this distance. Shapes already drawn this close or closer keep theirs.',
    onclick: async () => {
      const to = Number(cap.value);
      const left = [hinted ? plural(hinted, 'background or water object') : '', fixed ? plural(fixed, 'placeable') + ' in the game\'s or another mod\'s files' : ''].filter(Boolean).join(' and ');
      const ok = await ask(plural(bulk.length, 'object') + ' get a clip distance of ' + fmtCount(to) + ' m on every shape drawn farther. Shapes already drawn this close or closer keep their own value.' +
        (left ? '\n\nLeft as they are: ' + left + '.' : '') + '\n\nThe files are backed up first and the Backups tab can undo it.',
      'Bring the objects closer', { okLabel: 'Set clip distances' });
      if (ok) await applyObjectChanges(bulk.map((r) => ({ object: r.id, to })));
    },
  }, 'Bring them all to');
  cap.addEventListener('input', () => { tab.ui.capTo = cap.value; bring.disabled = !bulk.length || !capOk(); });
  const leftLine = [hinted ? plural(hinted, 'background or water object') + ' ' + (hinted === 1 ? 'is' : 'are') + ' left out.' : '',
    fixed ? plural(fixed, 'placeable') + ' in the game\'s files cannot be changed.' : ''].filter(Boolean).join(' ') || 'or set each on its own below.';
  return el('div', { class: 'card warn-card' },
    el('h2', {}, plural(over.length, 'object') + ' ' + (over.length === 1 ? 'is' : 'are') + ' drawn farther than ' + distText(scan.warn_at)),
    el('p', {}, 'Beyond its clip distance a node is not drawn at all. These placeables and objects have shapes drawn farther than ', el('b', {}, distText(scan.warn_at)),
      ', or with no limit at all, so the game keeps drawing them far beyond where anyone sees the difference. Bringing them to 1,000 m or less is an easy way to make the map run faster.'),
    el('div', { class: 'suggest' }, el('div', {}, 'Suggested values'), el('ul', {},
      el('li', {}, el('b', {}, 'Big buildings, silos, productions: '), '800–1,000 m.'),
      el('li', {}, el('b', {}, 'Houses, sheds, fences, signs: '), '300–600 m.'),
      el('li', {}, el('b', {}, 'Small props (crates, barrels, stoppers, cones): '), '100–250 m.'),
      el('li', {}, el('b', {}, 'Background terrain, the map\'s border and big water planes: '), 'leave them, they are meant to be seen from far away. A big mesh (a whole road, a river) is measured from its middle, so give it more room.'))),
    tableBox(el('table', { class: 'tbl' }, el('tr', {}, el('th', {}, 'Object'), el('th', {}, 'Over'), el('th', {}, 'Drawn farther than ' + distText(scan.warn_at))),
      listed.map((r) => el('tr', {},
        el('td', {}, el('button', { class: 'link', title: 'Show it in the table below', onclick: () => tab.showRow(r) }, r.name), ' ', tags(r, scan).slice(0, 3)),
        el('td', {}, r.kind === 'builtin' ? plural(r.over_count, 'shape') : fmtCount(r.over_count) + ' of ' + fmtCount(r.count)),
        el('td', {}, r.far.slice(0, 4).map((f) => el('span', { class: 'tag warn', title: plural(f.count, r.kind === 'builtin' ? 'shape' : 'time') }, f.node + ': ' + distText(f.clip))),
          r.far.length > 4 ? ' +' + (r.far.length - 4) + ' more' : null))))),
    over.length > listed.length ? el('button', { class: 'link', onclick: () => { tab.ui.warnAll = true; tab.render(); } }, 'Show ' + plural(over.length - listed.length, 'more object')) : null,
    el('div', { class: 'tool-row' }, bring, el('label', {}, cap, ' m'),
      el('button', { class: 'btn', onclick: () => tab.showFiltered('over', bulk.map((r) => r.id)) }, 'Select them in the table'),
      ' ', leftLine));
}

function objectInput(row) {
  if (!row.can) return el('span', { class: 'muted small', title: row.note || null }, row.source === 'mod' ? 'other mod' : 'game file');
  return el('span', { class: 'nowrap' }, distanceInput({ placeholder: 'unchanged', 'aria-label': 'New clip distance for ' + row.name }, tab.ui.edits.get(row.id),
    (text) => { if (text) tab.ui.edits.set(row.id, text); else tab.ui.edits.delete(row.id); tab.renderApplyBar(); }), ' m');
}

function objectDetail(row, scan) {
  const countText = (n) => (row.kind === 'builtin' ? plural(n, 'shape') : fmtCount(n) + ' placed');
  const lines = [];
  if (row.file) lines.push(el('div', {}, el('b', {}, row.kind === 'placeable' ? 'Placeable XML ' : row.kind === 'reference' ? 'i3d file ' : 'Group '), breakablePath(row.file)));
  lines.push(el('div', {}, el('b', {}, row.kind === 'placeable' ? 'Listed in ' : 'In '), row.placed_in.map(([f, n], i) => [i ? ', ' : '', breakablePath(f), ' (' + countText(n) + ')'])));
  if (row.kind !== 'builtin') lines.push(el('div', {}, el('b', {}, 'Shapes drawn '), fmtCount(row.shapes), row.kind === 'placeable' ? ' in its i3d files' : ' in the file'));
  if (row.kind === 'reference') lines.push(el('div', {}, el('b', {}, 'Placed node '), pairsText(row.placed, 6, 'not set')));
  lines.push(el('div', {}, el('b', {}, 'Drawn up to '), pairsText(row.drawn, 6)));
  if (row.i3ds.length) {
    lines.push(tableBox(el('table', { class: 'tbl small' }, el('tr', {}, ['i3d file', 'From', 'Shapes', 'Drawn up to'].map((h) => el('th', {}, h))),
      row.i3ds.map((f) => el('tr', {}, el('td', {}, breakablePath(f.file)), el('td', {}, (OBJ_SOURCE[f.source] || [0, f.source])[1]), el('td', {}, fmtCount(f.shapes)),
        el('td', { class: f.shapes && isFar(f.drawn, scan.warn_at) ? 'warn-text' : '' }, f.shapes ? distText(f.drawn) : '–'))))));
  }
  if (row.far.length) {
    lines.push(tableBox(el('table', { class: 'tbl small' }, el('tr', {}, el('th', {}, 'Drawn farther than ' + distText(scan.warn_at)), el('th', {}, row.kind === 'builtin' ? 'Shapes' : 'Times'), el('th', {}, 'Drawn up to')),
      row.far.map((f) => el('tr', {}, el('td', {}, breakablePath(f.node)), el('td', {}, fmtCount(f.count)), el('td', { class: 'warn-text' }, distText(f.clip)))))));
  }
  if (row.hint) lines.push(el('div', { class: 'warn-text' }, OBJ_HINT[row.hint]));
  if (row.note) lines.push(el('div', {}, row.note));
  lines.push(el('div', { class: 'muted' }, row.kind === 'placeable'
    ? 'Every shape of its i3d files drawn farther than the new value gets it, once for every copy placed. Shapes already drawn closer keep their own value, and triggers and collisions are not touched.'
    : row.kind === 'reference' ? 'The value goes on each placed reference node drawn farther: it holds everything in the file, the game\'s files too.'
      : 'Every shape of the group drawn farther than the new value gets it. Shapes already drawn closer keep their own value.'));
  return el('tr', { class: 'detail-row' }, el('td', { colspan: 6 }, lines));
}

// The cells of an object after its checkbox.
function objectCells(row, scan) {
  const far = row.drawn.length && isFar(farthest(row.drawn), scan.warn_at);
  return [
    el('td', {}, tab.nameButton(row, 'Show what it holds'), el('div', {}, tags(row, scan)),
      row.file && row.file !== row.name ? el('div', { class: 'muted small' }, breakablePath(row.file)) : null),
    el('td', {}, fmtCount(row.count), el('div', { class: 'muted small' }, row.kind === 'builtin' ? (row.count === 1 ? 'shape' : 'shapes') : 'placed')),
    el('td', { class: far ? 'warn-text' : '', title: 'How far it is really drawn: its farthest shape, with every node above it' }, pairsText(row.drawn, 2)),
    el('td', { class: row.over_count ? 'warn-text' : '' }, row.over_count ? fmtCount(row.over_count) : '–'),
    el('td', {}, objectInput(row))];
}

function fillPanel(shown) {
  const chosen = shown.filter((r) => tab.ui.sel.has(r.id));
  const input = bulkInput('Distance for the selected objects', tab.ui.bulk, (text) => { tab.ui.bulk = text; });
  const fillIn = () => {
    if (!tab.ui.bulk) return toast('Type a distance first.');
    if (!validDistance(tab.ui.bulk)) return toast(BAD_DISTANCE, true);
    const can = chosen.filter((r) => r.can);
    for (const r of can) tab.ui.edits.set(r.id, tab.ui.bulk);
    const refused = chosen.length - can.length;
    tab.render();
    toast('Filled in ' + plural(can.length, 'value') + '.' + (refused ? ' ' + plural(refused, 'placeable') + ' in the game\'s or another mod\'s files cannot be changed.' : ''));
  };
  return el('div', { class: 'fill-panel' },
    el('span', {}, chosen.length ? 'For the ' + plural(chosen.length, 'selected object') + ':' : 'Select objects in the table to fill a distance in for all of them:'),
    el('label', { class: 'nowrap' }, 'Bring to ', input, ' m'),
    el('button', { class: 'btn', disabled: !chosen.length, title: 'Fill this distance in for every selected object. Nothing changes before Apply.', onclick: fillIn }, 'Fill in'),
    el('button', { class: 'btn', disabled: !chosen.length, onclick: () => tab.clearChosen(chosen) }, 'Clear these'));
}

function pendingChanges(scan) {
  const ids = new Set(scan.objects.map((r) => r.id));
  const out = [];
  for (const [id, text] of tab.ui.edits) {
    if (ids.has(id) && text && validDistance(text)) out.push({ object: id, to: Number(text) });
  }
  return out;
}

// The apply bar's view of what is typed.
function applyBarState(scan) {
  const changes = pendingChanges(scan);
  const bad = [...tab.ui.edits.values()].some((t) => !validDistance(t));
  return { bad, any: changes.length > 0, summary: plural(changes.length, 'object') + ' to bring closer.', typed: tab.ui.edits.size > 0, apply: () => applyObjectChanges(changes) };
}

async function applyObjectChanges(changes) {
  if (!changes.length) return;
  await tab.apply({
    busyText: 'Bringing ' + plural(changes.length, 'object') + ' closer…',
    args: { changes },
    changes,
    forget: () => { for (const c of changes) tab.ui.edits.delete(c.object); },
  });
}

function tiles(scan) {
  const sum = (test) => scan.objects.filter(test).reduce((a, r) => a + r.count, 0);
  return el('div', { class: 'ov-tiles' },
    tile(fmtCount(sum((r) => r.kind === 'placeable')), 'Placeables'), tile(fmtCount(sum((r) => r.category === 'production')), 'Productions'),
    tile(fmtCount(sum((r) => r.kind === 'reference')), 'Placed in the i3d'), tile(fmtCount(sum((r) => r.kind === 'builtin')), 'Shapes built in'),
    tile(fmtCount(scan.over), 'Over ' + distText(scan.warn_at)),
    tile(scan.objects.length ? distText(farthest(scan.objects.flatMap((r) => r.drawn))) : '–', 'Farthest drawn'));
}

function unreadLine(scan) {
  if (!scan.unread.length) return null;
  return el('p', { class: 'warn-text', title: scan.unread.join('\n') }, plural(scan.unread.length, 'file') + ' could not be read (is the game folder set in Settings?), so how far ' + (scan.unread.length === 1 ? 'it is' : 'they are') + ' drawn is not known.');
}

// ---- the table and the tab ----

const tab = clipDistanceTab({
  key: 'objects',
  title: 'Objects',
  scanCommand: 'object_clip_scan',
  applyCommand: 'object_clip_apply',
  rowsOf: (scan) => scan.objects,
  ids: { find: 'objectFind', table: 'objectTable', applyBar: 'objectApplyBar' },
  rowAttr: 'data-object',
  texts: {
    looking: 'Looking through the map for placeables and objects…',
    failed: 'The objects could not be read: ',
    findPlaceholder: 'Find an object…',
    findLabel: 'Find an object by name, file or kind',
    filtersLabel: 'Which objects to show',
    selectAll: 'Select every object shown',
    none: 'Nothing but trees was found to draw.',
    noMatch: 'No object matches.',
    intro: () => ['Everything of the map but trees (they have their own tab): ', el('b', {}, 'placeables'), ' and productions of the default placeables XML, objects ',
      el('b', {}, 'placed in the i3d'), ' (props and buildings referenced from other files) and shapes ', el('b', {}, 'built into the i3d'),
      ', listed by their group. A value only ever brings an object closer: every shape of it drawn farther gets the value, shapes already closer keep their own. Only shapes that are drawn count; triggers, collisions and splines are left alone. Click a name for what it holds.'],
    headers: (scan) => [el('th', {}, 'Object'), el('th', {}, 'Count'), el('th', {}, 'Drawn up to'),
      el('th', { title: 'How many are drawn farther than ' + distText(scan.warn_at) + ': placed objects, or shapes for what is built in' }, 'Over ' + distText(scan.warn_at)), el('th', {}, 'Bring to')],
    count: (n) => plural(n, 'object'),
    footer: (scan) => plural(scan.objects.length, 'object') + '. Every file is backed up before it is changed, and the Backups tab can undo it.',
    hint: 'Type a distance in the table, or select objects and fill one in for all of them.',
    nothing: () => 'nothing of them was drawn farther.',
    skippedOne: (name) => name + ' is in the game\'s or another mod\'s files and was left as it is.',
    skippedMany: (n) => plural(n, 'placeable') + ' are in the game\'s or another mod\'s files and were left as they are.',
  },
  filters: FILTERS,
  matches: (r, q) => [r.name, r.file || '', r.category].some((t) => t.toLowerCase().includes(q)),
  fresh: () => ({ bulk: '', capTo: '1000' }),
  cells: objectCells,
  detail: objectDetail,
  fillPanel,
  above: (scan) => [warningCard(scan), tiles(scan), unreadLine(scan)],
  below: () => null,
  pending: applyBarState,
  clear: () => { tab.ui.edits.clear(); },
});

registerTab({
  key: 'objects', label: 'Objects', order: 110,
  title: 'Placeables, productions, objects placed in the i3d and shapes built into it, and how far they are drawn',
  render: () => tab.load(false),
});
