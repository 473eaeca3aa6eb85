// Adding content from the library to the open map. Each content tab shows a card of its scope
// that compares the map with every other pack of the library holding items of that scope (a dry
// run of content_sync per pack), lets the user tick the new items and adds them as one change;
// both tabs show the report of the last sync at their top until it is closed or the map changes.

import { el, errText, fmtBytes, fmtCount, plural, busy, tableBox } from '../core/dom.js';
import { ask } from '../core/dialogs.js';
import { invoke } from '../core/shell.js';
import { registerDrop, provide } from '../core/registry.js';
import { mapId, mapDetail, afterChange, autoRefreshCaches, refreshCaches } from '../core/frame.js';
import { KINDS, catOf, renderContent, placesApart } from './content.js';

const SCOPES = {
  crops: ['crop', 'foliage'],
  other: ['fill', 'product', 'pallet', 'bale', 'tree', 'vehicle', 'production', 'placeable'],
};

const HEADINGS = { crops: 'Add crops from other maps', other: 'Add content from other maps' };
const NOTHING_SAVED = {
  crops: 'Your library holds no crops from other maps yet. Save the custom crops of another map to add them here.',
  other: 'Your library holds no fill types, products, bales or store items from other maps yet. Save the content of another map to add it here.',
};
const NOTHING_TO_ADD = 'nothing to add - it already has everything that was selected';

// ---- what is held ----

// The dry runs of the open map: per scope and pack, { state: 'waiting' | 'done' | 'failed', plan, error }.
let plans = new Map();
// The ticked item keys per scope and pack; kept while the same map stays open.
let ticked = new Map();
// The last sync's answer and the map it changed: { id, result }.
let last = null;
// Bumped by every drop, so that a dry run that answers afterwards is not kept.
let generation = 0;
// The card each scope shows now, drawn again as its dry runs answer.
const shown = new Map();

registerDrop(({ reason }) => {
  if (reason === 'backup-deleted') return;
  plans = new Map();
  generation += 1;
  if (reason === 'other-map') ticked = new Map();
  // Reverting may take the sync back: its report no longer describes the map.
  if (reason === 'other-map' || reason === 'revert') last = null;
});

const slot = (scope, packId) => scope + '\n' + packId;

// One dry run at a time: each holds the work lock, so running them side by side gains nothing.
let queue = Promise.resolve();
function inTurn(task) {
  const run = queue.then(task, task);
  queue = run.catch(() => {});
  return run;
}

function planPack(scope, pack, keys) {
  const key = slot(scope, pack.id);
  if (plans.has(key)) return;
  const id = mapId();
  const round = generation;
  plans.set(key, { state: 'waiting' });
  inTurn(() => (round === generation ? invoke('content_sync', { id, packId: pack.id, keys, apply: false }) : null))
    .then((plan) => {
      if (round === generation && plan) plans.set(key, { state: 'done', plan });
    }, (e) => {
      if (round === generation) plans.set(key, { state: 'failed', error: errText(e) });
    })
    .finally(() => {
      if (round === generation) redraw(scope);
    });
}

// ---- the card of a scope ----

// The library's packs other than this map's own that hold items of the scope, with those items.
function packsOfScope(scan, scope) {
  return (scan.packs || [])
    .filter((p) => p.id !== scan.pack_id && !p.error)
    .map((pack) => ({ pack, items: (pack.items || []).filter((i) => SCOPES[scope].includes(catOf(i))) }))
    .filter(({ items }) => items.length > 0);
}

const kindWord = (kind) => (KINDS.find(([id]) => id === kind) || [kind, kind, kind])[2];

function entryStatus(entry) {
  if (entry.action === 'add') {
    return entry.dependency ? el('span', { class: 'muted', title: 'An item you tick needs it, so it comes along' }, 'comes with what needs it')
      : el('span', { class: 'tag good' }, 'new');
  }
  if (entry.action === 'blocked') return el('span', { class: 'tag warn' }, entry.reason);
  return el('span', { class: 'muted' }, entry.reason);
}

// The item as the library shows it: its title, with the name in the game files beside it in
// smaller type and the key in a tooltip.
function itemLabel(entry) {
  const shown = entry.title || entry.name;
  return el('span', { class: 'sy-item', title: entry.key },
    el('span', { class: 'sy-item-title' }, shown),
    shown !== entry.name ? [' ', el('span', { class: 'muted small mono sy-item-name' }, entry.name)] : null);
}

function entryRow(entry, byKey, onTick) {
  const pickable = entry.action === 'add' && !entry.dependency;
  const box = pickable ? el('input', {
    type: 'checkbox', 'aria-label': entry.title || entry.name, 'data-key': entry.key,
    onchange: (e) => onTick(entry.key, e.target.checked),
  }) : null;
  const listed = byKey.get(entry.key);
  return el('tr', { 'data-key': entry.key, 'data-action': entry.action, class: pickable ? null : 'dim' },
    el('td', { class: 'sy-tick' }, box),
    el('td', {}, itemLabel(entry)),
    el('td', {}, kindWord(listed ? catOf(listed) : entry.kind)),
    el('td', {}, entryStatus(entry),
      (entry.missing_fills || []).length ? [' ', el('span', { class: 'tag warn', title: 'Fill types it uses that neither the map nor the game has' },
        'needs ' + entry.missing_fills.join(', '))] : null));
}

function planCounts(plan) {
  const items = plan.items || [];
  const count = (action) => items.filter((i) => i.action === action && !i.dependency).length;
  const parts = [fmtCount(count('add')) + ' new'];
  if (count('skip')) parts.push(fmtCount(count('skip')) + ' in the map already');
  if (count('blocked')) parts.push(fmtCount(count('blocked')) + ' cannot be added');
  return parts.join(', ');
}

function packSection(scope, pack, items) {
  const key = slot(scope, pack.id);
  const run = plans.get(key) || { state: 'waiting' };
  const head = el('div', { class: 'sy-pack-head' },
    el('h3', {}, packName(pack), pack.version ? [' ', el('span', { class: 'muted' }, 'v' + pack.version)] : null),
    run.state === 'done' ? el('span', { class: 'muted small sy-counts' }, planCounts(run.plan)) : null);
  if (run.state === 'waiting') return el('div', { class: 'sy-pack', 'data-pack': pack.id }, head, el('p', { class: 'muted' }, 'Comparing with this map…'));
  if (run.state === 'failed') return el('div', { class: 'sy-pack', 'data-pack': pack.id }, head, el('p', { class: 'error-text' }, run.error));

  const plan = run.plan;
  if (!ticked.has(key)) ticked.set(key, new Set());
  const chosen = ticked.get(key);
  const addable = (plan.items || []).filter((i) => i.action === 'add' && !i.dependency).map((i) => i.key);
  for (const k of [...chosen]) if (!addable.includes(k)) chosen.delete(k);
  const byKey = new Map(items.map((i) => [i.key, i]));
  const add = el('button', { class: 'btn primary', onclick: () => addFromPack(pack, [...chosen], key) }, 'Add to this map');
  const count = el('span', { class: 'muted small sy-count' });
  const boxes = [];
  // Ticking changes the button and the count only, so the box clicked stays where it is.
  const update = () => {
    for (const box of boxes) box.checked = chosen.has(box.dataset.key);
    add.disabled = chosen.size === 0;
    count.textContent = chosen.size ? plural(chosen.size, 'item') + ' ticked' : '';
  };
  const onTick = (k, on) => {
    if (on) chosen.add(k);
    else chosen.delete(k);
    update();
  };
  const tickAll = () => {
    for (const k of addable) chosen.add(k);
    update();
  };
  const rows = (plan.items || []).map((entry) => entryRow(entry, byKey, onTick));
  for (const row of rows) {
    const box = row.querySelector('input');
    if (box) boxes.push(box);
  }
  update();
  return el('div', { class: 'sy-pack', 'data-pack': pack.id },
    head,
    plan.fill_types_warning ? el('p', { class: 'ct-note warn sy-fill-warning' }, plan.fill_types_warning) : null,
    tableBox(el('table', { class: 'table sy-plan' },
      el('thead', {}, el('tr', {}, el('th', {}, ''), el('th', {}, 'Name'), el('th', {}, 'Kind'), el('th', {}, 'In this map'))),
      el('tbody', {}, rows))),
    (plan.warnings || []).length ? el('ul', { class: 'sy-warnings' }, plan.warnings.map((w) => el('li', {}, w))) : null,
    el('div', { class: 'ct-buttons sy-actions' },
      el('button', { class: 'btn small', disabled: addable.length === 0, onclick: tickAll }, 'Tick all new'),
      add, count));
}

// The saved maps' names and the open map's, as the cards drawn last show them.
let names = { pack: new Map(), open: '' };
const packName = (pack) => names.pack.get(pack.id) || pack.title;

function drawCard(box, scope, scan) {
  const detail = mapDetail();
  names = placesApart(scan.packs || [], detail && detail.entry);
  const found = packsOfScope(scan, scope);
  for (const { pack, items } of found) planPack(scope, pack, items.map((i) => i.key));
  const body = found.length
    ? [el('p', { class: 'muted' }, 'What the other maps saved in your library have that this map does not. Tick what you want and add it: the files are copied into the map and its lists are updated, after a backup the Backups tab can undo.'),
      ...found.map(({ pack, items }) => packSection(scope, pack, items))]
    : [el('p', { class: 'muted' }, NOTHING_SAVED[scope])];
  box.replaceChildren(el('h2', {}, HEADINGS[scope]), ...body);
}

function redraw(scope) {
  const drawn = shown.get(scope);
  if (drawn && drawn.box.isConnected && drawn.id === mapId()) drawCard(drawn.box, scope, drawn.scan);
}

// The card that adds library content of the scope ("crops" or "other") to the map of `scan`.
export function libSyncCard(scope, scan) {
  const box = el('div', { class: 'card sy-card', 'data-scope': scope });
  shown.set(scope, { box, scan, id: mapId() });
  drawCard(box, scope, scan);
  return box;
}

// ---- adding ----

// What the sync adds, before the question: the items chosen, then what they pull in, each with
// the files it brings (a file two items share is counted with the first).
function pullList(plan) {
  const added = (plan.items || []).filter((i) => i.action === 'add');
  const row = (i) => el('li', { 'data-key': i.key }, itemLabel(i),
    el('span', { class: 'muted small' }, ' · ' + kindWord(i.kind)),
    el('span', { class: 'muted small sy-pull-size' }, ' · ' + plural(i.new_files, 'file') + ', ' + fmtBytes(i.new_bytes)));
  const group = (heading, items) => (items.length
    ? el('div', { class: 'sy-pull-group' }, el('h4', {}, heading), el('ul', {}, items.map(row))) : null);
  const chosen = added.filter((i) => !i.dependency);
  return el('div', { class: 'sy-pulls' },
    group(chosen.length === 1 ? 'The item you chose' : 'The items you chose', chosen),
    group('What it needs, which comes along', added.filter((i) => i.dependency)));
}

// "Add 1 item and the 22 it needs: 46 files, 14.9 MB?"
function questionText(plan) {
  const added = (plan.items || []).filter((i) => i.action === 'add');
  const chosen = added.filter((i) => !i.dependency).length;
  const along = added.length - chosen;
  return 'Add ' + plural(chosen, 'item') + (along ? ' and the ' + fmtCount(along) + (chosen === 1 ? ' it needs' : ' they need') : '') +
    ': ' + plural(plan.new_files, 'file') + ', ' + fmtBytes(plan.new_bytes) + '?';
}

// The question before a sync: the warning about the game's fill types first when there is one,
// with the fill types it adds; then what is added (the list, and the question naming its totals).
function confirmText(pack, plan) {
  const fills = plan.added_fill_types || [];
  const named = fills.length ? 'Fill types added to the map: ' + fills.join(', ') + '.' : null;
  const warned = plan.fill_types_warning || null;
  return [warned, warned ? named : null,
    'From ' + packName(pack) + ' to ' + (names.open || plan.map || 'this map') + ':',
    pullList(plan),
    questionText(plan),
    warned ? null : named,
    'Their files are copied into the map and its lists are updated. Everything is backed up first, so the Backups tab can undo it.'];
}

async function addFromPack(pack, keys, key) {
  const id = mapId();
  // The card's dry run covers every item of the pack; the question is about the ticked ones.
  const plan = await busy('Comparing with this map…', () => invoke('content_sync', { id, packId: pack.id, keys, apply: false }));
  if (!plan || mapId() !== id) return;
  const ok = await ask(confirmText(pack, plan), 'Add content from ' + pack.title, { okLabel: 'Add to this map' });
  if (!ok || mapId() !== id) return;
  const result = await busy('Adding content from ' + pack.title + '…',
    () => invoke('content_sync', { id, packId: pack.id, keys, apply: true }));
  if (!result) return;
  last = { id, result };
  ticked.delete(key);
  if (mapId() !== id) return;
  await afterChange(result.applied ? addedText(result) + ' The Backups tab can undo it.' : NOTHING_TO_ADD);
  if (result.applied && result.i3d_changed && mapId() === id) await autoRefreshCaches();
}

const addedText = (r) => 'Added ' + plural(r.added, 'item') + ' from ' + r.pack + ': ' + plural(r.new_files, 'file') +
  ' copied (' + fmtBytes(r.new_bytes) + ').';

// ---- the report of the last sync ----

function closeReport() {
  last = null;
  renderContent();
}

// The report of the last sync into the open map, or null when there is none.
export function syncResultCard() {
  if (!last || last.id !== mapId()) return null;
  const r = last.result;
  const changed = r.changed_files || [];
  const widened = r.applied && r.expand_foliage;
  return el('div', { class: 'card sy-result' + (r.applied ? '' : ' sy-nothing') },
    el('div', { class: 'card-head' },
      el('h2', {}, r.applied ? 'Content added from ' + r.pack : 'Nothing added from ' + r.pack),
      el('button', { class: 'btn small', onclick: closeReport }, 'Close')),
    el('p', { class: 'sy-summary' }, r.applied ? addedText(r) : NOTHING_TO_ADD),
    widened ? el('p', {}, 'The crop layer now has ' + plural(r.expand_foliage[1].type_bits, 'type-index channel') +
      ' (it had ' + fmtCount(r.expand_foliage[0].type_bits) + ') to make room for the new crops.') : null,
    r.applied && r.i3d_changed ? el('p', { class: 'ct-note warn' }, 'The map\'s i3d changed: refresh the map caches in GIANTS Editor before you work on it there. ',
      el('button', { class: 'btn small', onclick: () => refreshCaches(true) }, 'Refresh map caches')) : null,
    (r.notes || []).length ? el('ul', { class: 'sy-notes' }, r.notes.map((n) => el('li', {}, n))) : null,
    (r.warnings || []).length ? el('ul', { class: 'sy-warnings' }, r.warnings.map((w) => el('li', {}, w))) : null,
    r.applied && changed.length ? el('details', { class: 'ct-section' }, el('summary', {}, 'Changed files (' + fmtCount(changed.length) + ')'),
      el('ul', { class: 'mono small' }, changed.map((f) => el('li', {}, f)))) : null);
}

provide('contentSync', { card: libSyncCard, resultCard: syncResultCard });
