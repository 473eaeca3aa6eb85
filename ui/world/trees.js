// The Trees tab: every kind of tree of the map, how far it is drawn (the whole tree, its LODs and
// its physical tree), the groups above the trees, and the new clip distances the user types. Also
// the trees card of the Overview. Nothing changes before Apply; every change is backed up.

import { $, el, fmtCount, plural, toast, tableBox, breakablePath } from '../core/dom.js';
import { ask } from '../core/dialogs.js';
import { registerTab, contribute } from '../core/registry.js';
import { mapId, showTab } from '../core/frame.js';
import {
  BAD_DISTANCE, CLIP_MIN, CLIP_MAX, distText, pairsText, farthest, isFar, validDistance, distanceInput, bulkInput, tile, clipDistanceTab,
} from '../core/clipdistances.js';

const capital = (text) => text.charAt(0).toUpperCase() + text.slice(1);

// ---- parts, sources and filters ----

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
const editsOf = (id) => tab.ui.edits.get(id) || {};

function setEdit(id, part, text) {
  const e = Object.assign({}, editsOf(id));
  if (text) e[part] = text;
  else delete e[part];
  if (Object.keys(e).length) tab.ui.edits.set(id, e);
  else tab.ui.edits.delete(id);
}

// The smallest group value above a kind, with the values typed for its groups.
function aboveOf(row, scan) {
  if (!row.groups || !row.groups.length) return row.above;
  let best = null;
  for (const gid of row.groups) {
    const g = scan.groups.find((x) => x.id === gid);
    const typed = tab.ui.groupEdits.get(gid);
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
        onclick: () => { tab.ui.groupFocus = new Set(row.groups); tab.render(); const c = $('treeGroups'); if (c) c.scrollIntoView({ block: 'start' }); },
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
    editsOf(row.id)[part], (text) => { setEdit(row.id, part, text); renew(); tab.renderApplyBar(); });
  return el('div', {}, el('span', { class: 'nowrap' }, input, ' m'), note);
}

// ---- the Overview card ----

const treeCardBox = (...children) => el('div', { class: 'card ov-card', 'data-group': 'Trees' }, el('h2', {}, 'Trees'), ...children);

function treeCard(detail) {
  if (detail && detail.i3d_problem) return null;
  const id = mapId();
  const held = tab.held();
  if (!held || held.id !== id) {
    // Only this card is drawn again once the trees are read: the other cards keep what they show.
    const waiting = treeCardBox(el('p', { class: 'muted' }, 'Looking through the map for trees…'));
    tab.fetch().then(() => {
      if (mapId() === id && tab.held() && waiting.isConnected) waiting.replaceWith(treeCard() || '');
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

function warningCard(scan) {
  const over = scan.trees.filter((r) => r.over_count > 0);
  if (!over.length) return scan.total ? el('p', { class: 'muted' }, 'No tree is drawn farther than ' + distText(scan.warn_at) + '.') : null;
  const listed = tab.ui.warnAll ? over : over.slice(0, 8);
  const capInput = el('input', { type: 'number', min: CLIP_MIN, max: scan.warn_at, step: 10, class: 'clip-input', 'aria-label': 'New distance for the trees drawn too far' });
  capInput.value = tab.ui.capTo;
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
  capInput.addEventListener('input', () => { tab.ui.capTo = capInput.value; bring.disabled = !capOk(); });
  return el('div', { class: 'card warn-card' },
    el('h2', {}, plural(scan.over, 'tree') + ' ' + (scan.over === 1 ? 'is' : 'are') + ' drawn farther than ' + distText(scan.warn_at)),
    el('p', {}, 'Beyond its clip distance a tree is not drawn at all. These trees have a node that is drawn farther than ', el('b', {}, distText(scan.warn_at)),
      ', and a map has thousands of them, so the game keeps drawing trees far beyond where anyone sees the difference. Bringing the clip distance down is one of the easiest ways to make the map run faster.'),
    el('div', { class: 'suggest' }, el('div', {}, 'Suggested values'),
      el('div', {}, el('b', {}, 'Whole tree and LODs:'), ' 600–1,000 m for full-grown trees, 150–250 m for young trees and bushes.'),
      el('div', {}, el('b', {}, 'Physical tree (LOD0):'), ' a little past where the tree switches to LOD1, its LOD distance (for most trees 50–110 m). Closer than that, the tree vanishes before LOD1 shows.')),
    tableBox(el('table', { class: 'tbl' }, el('tr', {}, el('th', {}, 'Tree'), el('th', {}, 'Trees'), el('th', {}, 'Drawn farther than ' + distText(scan.warn_at))),
      listed.map((r) => el('tr', {},
        el('td', {}, el('button', { class: 'link', title: 'Show it in the table below', onclick: () => tab.showRow(r) }, r.name), ' ', sourceTag(r)),
        el('td', {}, fmtCount(r.over_count)),
        // A space between the tags: read or copied, one node's distance does not run into the next.
        el('td', {}, r.over.flatMap((o, i) => [i ? ' ' : null,
          el('span', { class: 'tag warn', title: plural(o.count, 'tree') }, o.node + ': ' + distText(o.clip))])))))),
    over.length > listed.length ? el('button', { class: 'link', onclick: () => { tab.ui.warnAll = true; tab.render(); } }, 'Show ' + plural(over.length - listed.length, 'more kind', 'more kinds')) : null,
    el('div', { class: 'tool-row' }, bring, capInput, ' m ',
      el('button', { class: 'btn', onclick: () => tab.showFiltered('over', over.map((r) => r.id)) }, 'Select them in the table'),
      ' or set the LODs and physical tree of each on its own below.'));
}

function unsetCard(scan) {
  if (!scan.unset) return null;
  const kinds = scan.trees.filter((r) => r.unset > 0);
  const input = el('input', { type: 'number', min: CLIP_MIN, max: CLIP_MAX, step: 10, class: 'clip-input', 'aria-label': 'Clip distance for the trees without their own' });
  input.value = tab.ui.unsetTo;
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
  input.addEventListener('input', () => { tab.ui.unsetTo = input.value; give.disabled = !okValue(); });
  return el('div', { class: 'card warn-card' },
    el('h2', {}, plural(scan.unset, 'placed tree') + ' ' + (scan.unset === 1 ? 'has' : 'have') + ' no clip distance of ' + (scan.unset === 1 ? 'its' : 'their') + ' own'),
    el('p', {}, 'These reference nodes have no ', el('code', {}, 'clipDistance'), ' of their own, so they are drawn as far as their tree file says (up to 1,800 m for some base game trees) or a group above them lets them. Give each its own so every tree is held to a distance you chose.'),
    el('p', {}, kinds.slice(0, 6).map((r) => r.name + ' (' + fmtCount(r.unset) + ')').join(', ') + (kinds.length > 6 ? ' and ' + plural(kinds.length - 6, 'more kind', 'more kinds') : '') + '.'),
    el('div', { class: 'tool-row' }, give, input, ' m ',
      el('button', { class: 'btn', onclick: () => tab.showFiltered('unset') }, 'Show them in the table'),
      ' Suggested: 600–1,000 m.'));
}

function tiles(scan) {
  const sum = (test) => scan.trees.filter(test).reduce((a, r) => a + r.count, 0);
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

// The cells of a kind of tree after its checkbox.
function treeCells(row, scan) {
  const unsetTag = row.unset ? el('span', { class: 'tag warn', title: plural(row.unset, 'placed tree') + ' without a clip distance on ' + (row.unset === 1 ? 'its' : 'their') + ' own reference node' },
    row.unset === row.count ? 'no own value' : fmtCount(row.unset) + ' without own value') : null;
  return [
    el('td', {}, tab.nameButton(row, 'Show every node of this tree'),
      el('div', {}, sourceTag(row),
        row.over_count ? el('span', { class: 'tag warn', title: plural(row.over_count, 'tree') + ' with a node drawn farther than ' + distText(scan.warn_at) }, 'over ' + distText(scan.warn_at)) : null, unsetTag),
      row.file ? el('div', { class: 'muted small' }, breakablePath(row.file)) : null),
    el('td', {}, fmtCount(row.count)),
    el('td', {}, distSpan(row.drawn, scan.warn_at, 2, 'no limit', 'How far the trees are really drawn: their farthest LOD, with the whole tree and every group above it'),
      row.switch ? el('div', { class: 'muted small', title: 'Where the tree switches from LOD0 to LOD1' }, 'LOD1 from ' + distText(row.switch)) : null),
    PARTS.map(([part]) => el('td', {}, currentValue(row, part, scan), partInput(row, part, scan)))];
}

function fillPanel(shown) {
  const chosen = shown.filter((r) => tab.ui.sel.has(r.id));
  const trees = chosen.reduce((a, r) => a + r.count, 0);
  const fields = PARTS.map(([part, label]) => {
    const input = bulkInput(label + ' for the selected trees', tab.ui.bulk[part], (text) => { tab.ui.bulk[part] = text; });
    return el('label', { class: 'nowrap' }, label + ' ', input, ' m');
  });
  const fillIn = () => {
    const given = PARTS.filter(([p]) => tab.ui.bulk[p] !== '');
    if (!given.length) return toast('Type a distance for the whole tree, the LODs or the physical tree first.');
    if (given.some(([p]) => !validDistance(tab.ui.bulk[p]))) return toast(BAD_DISTANCE, true);
    let filled = 0;
    let refused = 0;
    for (const r of chosen) {
      for (const [p] of given) {
        if (partAllowed(r, p)) { setEdit(r.id, p, tab.ui.bulk[p]); filled += 1; } else refused += 1;
      }
    }
    tab.render();
    toast('Filled in ' + plural(filled, 'value') + '.' + (refused ? ' ' + plural(refused, 'value') + ' could not be: the LODs and physical tree of game files and single shapes cannot be set apart.' : ''));
  };
  const halve = () => {
    for (const r of chosen) {
      const d = farthest(r.drawn);
      if (d !== null && d <= 40) continue;
      setEdit(r.id, 'tree', String(Math.max(CLIP_MIN, 10 * Math.round((d === null ? 1000 : d) / 20))));
    }
    tab.render();
  };
  const none = !chosen.length;
  return el('div', { class: 'fill-panel' },
    el('span', {}, none ? 'Select trees in the table to fill a distance in for all of them:' : 'For the ' + plural(chosen.length, 'selected kind') + ' (' + plural(trees, 'tree') + '):'),
    fields,
    el('button', { class: 'btn', disabled: none, title: 'Fill these distances in for every selected tree. Nothing changes before Apply.', onclick: fillIn }, 'Fill in'),
    el('button', { class: 'btn', disabled: none, title: 'Fill in half of how far each selected tree is drawn now, for the whole tree', onclick: halve }, 'Halve'),
    el('button', { class: 'btn', disabled: none, onclick: () => tab.clearChosen(chosen) }, 'Clear these'));
}

function groupsCard(scan) {
  if (!scan.groups.length) return null;
  const holding = scan.groups.reduce((a, g) => a + g.count, 0);
  return el('div', { class: 'card', id: 'treeGroups' },
    el('h2', {}, 'Groups above the trees'),
    el('p', { class: 'muted' }, 'These nodes in the i3d hold trees and have a clip distance of their own. Nothing below a group is drawn farther than its value, whatever the trees have set, so a group closer than its trees cuts them all off there. Raise it, or take it off with No limit, to let the trees\' own values count. A group may hold more than trees: everything in it goes with it.'),
    tab.ui.groupFocus.size ? el('p', {}, 'The groups above the tree you clicked are highlighted. ', el('button', { class: 'link', onclick: () => { tab.ui.groupFocus.clear(); tab.render(); } }, 'Clear highlight')) : null,
    tableBox(el('table', { class: 'tbl' }, el('tr', {}, ['Group', 'Trees', 'Kinds below it', 'Clip distance', 'New value'].map((h) => el('th', {}, h))),
      scan.groups.map((g) => {
        const typed = tab.ui.groupEdits.get(g.id);
        const noLimit = typed === 'none';
        const input = distanceInput({ placeholder: noLimit ? 'no limit' : 'unchanged', 'aria-label': 'New clip distance for the group ' + g.name },
          noLimit ? '' : typed, (text) => { if (text) tab.ui.groupEdits.set(g.id, text); else tab.ui.groupEdits.delete(g.id); toggle.checked = false; input.placeholder = 'unchanged'; renderNotes(); tab.renderApplyBar(); });
        const toggle = el('input', { type: 'checkbox', checked: noLimit, onchange: (e) => { if (e.target.checked) { tab.ui.groupEdits.set(g.id, 'none'); input.value = ''; input.placeholder = 'no limit'; } else { tab.ui.groupEdits.delete(g.id); input.placeholder = 'unchanged'; } input.classList.remove('bad'); renderNotes(); tab.renderApplyBar(); } });
        const kinds = g.kinds.slice(0, 4).map(([n, c]) => n + ' ×' + fmtCount(c)).join(', ') + (g.kinds.length > 4 ? ', +' + (g.kinds.length - 4) + ' more' : '');
        return el('tr', { class: tab.ui.groupFocus.has(g.id) ? 'selected' : '', 'data-group': g.id },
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
  const scan = tab.scan();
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
    const e = tab.ui.edits.get(row.id);
    if (!e) continue;
    for (const [part] of PARTS) {
      const t = (e[part] || '').trim();
      if (t && validDistance(t)) { changes.push({ tree: row.id, part, to: Number(t), closer: false }); kinds.add(row.id); }
    }
  }
  const groups = [];
  for (const g of scan.groups) {
    const t = tab.ui.groupEdits.get(g.id);
    if (t === 'none') groups.push({ group: g.id, to: null });
    else if (t && validDistance(t)) groups.push({ group: g.id, to: Number(t) });
  }
  const bad = [...tab.ui.edits.values()].some((e) => Object.values(e).some((t) => !validDistance(t))) ||
    [...tab.ui.groupEdits.values()].some((t) => t !== 'none' && !validDistance(t));
  return { changes, kinds: kinds.size, groups, bad };
}

function whatText(kinds, groups) {
  return [kinds ? plural(kinds, 'kind') + ' of tree' : '', groups ? plural(groups, 'group') : ''].filter(Boolean).join(' and ');
}

// The apply bar's view of what is typed.
function applyBarState(scan) {
  const p = pending(scan);
  const any = !!(p.changes.length || p.groups.length);
  const summary = capital([p.changes.length ? plural(p.changes.length, 'new value') + ' for ' + plural(p.kinds, 'kind') + ' of tree' : '',
    p.groups.length ? plural(p.groups.length, 'group') + ' above the trees' : ''].filter(Boolean).join(' and ')) + '.';
  return { bad: p.bad, any, summary, typed: !!(tab.ui.edits.size || tab.ui.groupEdits.size), apply: () => applyTrees(p.changes, null, p.groups) };
}

async function applyTrees(changes, word, groups) {
  if (!changes.length && !groups.length) return;
  const kinds = new Set(changes.map((c) => c.tree)).size;
  await tab.apply({
    busyText: 'Setting the clip distances of ' + whatText(kinds, groups.length) + '…',
    args: { changes, groups },
    word,
    changes,
    forget: () => {
      for (const c of changes) {
        const e = tab.ui.edits.get(c.tree);
        if (e && e[c.part] !== undefined && Number(e[c.part]) === c.to) setEdit(c.tree, c.part, '');
      }
      for (const g of groups) tab.ui.groupEdits.delete(g.group);
    },
  });
}

// ---- the table and the tab ----

function unreadLine(scan) {
  if (!scan.unread.length) return null;
  return el('p', { class: 'warn-text', title: scan.unread.join('\n') }, plural(scan.unread.length, 'tree file') + ' could not be read (is the game folder set in Settings?), so the distances inside ' + (scan.unread.length === 1 ? 'it' : 'them') + ' are not known.');
}

const tab = clipDistanceTab({
  key: 'trees',
  title: 'Trees',
  scanCommand: 'tree_clip_scan',
  applyCommand: 'tree_clip_apply',
  rowsOf: (scan) => scan.trees,
  ids: { find: 'treeFind', table: 'treeTable', applyBar: 'treeApplyBar' },
  rowAttr: 'data-tree',
  texts: {
    looking: 'Looking through the map for trees…',
    failed: 'The trees could not be read: ',
    findPlaceholder: 'Find a tree…',
    findLabel: 'Find a tree by name or file',
    filtersLabel: 'Which trees to show',
    selectAll: 'Select every tree shown',
    none: 'No trees were found in this map.',
    noMatch: 'No tree matches.',
    intro: () => ['Each kind of tree has three clip distances you can set: the ', el('b', {}, 'whole tree'), ' (the placed node, nothing of the tree is drawn farther), its ',
      el('b', {}, 'LODs'), ' (the meshes it is drawn with farther away), and the ', el('b', {}, 'physical tree'),
      ' (LOD0, the shape that can be cut and driven into, shown up close). A node gets the smallest value along the way, so a LOD is never drawn farther than the whole tree. Trees from the game\'s own files can only be set as a whole. Click a tree\'s name for every node it has.'],
    headers: () => ['Tree', 'Placed', 'Drawn up to', 'Whole tree', 'LODs', 'Physical tree'].map((h) => el('th', {}, h)),
    count: (n) => plural(n, 'kind'),
    footer: (scan) => plural(scan.total, 'tree') + ' in ' + (scan.files.length === 1 ? scan.files[0] : plural(scan.files.length, 'i3d file')) +
      '. Every file is backed up before it is changed, and the Backups tab can undo it.',
    hint: 'Type a new distance in the table, or select trees and fill one in for all of them.',
    nothing: (changes) => (changes.length ? 'those trees' : 'those groups') + ' already had that distance.',
    skippedOne: (name) => name + ' is from the game\'s own files: only the whole tree can be set for it.',
    skippedMany: (n) => plural(n, 'kind') + ' are from the game\'s own files: only the whole tree can be set for them.',
  },
  filters: FILTERS,
  matches: (r, q) => r.name.toLowerCase().includes(q) || (r.file || '').toLowerCase().includes(q),
  fresh: () => ({ groupEdits: new Map(), groupFocus: new Set(), bulk: { tree: '', lods: '', physical: '' }, capTo: '600', unsetTo: '600' }),
  cells: treeCells,
  detail: detailRow,
  fillPanel,
  above: (scan) => [warningCard(scan), unsetCard(scan), tiles(scan), unreadLine(scan)],
  below: groupsCard,
  pending: applyBarState,
  clear: () => { tab.ui.edits.clear(); tab.ui.groupEdits.clear(); },
});

registerTab({
  key: 'trees', label: 'Trees', order: 100,
  title: 'Every kind of tree of the map, how many are placed and how far their LODs and physical tree are drawn',
  render: () => tab.load(false),
});
contribute('overview-card', 40, treeCard);
