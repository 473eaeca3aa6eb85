// The "Custom crops" and "Products & library" tabs: both drawn from one held content_scan answer
// of the open map (its crop layer, its other content and the content library's packs), and the
// offer to remember a reference map's content. Saving (contentsave.js), syncing (contentsync.js),
// removing and the library view belong to other modules: they are reached through the registry
// when present, and otherwise the buttons answer like every feature that is not built yet.

import { $, el, store, errText, fmtCount, fmtBytes, plural, toast, busy, tableBox, groupNumbers } from '../core/dom.js';
import { ask, menu } from '../core/dialogs.js';
import { invoke } from '../core/shell.js';
import { jobProgress } from '../core/jobs.js';
import { registerTab, registerDrop, provide, need } from '../core/registry.js';
import { mapId, mapDetail, showManager } from '../core/frame.js';
import { namesApart } from '../core/paths.js';

// The sections of the content lists, in their order: id, heading, word for one item.
export const KINDS = [
  ['crop', 'Crops', 'crop'],
  ['fill', 'Fill types', 'fill type'],
  ['product', 'Products', 'product'],
  ['pallet', 'Pallets', 'pallet'],
  ['bale', 'Bales', 'bale'],
  ['tree', 'Trees', 'tree type'],
  ['vehicle', 'Vehicles', 'vehicle'],
  ['production', 'Productions', 'production'],
  ['placeable', 'Placeables', 'placeable'],
  ['foliage', 'Other foliage', 'foliage type'],
];

// The categories of each tab's scope: the Custom crops tab and the Products & library tab.
export const SCOPES = {
  crops: ['crop', 'foliage'],
  other: ['fill', 'product', 'pallet', 'bale', 'tree', 'vehicle', 'production', 'placeable'],
};

const GROUP_LABEL = { crop: 'from a crop', product: 'product', material: 'material' };

const ORIGINS = {
  custom: ['good', 'custom', "The map's own crop: its files are inside the map, not in the game's data folder"],
  modified: ['warn', 'base game, changed by this map',
    'A base game crop this map carries its own copy of. It is left alone: never saved to the library or copied to other maps'],
  base: ['', 'base game', "Loaded straight from the game's data folder"],
};

const MONTHS = ['Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec', 'Jan', 'Feb'];

const ICON_SIZE = 48;

// Where a saved map came from: the library map it was saved from, else the folder it names.
function packPlace(pack) {
  const m = need('library').sourceOf(pack.source);
  return { title: pack.title, kind: m ? m.kind : 'folder', path: m ? m.path : pack.source };
}

// The names of saved maps, and of the open library map beside them: a title two of them share
// says where each came from. Answers { pack: Map(pack id -> name), open: the open map's name }.
export function placesApart(packs, open = null) {
  const places = packs.map(packPlace);
  if (open) places.push({ title: open.title, kind: open.kind, path: open.path });
  const names = namesApart(places);
  return { pack: new Map(packs.map((p, i) => [p.id, names[i]])), open: open ? names[names.length - 1] : '' };
}

export const catOf = (entry) => entry.category || (entry.kind === 'store' ? 'placeable' : entry.kind);

export function countsText(entries) {
  const parts = [];
  for (const [id, , word] of KINDS) {
    const n = entries.filter((e) => catOf(e) === id).length;
    if (n > 0) parts.push(fmtCount(n) + ' ' + word + (n === 1 ? '' : 's'));
  }
  return parts.join(', ');
}

// ---- the held answer ----

// The last content_scan answer of the open map and the map it belongs to; null until read.
let held = null;

// The content_scan call under way: { id, call }; an answer that arrives after a drop is stale.
let reading = null;
let drops = 0;

// The offer memo: keys asked since the page was loaded.
const asked = new Set();

// Every change can add or take away content (a revert too); deleting a backup cannot.
registerDrop(({ reason }) => {
  if (reason !== 'backup-deleted') drop();
});

function drop() {
  held = null;
  reading = null;
  drops += 1;
}

// Reads the answer when none is held, then draws both tabs and considers the offer.
export async function loadContent() {
  if (!held) {
    const id = mapId();
    // Both tabs ask when shown; one call serves a quick switch between them.
    if (!reading || reading.id !== id) {
      const call = busy("Reading the map's crops, fill types, bales and store items…", () => invoke('content_scan', { id }), { progress: jobProgress });
      reading = { id, call };
      call.finally(() => { if (reading && reading.call === call) reading = null; });
    }
    const dropped = drops;
    const scan = await reading.call;
    if (!scan || mapId() !== id || drops !== dropped) return;
    if (!held) held = { id, scan };
  }
  renderContent();
  offerSave();
}

// Loads again after the library changed (a pack deleted) while one of the tabs is shown.
async function reloadContent() {
  drop();
  if (!$('tab-crops').hidden || !$('tab-content').hidden) await loadContent();
}

provide('content', { drop, reload: reloadContent });

// ---- the parts of other modules ----
// 'contentSave': open(scan, onScan) the save dialog, onScan(the new answer) once it saved;
// 'contentRemoval': open(scope, scan, key) the removal dialog (with the item `key` ticked, when
// given), resultCard() the report of its last run;
// 'contentSync': card(scope, scan) the card that adds library content, resultCard() the last sync's report.

function saveContent() {
  const id = held.id;
  return need('contentSave').open(held.scan, (scan) => { held = { id, scan }; renderContent(); });
}

function removeContent(scope, key = null) {
  if (!held) return undefined;
  return need('contentRemoval').open(scope, held.scan, key);
}

// The report cards of the last removal and the last sync, and the sync card of a scope.
const resultCards = () => [need('contentRemoval').resultCard(), need('contentSync').resultCard()];

const syncCard = (scope, scan) => need('contentSync').card(scope, scan);

// ---- pieces ----

const ownPack = (scan) => (scan.packs || []).find((p) => p.id === scan.pack_id) || null;

// The library's word for a scanned key.
function libraryState(scan, key) {
  if ((scan.known || []).includes(key)) {
    return el('button', { class: 'btn ghost small ct-open-saved', title: 'Open it in the content library',
      onclick: () => need('manager').openItem(scan.pack_id, key) }, 'saved');
  }
  if ((scan.skipped || []).includes(key)) {
    return el('span', { class: 'muted', title: 'You left it out when you saved this map' }, 'left out');
  }
  return el('span', { class: 'tag good' }, 'new');
}

function originTag(origin) {
  const [style, label, hover] = ORIGINS[origin] || ['', origin, ''];
  return el('span', { class: 'tag' + (style ? ' ' + style : ''), title: hover || null }, label);
}

// Pictures of saved items, per pack id, path and size, for as long as the page lives.
const pictures = new Map();

function picture(packId, path) {
  const key = packId + '\n' + path + '\n' + ICON_SIZE;
  if (!pictures.has(key)) {
    pictures.set(key, invoke('library_image', { packId, path, size: ICON_SIZE }).then((p) => p && p.url, () => null));
  }
  return pictures.get(key);
}

// Fetched once the row comes within 200 pixels of the visible area.
const pictureWatch = 'IntersectionObserver' in window ? new IntersectionObserver((seen) => {
  for (const entry of seen) {
    if (!entry.isIntersecting) continue;
    const box = entry.target;
    pictureWatch.unobserve(box);
    picture(box.dataset.pack, box.dataset.path).then((url) => {
      if (typeof url === 'string' && url) box.replaceChildren(el('img', { src: url, alt: '' }));
    });
  }
}, { rootMargin: '200px' }) : null;

// The picture of the item with this key in the map's own saved pack, or an empty square.
function itemPicture(scan, key) {
  const box = el('span', { class: 'ct-pic' });
  const pack = ownPack(scan);
  const item = pack && key ? (pack.items || []).find((i) => i.key === key) : null;
  if (item && item.icon && pictureWatch) {
    box.dataset.pack = pack.id;
    box.dataset.path = item.icon;
    pictureWatch.observe(box);
  }
  return box;
}

function savedNote(scan) {
  if (!(scan.items || []).length) return null;
  const warn = scan.unsaved > 0;
  let text;
  if (!scan.saved) {
    text = 'Not in your library yet. Save what you want from it to be able to add it to your other maps.';
  } else if (warn) {
    text = 'Saved to your library on ' + scan.saved + ', but ' + plural(scan.unsaved, 'new item') + ' of this map ' +
      (scan.unsaved === 1 ? 'is' : 'are') + ' not in that copy. Choose what to save to update it.';
  } else {
    text = 'Saved to your library on ' + scan.saved + '.';
    if ((scan.skipped || []).length) text += ' ' + plural(scan.skipped.length, 'item') + ' left out on purpose.';
  }
  return el('p', { class: 'ct-note ' + (warn ? 'warn' : 'good') }, text);
}

function saveButton(scan) {
  return el('button', {
    class: 'btn' + (scan.unsaved > 0 ? ' primary' : ''),
    disabled: !(scan.items || []).length,
    onclick: saveContent,
  }, scan.saved ? 'Change what is saved…' : 'Choose what to save…');
}

function removeButton(scan, scope) {
  const any = (scan.items || []).some((e) => SCOPES[scope].includes(catOf(e)));
  return el('button', { class: 'btn danger', disabled: !any, onclick: () => removeContent(scope),
    title: 'Take items of this map out of it: their entries, files and what only they used' }, 'Remove from this map…');
}

// The right-click menu of one of the map's own items on the tab of `scope`.
function itemMenu(event, scope, key) {
  menu(event, [['Remove from this map…', () => removeContent(scope, key), { danger: true }]]);
}

const section = (heading, count, ...body) =>
  el('details', { class: 'ct-section' }, el('summary', {}, heading + ' (' + fmtCount(count) + ')'), ...body);

// ---- Custom crops ----

function calendar(row) {
  const planting = row.planting || [];
  const harvest = row.harvest || [];
  if (!planting.some(Boolean) && !harvest.some(Boolean)) return '-';
  return el('span', { class: 'ct-cal' }, MONTHS.map((month, i) => {
    const p = !!planting[i];
    const h = !!harvest[i];
    const mark = p && h ? 'both' : p ? 'plant' : h ? 'harvest' : '';
    const word = p && h ? 'plant and harvest' : p ? 'plant' : h ? 'harvest' : '-';
    return el('span', { class: 'ct-month' + (mark ? ' ' + mark : ''), title: month + ': ' + word }, month[0]);
  }));
}

function cropLibrary(scan, row) {
  if (row.origin !== 'custom') return el('span', { class: 'muted' }, 'not needed');
  if (!row.key) return '-';
  return libraryState(scan, row.key);
}

function cropTable(scan, rows) {
  return tableBox(el('table', { class: 'table ct-crops' },
    el('thead', {}, el('tr', {},
      el('th', {}, 'Index'), el('th', {}, 'Crop'), el('th', {}, 'Shown in game as'), el('th', {}, 'Source'),
      el('th', { title: 'P = planting months, H = harvest months, March to February' }, 'Calendar'),
      el('th', {}, 'Special vehicles'), el('th', {}, 'Library'))),
    el('tbody', {}, rows.map((row) => el('tr', { class: row.origin !== 'custom' ? 'dim' : null, 'data-name': row.name,
      oncontextmenu: row.origin === 'custom' && row.key ? (e) => itemMenu(e, 'crops', row.key) : null },
      el('td', {}, fmtCount(row.index)),
      el('td', { title: row.xml }, el('span', { class: 'ct-name' }, itemPicture(scan, row.key), row.name)),
      el('td', {}, row.title || '-'),
      el('td', {}, originTag(row.origin)),
      el('td', {}, calendar(row)),
      el('td', {}, (row.vehicles || []).length ? row.vehicles.join(', ') : '-'),
      el('td', {}, cropLibrary(scan, row)))))));
}

function foliageTable(rows) {
  return tableBox(el('table', { class: 'table ct-foliage' },
    el('thead', {}, el('tr', {}, el('th', {}, 'Index'), el('th', {}, 'Foliage'), el('th', {}, 'Source'), el('th', {}, 'Definition'))),
    el('tbody', {}, rows.map((row) => el('tr', {},
      el('td', {}, fmtCount(row.index)), el('td', {}, row.layer_name), el('td', {}, originTag(row.origin)),
      el('td', { class: 'mono small' }, row.xml))))));
}

function legend() {
  const key = (mark, letter, text) => [el('span', { class: 'ct-month ' + mark }, letter), ' ', text];
  return el('p', { class: 'muted small ct-legend' },
    key('plant', 'P', 'planting month'), ' ', key('harvest', 'H', 'harvest month'), ' ',
    key('both', 'B', 'both. Months run March to February.'));
}

function renderCrops(scan) {
  const crops = (scan.crops || []).filter((r) => r.fruit);
  const foliage = (scan.crops || []).filter((r) => !r.fruit);
  const custom = crops.filter((r) => r.origin === 'custom');
  const base = crops.filter((r) => r.origin === 'base');
  const modified = crops.filter((r) => r.origin === 'modified');
  const others = crops.filter((r) => r.origin !== 'custom');
  const chip = (label, n) => el('span', { class: 'chip' }, el('span', { class: 'chip-label' }, label), ' ', fmtCount(n));
  const card = el('div', { class: 'card' },
    el('div', { class: 'card-head' },
      el('h2', {}, 'Custom crops in this map (' + fmtCount(custom.length) + ')'),
      el('div', { class: 'ct-buttons' }, removeButton(scan, 'crops'), saveButton(scan))),
    el('div', { class: 'chips' }, chip('Custom', custom.length), chip('Base game', base.length),
      modified.length > 0 ? chip('Base game, changed by this map', modified.length) : null),
    el('p', { class: 'muted' }, 'A crop is custom when its files come with the map instead of the game\'s data folder. Only custom crops are saved and copied; base game crops are never touched, even where a map carries its own adjusted copy of one.'),
    custom.length ? [cropTable(scan, custom), savedNote(scan), legend()]
      : el('p', { class: 'ct-empty' }, 'This map has no custom crops: every crop comes from the base game.'),
    others.length ? section('Base game crops', others.length, cropTable(scan, others)) : null,
    foliage.length ? section('Other foliage in the crop layer', foliage.length, foliageTable(foliage)) : null);
  $('tab-crops').replaceChildren(el('div', { class: 'ct-cards' }, resultCards(), card, syncCard('crops', scan)));
}

// ---- Products & library ----

function entryTable(scan, entries) {
  return tableBox(el('table', { class: 'table ct-entries' },
    el('thead', {}, el('tr', {}, el('th', {}, 'Name'), el('th', {}, 'Shown in game as'), el('th', {}, 'Details'),
      el('th', {}, 'Files'), el('th', {}, 'Size'), el('th', {}, 'Library'))),
    el('tbody', {}, entries.map((e) => el('tr', { 'data-key': e.key, oncontextmenu: (ev) => itemMenu(ev, 'other', e.key) },
      el('td', {}, el('span', { class: 'ct-name' }, itemPicture(scan, e.key), e.name,
        e.kind === 'fill' && GROUP_LABEL[e.group] ? el('span', { class: 'tag' }, GROUP_LABEL[e.group]) : null)),
      el('td', {}, e.title || '-'),
      el('td', {}, groupNumbers(e.detail),
        (e.needs_mods || []).length ? [' ', el('span', { class: 'tag warn', title: 'It references files of these mods' },
          'needs ' + e.needs_mods.join(', '))] : null),
      el('td', {}, fmtCount(e.files)),
      el('td', {}, fmtBytes(e.bytes)),
      el('td', {}, libraryState(scan, e.key)))))));
}

function otherContentCard(scan) {
  const entries = (scan.items || []).filter((e) => SCOPES.other.includes(catOf(e)));
  const line = entries.length ? countsText(entries) + '. Custom crops are on the Custom crops tab.'
    : 'No fill types, products, pallets, bales, vehicles, productions or placeables of its own. Custom crops are on the Custom crops tab.';
  const sections = KINDS.filter(([id]) => SCOPES.other.includes(id)).map(([id, heading]) => {
    const of = entries.filter((e) => catOf(e) === id);
    return of.length ? section(heading, of.length, entryTable(scan, of)) : null;
  });
  return el('div', { class: 'card' },
    el('div', { class: 'card-head' }, el('h2', {}, 'Other content this map adds'),
      el('div', { class: 'ct-buttons' }, removeButton(scan, 'other'), saveButton(scan))),
    el('p', {}, line),
    savedNote(scan),
    sections);
}

async function deletePack(pack) {
  const ok = await ask('Delete "' + pack.title + '" from your library?\n\nMaps you already added its content to keep it. The original map is not touched.',
    'Delete library entry', { okLabel: 'Delete', danger: true });
  if (!ok) return;
  const res = await busy('Deleting…', () => invoke('pack_delete', { packId: pack.id }).then(() => true));
  if (res) await reloadContent();
}

async function openFolder(path) {
  try {
    await invoke('open_path', { path, reveal: false });
  } catch (e) {
    toast(errText(e), true);
  }
}

function libraryCard(scan) {
  const packs = scan.packs || [];
  const names = placesApart(packs).pack;
  const rows = packs.map((p) => el('tr', { 'data-pack': p.id },
    el('td', {}, names.get(p.id), p.version ? [' ', el('span', { class: 'muted' }, 'v' + p.version)] : null,
      p.id === scan.pack_id ? [' ', el('span', { class: 'tag good' }, 'this map')] : null),
    // A pack whose pack.json does not load is listed with the reason, so it can still be deleted.
    el('td', {}, p.error ? el('span', { class: 'tag warn ct-pack-error' }, p.error) : countsText(p.items || [])),
    el('td', {}, fmtCount(p.files)),
    el('td', {}, fmtBytes(p.bytes)),
    el('td', {}, p.created),
    el('td', {}, el('button', { class: 'btn small danger', onclick: () => deletePack(p) }, 'Delete'))));
  return el('div', { class: 'card' },
    el('h2', {}, 'Library (' + fmtCount(packs.length) + ')'),
    el('p', { class: 'muted' }, 'Saved content, kept in ', el('span', { class: 'mono' }, scan.library_dir)),
    packs.length ? [
      el('div', { class: 'ct-buttons' },
        el('button', { class: 'btn', onclick: () => showManager() }, 'Open the library…'),
        el('button', { class: 'btn', onclick: () => openFolder(scan.library_dir) }, 'Open folder')),
      tableBox(el('table', { class: 'table ct-packs' },
        el('thead', {}, el('tr', {}, el('th', {}, 'Saved from'), el('th', {}, 'Contains'), el('th', {}, 'Files'),
          el('th', {}, 'Size'), el('th', {}, 'Saved'), el('th', {}, ''))),
        el('tbody', {}, rows))),
    ] : null);
}

function renderOther(scan) {
  $('tab-content').replaceChildren(el('div', { class: 'ct-cards' },
    resultCards(), otherContentCard(scan), syncCard('other', scan), libraryCard(scan)));
}

export function renderContent() {
  if (!held || held.id !== mapId()) return;
  renderCrops(held.scan);
  renderOther(held.scan);
}

// ---- the offer to save a reference map's content ----

async function offerSave() {
  if (!held) return;
  const { id, scan } = held;
  const items = scan.items || [];
  const detail = mapDetail();
  const entry = (detail && detail.entry) || {};
  if (!(scan.unsaved > 0) || !items.length || !entry.reference) return;
  const memo = 'asked:' + id + ':' + items.length;
  if (asked.has(memo) || store.get(memo)) return;
  asked.add(memo);
  const news = scan.saved ? plural(scan.unsaved, 'item') + ' that its saved copy does not have yet'
    : countsText(items) + ' that are not in your library yet';
  const yes = await ask((entry.title || '') + ' has ' + news + '.\n\nRemember them? You choose which ones. They are copied to the app\'s foliage folder, so you can add them to your other maps even if this map is removed later. Base game crops are not included.',
  'Remember this map\'s content?', { okLabel: 'Choose what to save…', cancelLabel: 'Not now' });
  if (yes) {
    if (held && held.id === id) saveContent();
  } else {
    store.set(memo, '1');
  }
}

// ---- tabs ----

registerTab({ key: 'crops', label: 'Custom crops', order: 30, render: loadContent });
registerTab({ key: 'content', label: 'Products & library', order: 60, render: loadContent });
