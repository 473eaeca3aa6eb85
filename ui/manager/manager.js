// The "Content library" window: every item saved from the user's maps as a picture grid with a
// search, filters by saved map and by type, sort orders, a section per item category and tick
// boxes; the page of one item (manageritem.js) with its edits; removing one item or the ticked
// ones; and adding an item to maps (managersync.js). Other pages open an item through the part
// 'manager' it offers.

import { $, el, errText, fmtCount, fmtBytes, plural, toast, busy, isShown } from '../core/dom.js';
import { ask, askDelete, menu } from '../core/dialogs.js';
import { invoke } from '../core/shell.js';
import { provide, provided, registerGuard } from '../core/registry.js';
import { showManager, closeManager } from '../core/frame.js';
import { KINDS, catOf, placesApart } from '../content/content.js';
import { pictureTile } from './managerpics.js';
import { openPage, startPage, closePage, dropChanges, hasChanges, changesToSave, drawItemPage, shownName } from './manageritem.js';
import { addToMaps } from './managersync.js';

// A saved map's name, with where it came from when another one shares its title; worked out once
// for each list of packs.
const namesOfPacks = new WeakMap();
function packName(pack) {
  const packs = state.packs || [];
  if (!namesOfPacks.has(packs)) namesOfPacks.set(packs, placesApart(packs).pack);
  return namesOfPacks.get(packs).get(pack.id) || pack.title;
}

const TILE_SIDE = 96;
const LIST_LINES = 12;
const FAILED_LINES = 5;

const SORTS = [
  ['name', 'Name'],
  ['pack', 'Saved map'],
  ['size', 'Largest first'],
  ['newest', 'Newest saved first'],
];

// ---- what the window holds ----

// packs: the library (packs_list's answer) or null before it is read; section: 'all' or a
// category; ticked: "packId\nkey" of ticked items; stale: the open map was changed from here.
const state = {
  box: null, packs: null, section: 'all', search: '', pack: '', type: '', sort: 'name',
  ticked: new Set(), stale: false,
};

const tickKey = (packId, key) => packId + '\n' + key;
const kindWord = (category) => (KINDS.find(([id]) => id === category) || [category, category, category])[2];

// Every item of the library, in the library's order, with its pack.
function allItems() {
  return (state.packs || []).flatMap((pack) => (pack.items || []).map((item) => ({ pack, item })));
}

function findItem(packId, key) {
  return allItems().find((r) => r.pack.id === packId && r.item.key === key) || null;
}

// The content tabs hold the library's packs of their last scan; after a change here they read again.
function libraryChanged() {
  const content = provided('content');
  if (content) content.drop();
}

async function readLibrary() {
  try {
    state.packs = await invoke('packs_list', {});
  } catch (e) {
    if (!state.packs) state.packs = [];
    toast(errText(e), true);
  }
}

// Takes a new library answer: ticks, the saved-map filter and the open page follow it.
function takeLibrary(packs) {
  state.packs = packs;
  const present = new Set(allItems().map((r) => tickKey(r.pack.id, r.item.key)));
  for (const t of [...state.ticked]) if (!present.has(t)) state.ticked.delete(t);
  if (state.pack && !packs.some((p) => p.id === state.pack)) state.pack = '';
  const page = openPage();
  if (page && !present.has(tickKey(page.pack_id, page.item.key))) closePage();
  libraryChanged();
}

// ---- leaving ----

const LEAVE_QUESTION = { okLabel: 'Discard changes', cancelLabel: 'Keep editing' };

async function mayCloseWindow() {
  if (!hasChanges()) return true;
  if (!(await ask('Close the library without saving your changes to this item?', 'Unsaved changes', LEAVE_QUESTION))) return false;
  dropChanges();
  return true;
}

// Leaving for a map (or reading it afresh) while the window holds unsaved edits asks first.
registerGuard(() => mayCloseWindow());

async function closeWindow() {
  if (await mayCloseWindow()) closeManager();
}

// ---- the list ----

function visibleItems() {
  const words = state.search.trim().toLowerCase();
  const rows = allItems().filter(({ pack, item }) =>
    (state.section === 'all' || catOf(item) === state.section) &&
    (!state.pack || pack.id === state.pack) &&
    (!state.type || item.ty === state.type) &&
    (!words || [item.name, item.title, item.detail, item.key, pack.title].join('\n').toLowerCase().includes(words)));
  const byName = (a, b) => shownName(a.item).localeCompare(shownName(b.item), undefined, { sensitivity: 'base' });
  const order = {
    name: byName,
    pack: (a, b) => a.pack.title.localeCompare(b.pack.title) || byName(a, b),
    size: (a, b) => b.item.bytes - a.item.bytes || byName(a, b),
    newest: (a, b) => String(b.pack.created).localeCompare(String(a.pack.created)) || byName(a, b),
  }[state.sort] || byName;
  return rows.sort(order);
}

function itemMenu(e, pack, item) {
  const related = [...new Set([...(item.deps || []), ...(item.companions || [])])]
    .map((key) => (pack.items || []).find((i) => i.key === key)).filter(Boolean);
  menu(e, [
    ['Open and edit', () => openItem(pack.id, item.key)],
    related.length ? '-' : null,
    ...related.map((r) => ['Open ' + shownName(r), () => openItem(pack.id, r.key)]),
    '-',
    ['Add to maps…', () => addItemToMaps(item, pack.id), { disabled: !!item.blocked, title: item.blocked || null }],
    ['Copy name', () => copyName(item)],
    ['Show saved files in folder', () => showFiles(pack)],
    '-',
    ['Remove from library…', () => removeOne(item, pack.id), { danger: true }],
  ]);
}

function tile({ pack, item }) {
  const key = tickKey(pack.id, item.key);
  const box = el('input', { type: 'checkbox', class: 'mg-tick', checked: state.ticked.has(key), 'aria-label': 'Tick ' + shownName(item),
    onchange: (e) => { if (e.target.checked) state.ticked.add(key); else state.ticked.delete(key); drawTickBar(); } });
  return el('div', { class: 'mg-tile' + (state.ticked.has(key) ? ' ticked' : ''), 'data-pack': pack.id, 'data-key': item.key,
    oncontextmenu: (e) => itemMenu(e, pack, item) },
  box,
  el('button', { class: 'mg-open', title: item.detail || null, onclick: () => openItem(pack.id, item.key) },
    pictureTile(pack.id, item.icon, TILE_SIDE, { letter: (shownName(item)[0] || '?').toUpperCase() }),
    el('span', { class: 'mg-tile-name' }, shownName(item)),
    el('span', { class: 'mg-tile-sub muted small', title: packName(pack) }, packName(pack)),
    el('span', { class: 'mg-tile-tags' },
      el('span', { class: 'tag' }, kindWord(catOf(item))),
      item.edited ? el('span', { class: 'tag warn' }, 'edited') : null,
      item.blocked ? el('span', { class: 'tag bad', title: item.blocked }, 'cannot be added') : null)));
}

function drawTickBar() {
  const bar = state.box && state.box.querySelector('.mg-tickbar');
  if (!bar) return;
  const n = state.ticked.size;
  bar.replaceChildren(
    el('button', { class: 'btn small', onclick: () => { for (const r of visibleItems()) state.ticked.add(tickKey(r.pack.id, r.item.key)); drawWindow(); } }, 'Tick all shown'),
    el('button', { class: 'btn small', disabled: n === 0, onclick: () => { state.ticked.clear(); drawWindow(); } }, 'Untick all'),
    el('button', { class: 'btn small danger', disabled: n === 0, onclick: removeTicked }, 'Remove ticked…'),
    el('span', { class: 'muted small mg-tick-count' }, n ? plural(n, 'item') + ' ticked' : ''));
  for (const t of state.box.querySelectorAll('.mg-tile')) {
    t.classList.toggle('ticked', state.ticked.has(tickKey(t.dataset.pack, t.dataset.key)));
  }
}

function select(label, value, options, onPick) {
  const s = el('select', { 'aria-label': label }, options.map(([v, text]) => el('option', { value: v }, text)));
  s.value = value;
  s.addEventListener('change', () => onPick(s.value));
  return s;
}

function toolbar() {
  const search = el('input', { type: 'text', class: 'mg-search', placeholder: 'Search names…', 'aria-label': 'Search the library',
    spellcheck: 'false', autocomplete: 'off' });
  search.value = state.search;
  search.addEventListener('input', () => { state.search = search.value; drawGrid(); });
  const inSection = allItems().filter(({ item }) => state.section === 'all' || catOf(item) === state.section);
  const types = [...new Set(inSection.map(({ item }) => item.ty).filter(Boolean))].sort();
  if (state.type && !types.includes(state.type)) state.type = '';
  return el('div', { class: 'mg-toolbar' }, search,
    select('Saved map', state.pack, [['', 'All saved maps'], ...(state.packs || []).map((p) => [p.id, packName(p)])],
      (v) => { state.pack = v; drawWindow(); }),
    types.length ? select('Type', state.type, [['', 'All types'], ...types.map((t) => [t, t])], (v) => { state.type = v; drawGrid(); }) : null,
    select('Sort', state.sort, SORTS, (v) => { state.sort = v; drawGrid(); }));
}

function sectionTabs() {
  const items = allItems().filter(({ pack }) => !state.pack || pack.id === state.pack).map((r) => r.item);
  const counts = new Map(KINDS.map(([id]) => [id, items.filter((i) => catOf(i) === id).length]));
  if (state.section !== 'all' && !counts.get(state.section)) state.section = 'all';
  const tab = (id, label, n) => el('button', { class: 'tab' + (state.section === id ? ' active' : ''), 'data-section': id,
    onclick: () => { state.section = id; drawWindow(); } }, label, ' ', el('span', { class: 'badge' }, fmtCount(n)));
  return el('nav', { class: 'mg-sections' }, tab('all', 'All', items.length),
    KINDS.filter(([id]) => counts.get(id) > 0).map(([id, heading]) => tab(id, heading, counts.get(id))));
}

function drawGrid() {
  const grid = state.box && state.box.querySelector('.mg-grid');
  if (!grid) return;
  const rows = visibleItems();
  grid.replaceChildren(...(rows.length ? rows.map(tile) : [el('p', { class: 'muted mg-none' }, 'No saved items match.')]));
}

function brokenPacks() {
  const broken = (state.packs || []).filter((p) => p.error);
  return broken.length ? el('div', {}, broken.map((p) => el('p', { class: 'ct-note warn' }, 'Cannot read ' + (p.title || p.id) + ': ' + p.error))) : null;
}

function windowHead() {
  const items = allItems();
  const packs = (state.packs || []).filter((p) => !p.error);
  // What the saved maps hold on disk, as the library card counts it: each file of a saved map
  // once, however many of its items use it.
  const files = packs.reduce((sum, p) => sum + (p.files || 0), 0);
  const bytes = packs.reduce((sum, p) => sum + (p.bytes || 0), 0);
  return el('div', { class: 'view-head mg-head' },
    el('div', { class: 'grow' }, el('h1', {}, 'Content library'),
      el('div', { class: 'muted small mg-totals' }, state.packs === null ? 'Reading your library…'
        : plural(items.length, 'item') + ' saved from ' + plural(packs.length, 'map') + ' · ' + plural(files, 'file') + ', ' + fmtBytes(bytes))),
    el('button', { class: 'btn', onclick: closeWindow }, 'Close'));
}

function drawList() {
  const empty = state.packs !== null && !allItems().length;
  state.box.replaceChildren(el('div', { class: 'mg-window' }, windowHead(), brokenPacks(),
    state.packs === null ? null
      : empty ? el('div', { class: 'card' }, el('p', {}, 'Your library is empty. Save the content of a map on its Custom crops or Products & library tab to keep it here and add it to your other maps.'))
        : [toolbar(), sectionTabs(), el('div', { class: 'mg-tickbar' }), el('div', { class: 'mg-grid' })]));
  drawGrid();
  drawTickBar();
}

const itemContext = {
  packs: () => state.packs || [],
  open: (packId, key) => openItem(packId, key),
  back: () => backToGrid(),
  remove: (entry, packId) => removeOne(entry, packId),
  addToMaps: (entry, packId) => addItemToMaps(entry, packId),
  save: () => saveItem(),
};

function drawWindow() {
  if (!state.box) return;
  if (openPage()) drawItemPage(state.box, itemContext, KINDS);
  else drawList();
}

async function backToGrid() {
  if (hasChanges() && !(await ask('Leave this item without saving your changes?', 'Unsaved changes', LEAVE_QUESTION))) return;
  closePage();
  drawWindow();
}

// ---- opening an item ----

// Opens the item `key` of the pack; answers whether it is open.
async function openItem(packId, key) {
  if (hasChanges() && !(await ask('Leave this item without saving your changes?', 'Unsaved changes', LEAVE_QUESTION))) return false;
  const page = await busy('Reading the item…', () => invoke('library_item', { packId, key }));
  if (!page) return false;
  startPage(page);
  drawWindow();
  if ($('main')) $('main').scrollTop = 0;
  return true;
}

// What other pages call: opens the window on the item's category and opens the item, found in the
// pack `packId` or else in any pack that holds its key.
async function openFromElsewhere(packId, key) {
  await readLibrary();
  const found = findItem(packId, key) || allItems().find((r) => r.item.key === key);
  if (!found) {
    toast('That item is not in your library. Save the map to the library first.', true);
    return false;
  }
  if (!isShown('managerView')) showManager();
  state.section = catOf(found.item);
  return openItem(found.pack.id, found.item.key);
}

// ---- saving ----

async function saveItem() {
  const page = openPage();
  if (!page || !hasChanges()) return;
  const saved = await busy('Saving to your library…', () =>
    invoke('library_item_save', { packId: page.pack_id, key: page.item.key, changes: changesToSave() }));
  if (!saved) return;
  startPage(saved);
  try {
    state.packs = await invoke('packs_list', {});
  } catch { /* the old list stays */ }
  libraryChanged();
  drawWindow();
  toast(saved.item.name + ' saved. Maps you add it to from now on get the edited version.');
}

// ---- removing ----

async function removeOne(entry, packId) {
  const name = entry.title || entry.name;
  const text = 'Remove ' + name + ' from your library?\n\nIt can no longer be added to maps. Maps that already have it keep it, ' +
    'and the map it was saved from is not touched. Saving that map again brings back the original.';
  if (!(await askDelete(text, 'Remove from library', 'Remove'))) return;
  const packs = await busy('Removing…', () => invoke('library_item_delete', { packId, key: entry.key }));
  if (!packs) return relist();
  state.ticked.delete(tickKey(packId, entry.key));
  const page = openPage();
  if (page && page.pack_id === packId && page.item.key === entry.key) closePage();
  takeLibrary(packs);
  drawWindow();
  toast(name + ' removed from your library.');
}

// A removal that failed may still have removed something (the library is only listed after the
// removals): the list is read again, so that it does not show items that are gone.
async function relist() {
  const before = state.packs;
  await readLibrary();
  if (state.packs !== before) takeLibrary(state.packs);
  drawWindow();
}

function manyText(rows) {
  const n = fmtCount(rows.length);
  const names = rows.slice(0, LIST_LINES).map((r) => '• ' + shownName(r.item));
  if (rows.length > LIST_LINES) names.push('… and ' + fmtCount(rows.length - LIST_LINES) + ' more');
  return 'Remove these ' + n + ' items from your library?\n\n' + names.join('\n') + '\n\n' +
    'They can no longer be added to maps. Maps that already have them keep them, and the maps they were saved from are not touched. ' +
    'Saving a map again brings back its originals.';
}

async function removeTicked() {
  const rows = allItems().filter((r) => state.ticked.has(tickKey(r.pack.id, r.item.key)));
  if (!rows.length) return;
  if (rows.length === 1) return removeOne(rows[0].item, rows[0].pack.id);
  const n = fmtCount(rows.length);
  if (!(await askDelete(manyText(rows), 'Remove from library', 'Remove ' + fmtCount(n) + ' items'))) return;
  const items = rows.map((r) => ({ pack_id: r.pack.id, key: r.item.key }));
  const answer = await busy('Removing ' + fmtCount(n) + ' items…', () => invoke('library_items_delete', { items }));
  if (!answer) return relist();
  takeLibrary(answer.packs || []);
  drawWindow();
  const removed = plural(answer.removed, 'item');
  const failed = answer.failed || [];
  if (failed.length) {
    toast(removed + ' removed. ' + plural(failed.length, 'item') + ' could not be removed:\n' + failed.slice(0, FAILED_LINES).join('\n'), true);
  } else {
    toast(removed + ' removed from your library.');
  }
}

// ---- the menu's other actions ----

async function copyName(item) {
  try {
    await navigator.clipboard.writeText(item.name);
    toast('Copied ' + item.name + '.');
  } catch (e) {
    toast(errText(e), true);
  }
}

async function showFiles(pack) {
  const sep = String(pack.dir).includes('\\') && !String(pack.dir).includes('/') ? '\\' : '/';
  try {
    await invoke('open_path', { path: pack.dir + sep + 'files', reveal: false });
  } catch (e) {
    toast(errText(e), true);
  }
}

function addItemToMaps(entry, packId) {
  return addToMaps(entry, packId, (changedOpenMap) => {
    if (changedOpenMap) state.stale = true;
  });
}

// ---- the part the frame and other pages use ----

// The frame shows the window in `box`, on the saved map `packId` when one is given. It opens on
// the picture grid, unless the item left open holds unsaved edits.
async function render(box, packId) {
  state.box = box;
  if (packId) state.pack = packId;
  if (!hasChanges()) closePage();
  // The library may have changed since the window was last open: it is read before it is listed.
  state.packs = null;
  drawWindow();
  await readLibrary();
  if (state.pack && !(state.packs || []).some((p) => p.id === state.pack)) state.pack = '';
  if (isShown('managerView')) drawWindow();
}

function takeStale() {
  const stale = state.stale;
  state.stale = false;
  return stale;
}

provide('manager', { render, takeStale, dropEdits: dropChanges, openItem: openFromElsewhere });
