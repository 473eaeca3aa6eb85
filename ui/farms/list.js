// The side of the Farms tab: the filters, one section of entries per farm with its move control,
// the selection bar, the notes on the lists, and the cards of the farmlands and the fields.

import { $, el, plural, fmtCount, toast } from '../core/dom.js';
import { menu } from '../core/dialogs.js';
import { provided } from '../core/registry.js';
import {
  TEXTS, KIND_ORDER, MARKER_R, kindOne, kindMany, capital, entries, allEntries, needsMod, matches, entryKey, farmInfo, farmKey, farmKeys, farmIdOf, farmChoices, farmlandById, modOf, grouped, lastParts, svgEl, shapePath, tagChips, toggle,
} from './model.js';
import { iconBox } from './icons.js';
import { moveEntries, removeTicked, removeOne, useMapCopy, showInListFile } from './changes.js';
import { focusEntry, showFarmland, showField, hoverMarker } from './map.js';
import { drawMarkers } from './mapdraw.js';
import { openEntryEditor } from './editor.js';
import { openAddDialog } from './add.js';
import { state, drawFarms, farmParts } from './state.js';

export function hoverRow(key, on) {
  const row = document.querySelector(`#fm-list .fm-row[data-key="${CSS.escape(key)}"]`);
  if (row) row.classList.toggle('hover', on);
}

export function scrollRowIntoView(key) {
  const row = document.querySelector(`#fm-list .fm-row[data-key="${CSS.escape(key)}"]`);
  if (row) row.scrollIntoView({ block: 'nearest' });
}

export function entryMenu(ev, e) {
  const key = entryKey(e.kind, e.index);
  const editor = provided('xmlEditor');
  menu(ev, [
    ['Edit details…', () => openEntryEditor(e)],
    e.suggest ? ["Point it at this map's own copy", () => useMapCopy([e]), { title: e.suggest }] : null,
    ['Edit its XML file', () => editor.open(e.map_file), e.map_file && editor ? {} :
      { disabled: true, title: 'Its XML is not a file of this map (it comes from the game or another mod).' }],
    ['Show the entry in the default file', () => showInListFile(e), editor ? {} : { disabled: true }],
    '-',
    [state.ticked.has(key) ? 'Untick' : 'Tick', () => { toggle(key); drawFarms(); }],
    ['Copy file name', () => { navigator.clipboard.writeText(e.filename); toast('File name copied.'); }, e.filename ? {} : { disabled: true }],
    '-',
    ['Remove…', () => removeOne(e), { danger: true }],
  ]);
}

function refilter() {
  drawFarms();
}

function kindButton(label, on, onclick, title = null) {
  return el('button', { class: 'btn small fm-kind' + (on ? ' on' : ''), 'aria-pressed': String(on), title, onclick }, label);
}

function filterBar() {
  const f = state.filter;
  const all = allEntries();
  const missing = all.filter(needsMod);
  if (!missing.length) f.missing = false;
  const text = el('input', { type: 'search', placeholder: 'Search by name, type, file or "farmland 12"…', value: f.text, 'aria-label': 'Search' });
  text.addEventListener('input', () => { f.text = text.value; renderList(); drawMarkers(); });
  const kinds = state.map.files.filter((l) => all.some((e) => e.kind === l.kind)).map((l) => {
    const n = all.filter((e) => e.kind === l.kind).length;
    return kindButton(`${capital(kindMany(l.kind))} ${grouped(n)}`, f.kinds.has(l.kind), () => {
      if (f.kinds.has(l.kind)) f.kinds.delete(l.kind); else f.kinds.add(l.kind);
      refilter();
    }, l.path);
  });
  const shownMissing = f.missing ? all.filter(matches) : [];
  return el('div', { class: 'fm-filters' }, text,
    kindButton(`All ${grouped(all.length)}`, !f.kinds.size && !f.missing, () => { f.kinds.clear(); f.missing = false; refilter(); }),
    kinds,
    missing.length ? kindButton(`Mod not installed ${grouped(missing.length)}`, f.missing, () => { f.missing = !f.missing; refilter(); }) : null,
    f.missing ? el('button', { class: 'btn small', onclick: () => { for (const e of shownMissing) state.ticked.add(entryKey(e.kind, e.index)); drawFarms(); } },
      `Tick all ${grouped(shownMissing.length)}`) : null);
}

export function tickBar() {
  const n = state.ticked.size;
  if (!n) return null;
  const target = el('select', { 'aria-label': 'Farm' }, farmChoices(null, 0));
  return el('div', { class: 'fm-tickbar' },
    el('span', {}, `${grouped(n)} selected`),
    el('button', { class: 'btn small ghost', onclick: () => { state.ticked.clear(); drawFarms(); } }, 'Clear'),
    target,
    el('button', { class: 'btn small', onclick: () => moveEntries([...state.ticked], Number(target.value)) }, 'Move to farm'),
    el('button', { class: 'btn small danger', onclick: () => removeTicked() }, n === 1 ? 'Remove…' : `Remove ${grouped(n)}…`));
}

function farmlandChip(e) {
  if (e.farmland === null || e.farmland === undefined) {
    return e.pos ? el('span', { class: 'fm-chip', title: 'Stands on ground that is no farmland: nobody can buy it.' }, 'no farmland') : null;
  }
  const land = farmlandById(e.farmland);
  const notOwned = e.farm_id > 0 && !(land && land.default_owned);
  return el('button', { class: 'fm-chip', title: notOwned ? 'This farm does not own the farmland at the start of a new game.' : null,
    onclick: () => showFarmland(e.farmland) }, `Farmland ${e.farmland}` + (notOwned ? ' · not owned' : ''));
}

function positionText(e) {
  if (!e.pos) return null;
  const [x, y, z] = e.pos;
  const tip = `x ${fmtCount(x, 2)} · height ${fmtCount(y, 2)} · z ${fmtCount(z, 2)}` +
    (e.rot_y !== null && e.rot_y !== undefined ? ` · heading ${Math.round(e.rot_y)}°` : '');
  return el('span', { class: 'fm-pos', title: tip }, `${grouped(x)}, ${grouped(z)}`);
}

function markerIcon(e) {
  return svgEl('svg', { class: 'fm-row-shape', width: 16, height: 16, viewBox: '-8 -8 16 16' },
    svgEl('path', { d: shapePath(e.kind, MARKER_R), fill: farmInfo(e.farm_id).colour }));
}

function entryRow(e) {
  const key = entryKey(e.kind, e.index);
  const tick = el('input', { type: 'checkbox', checked: state.ticked.has(key), 'aria-label': `Tick ${e.name || e.tag}` });
  tick.addEventListener('change', () => { toggle(key); drawFarms(); });
  const cls = ['fm-row', state.ticked.has(key) ? 'ticked' : '', state.focus === key ? 'focused' : '', e.pos ? '' : 'placeless'].join(' ').trim();
  const where = [e.source, lastParts(e.filename || e.unique_id)].filter(Boolean).join(' · ');
  const row = el('div', { class: cls, 'data-key': key, title: e.pos ? null : 'This entry has no place of its own on the map',
    onclick: (ev) => { if (!ev.target.closest('input, button')) focusEntry(key, true); },
    ondblclick: (ev) => { if (!ev.target.closest('input, button')) openEntryEditor(e); } },
  tick, markerIcon(e), iconBox(e, 36),
  el('div', { class: 'fm-row-main' },
    el('div', {}, el('span', { class: 'fm-row-name' }, e.name || e.tag), ' ', tagChips(e)),
    el('div', { class: 'muted small' }, where)),
  el('div', { class: 'fm-row-where' }, farmlandChip(e), positionText(e)));
  row.addEventListener('contextmenu', (ev) => entryMenu(ev, e));
  row.addEventListener('mouseenter', () => hoverMarker(key, true));
  row.addEventListener('mouseleave', () => hoverMarker(key, false));
  return row;
}

function sectionHead(fk, all) {
  const info = farmInfo(farmIdOf(fk));
  const counts = KIND_ORDER.map((kind) => [kind, all.filter((e) => e.kind === kind).length]).filter(([, n]) => n);
  const preplaced = all.filter((e) => e.preplaced).length;
  let start = null;
  if (fk === '1') {
    const owned = state.map.farmlands.filter((l) => l.default_owned);
    const area = owned.reduce((sum, l) => sum + l.area_ha, 0);
    start = el('div', { class: 'small' }, `Starts with ${plural(owned.length, 'farmland')} (${fmtCount(area, 2)} ha): `,
      owned.map((l) => el('button', { class: 'fm-chip', onclick: () => showFarmland(l.id) }, String(l.id))));
  }
  return el('div', { class: 'fm-section-head' },
    el('div', {}, el('i', { class: 'fm-dot', style: `background:${info.colour}` }), el('strong', {}, info.title),
      info.invalid ? el('span', { class: 'fm-tag invalid' }, 'invalid') : null),
    el('div', { class: 'muted small' }, info.explain),
    el('div', { class: 'fm-counts' }, counts.map(([kind, n]) => el('span', { class: 'fm-tag' }, plural(n, kindOne(kind), kindMany(kind)))),
      preplaced ? el('span', { class: 'fm-tag', title: 'Built into the map itself' }, `${grouped(preplaced)} preplaced`) : null),
    start);
}

function sectionTools(fk, shown) {
  const keys = shown.map((e) => entryKey(e.kind, e.index));
  const own = farmIdOf(fk);
  const allTicked = keys.length > 0 && keys.every((k) => state.ticked.has(k));
  const hidden = state.hiddenFarms.has(fk);
  let move = null;
  if (keys.length) {
    const target = el('select', { 'aria-label': 'Move to' }, farmChoices(own, fk === '1' ? 0 : 1, 'short'));
    move = el('span', { class: 'fm-move' },
      el('button', { class: 'btn small' + (farmInfo(own).invalid ? ' primary' : ''), onclick: () => moveEntries(keys, Number(target.value)) },
        `Move ${grouped(keys.length)} to`), target);
  }
  return el('div', { class: 'fm-section-tools' }, move,
    keys.length ? el('button', { class: 'btn small ghost', onclick: () => {
      for (const k of keys) { if (allTicked) state.ticked.delete(k); else state.ticked.add(k); }
      drawFarms();
    } }, allTicked ? 'Untick all' : 'Tick all') : null,
    el('button', { class: 'btn small ghost', onclick: () => {
      if (hidden) state.hiddenFarms.delete(fk); else state.hiddenFarms.add(fk);
      drawFarms();
    } }, hidden ? 'Show on map' : 'Hide on map'));
}

function farmSection(fk) {
  const all = allEntries().filter((e) => farmKey(e) === fk);
  const shown = all.filter(matches);
  const kinds = KIND_ORDER.filter((kind) => all.some((e) => e.kind === kind));
  const rows = kinds.flatMap((kind) => {
    const of = shown.filter((e) => e.kind === kind);
    if (!of.length) return [];
    return [kinds.length > 1 ? el('div', { class: 'fm-kind-head' }, capital(kindMany(kind))) : null, ...of.map(entryRow)];
  });
  return el('section', { class: 'fm-section', 'data-farm': fk, style: `--farm:${farmInfo(farmIdOf(fk)).colour}` },
    sectionHead(fk, all), sectionTools(fk, shown),
    rows.length ? rows : el('p', { class: 'muted small' }, all.length ? 'Nothing here matches the filter.' : 'No entries.'));
}

export function renderList() {
  const holder = $('fm-list');
  if (!holder) return;
  const keys = farmKeys();
  holder.replaceChildren(...(keys.length ? keys.map(farmSection) : [el('p', { class: 'muted' }, TEXTS.noEntries)]));
}

function fileNotes() {
  return state.map.files.map((l) => {
    const word = kindMany(l.kind);
    if (l.error) return el('p', { class: 'error small' }, `${l.path}: ${l.error}`);
    if (!l.exists && l.path.startsWith('$')) {
      return el('p', { class: 'muted small' }, `Default ${word}: the map uses the game's own list (${l.path}), so there is nothing of the map's own to show here. To change it, copy that list into the map and point modDesc.xml at the copy.`);
    }
    if (!l.exists) return el('p', { class: 'muted small' }, `Default ${word}: ${l.path} does not exist in the map.`);
    return null;
  });
}

// Entries that name a mod that is not installed although the map holds the file: one fix for all.
function wrongModWarning() {
  const wrong = allEntries().filter((e) => e.suggest);
  if (!wrong.length) return null;
  const mods = [...new Set(wrong.map((e) => modOf(e.filename)))];
  const through = mods.length === 1 ? `the mod ${mods[0]}` : `the mods ${mods.join(', ')}`;
  return el('div', { class: 'warn small fm-wrongmod' },
    `${entries(wrong.length)} load their XML through ${through}, which is not installed, so the game cannot find them. The files are in this map: pointing them at $mapdir$/… makes them load whatever the map's folder is called.`,
    ' ', el('button', { class: 'btn small', onclick: () => useMapCopy(wrong) }, wrong.length === 1 ? 'Fix it' : `Fix all ${grouped(wrong.length)}`));
}

export function listNotes() {
  const notes = [...state.map.notes];
  if (state.overview && state.overview.note) notes.push(state.overview.note);
  return [fileNotes(), wrongModWarning(), notes.map((n) => el('p', { class: 'muted small' }, n))];
}

export function sideTop() {
  return el('div', { class: 'fm-side-top' },
    el('p', { class: 'muted small' }, TEXTS.toolbar),
    el('div', { class: 'fm-add' },
      el('button', { class: 'btn small primary', title: 'Give a farm a placeable, vehicle or hand tool from the shop', onclick: () => openAddDialog() }, '+ Add…'),
      el('span', { class: 'muted small' }, TEXTS.addHint)),
    filterBar());
}

// A card that remembers being opened or closed by the user.
function card(key, openByDefault, summary, body) {
  const remembered = state.cards[key];
  const box = el('details', { class: 'fm-card', open: remembered === undefined ? openByDefault : remembered }, el('summary', {}, summary), body);
  box.addEventListener('toggle', () => { state.cards[key] = box.open; });
  return box;
}

export function farmlandsCard() {
  const lands = state.map.farmlands;
  if (!lands.length) return null;
  const total = lands.reduce((sum, l) => sum + l.area_ha, 0);
  const on = (id) => allEntries().filter((e) => e.farmland === id).length;
  const rows = lands.map((l) => el('tr', { onclick: () => showFarmland(l.id) },
    el('td', {}, String(l.id), l.default_owned ? el('span', { class: 'fm-tag' }, 'owned at start') : null),
    el('td', {}, `${fmtCount(l.area_ha, 2)} ha`),
    el('td', {}, grouped(l.price), l.price_scale !== 1 ? el('span', { class: 'muted small' }, ` ×${l.price_scale}`) : null),
    el('td', {}, l.npc), el('td', {}, grouped(on(l.id)))));
  return card('lands', false,
    `Farmlands (${grouped(lands.length)}) · ${fmtCount(total, 1)} ha in total · ${grouped(state.map.price_per_ha)} per ha`,
    el('table', { class: 'fm-cardtable' }, el('thead', {}, el('tr', {}, ['Farmland', 'Area', 'Price', 'Seller', 'Objects'].map((h) => el('th', {}, h)))),
      el('tbody', {}, rows)));
}

export function fieldsCard() {
  const fields = state.pictures && state.pictures.fields;
  if (!fields || (!fields.list.length && !fields.notes.length)) return null;
  const bad = fields.list.filter((f) => f.problems.length);
  const sorted = [...bad, ...fields.list.filter((f) => !f.problems.length)];
  const summary = `Fields (${grouped(fields.list.length)})` +
    (bad.length ? ` · ${plural(bad.length, 'field')} with a problem` : ' · each tied to its own farmland');
  return card('fields', bad.length > 0, summary, el('div', {},
    el('p', { class: 'muted small' }, 'Numbered the way the game numbers them. A field with a problem is not tied to a farmland: the game logs an error and the field cannot be bought with its land. Click a field to see it on the map.'),
    fields.notes.map((n) => el('p', { class: 'warn small' }, n)),
    el('table', { class: 'fm-cardtable' }, el('thead', {}, el('tr', {}, ['Field', 'Name in the i3d', 'What the game says'].map((h) => el('th', {}, h)))),
      el('tbody', {}, sorted.map((f) => el('tr', { class: f.problems.length ? 'problem' : null, onclick: () => showField(f) },
        el('td', {}, String(f.number)), el('td', {}, f.name), el('td', {}, f.problems.length ? f.problems.join(' ') : 'Fine')))))));
}

Object.assign(farmParts, { renderList, hoverRow, scrollRowIntoView, entryMenu });
