// The add dialog of the Farms tab: something from the shop given to a farm, standing where the
// user says or picks on the map, or for a hand tool hanging on a rack.

import { el, fill, fmtCount, busy, toast } from '../core/dom.js';
import { invoke } from '../core/shell.js';
import {
  TEXTS, MARKER_R, kindOne, entryKey, allEntries, farmInfo, farmChoices, inWords, grouped, lastParts, svgEl, shapePath,
} from './model.js';
import { reloadAfterChange } from './changes.js';
import { dialogLayer, section, note } from './dialog.js';
import { startPick, endPick, focusMap } from './map.js';
import { state, reloadFarms, farmParts } from './state.js';

const ADD_KINDS = [
  ['placeables', 'Placeable', 'A building, silo, sell point and the like. It stands where you put it.'],
  ['vehicles', 'Vehicle', 'A tractor, trailer, tool or pallet. It is parked where you put it.'],
  ['handTools', 'Hand tool', 'A chainsaw, brush or the like. It hangs on a rack or toolbox of a placeable, or the farm just owns it.'],
];
const SHOP_SHOWN = 150;
let shop = { id: '', items: null };
let addOpen = false;

async function shopItems(id) {
  if (shop.id !== id || !shop.items) {
    const items = await busy(TEXTS.readingShop, () => invoke('farm_store', { id }));
    if (!items) return null;
    shop = { id, items };
  }
  return shop.items;
}

// The first thing that keeps the entry from being added, or null.
function addProblem(f, size) {
  if (!f.item) return 'Pick something from the list.';
  if (f.kind === 'handTools') return null;
  const blank = (v) => v.trim() === '';
  const num = (v) => Number.isFinite(Number(v.trim()));
  if (blank(f.x) || blank(f.z) || !num(f.x) || !num(f.z)) return 'Pick where it should stand.';
  const [W, H] = size;
  if (Math.abs(Number(f.x)) > W / 2 || Math.abs(Number(f.z)) > H / 2) return `That is off the map (it runs from ${fmtCount(-W / 2)} to ${fmtCount(W / 2)}).`;
  if (!num(f.rot || '0') || (!blank(f.y) && !num(f.y))) return 'Heading and height must be numbers.';
  return null;
}

function newEntry(f) {
  const n = (v) => (v.trim() === '' ? 0 : Number(v));
  const placed = f.kind !== 'handTools';
  return {
    kind: f.kind, filename: f.item.filename, farm_id: f.farm, price: f.item.price ?? null,
    x: n(f.x), z: n(f.z), rot_y: n(f.rot), y: f.y.trim() === '' ? null : Number(f.y),
    starter: placed && f.starter, with_farmland: f.kind === 'placeables' && f.withLand,
    holder: f.kind === 'handTools' && f.holder ? f.holder : null,
  };
}

function holderLabel(h) {
  const tool = allEntries().find((e) => e.kind === 'handTools' && e.holder === h.unique_id);
  return [h.name || h.unique_id, h.slot !== null && h.slot !== undefined ? `holder ${h.slot}` : '',
    h.farm_id !== null && h.farm_id !== undefined ? farmInfo(h.farm_id).short : '', tool ? `has ${tool.name || tool.tag}` : '']
    .filter(Boolean).join(' · ');
}

function shopRow(it, chosen, choose) {
  const tags = [it.source === 'map' ? el('span', { class: 'fm-tag', title: 'A store item of this map' }, 'map') : null,
    it.in_shop ? null : el('span', { class: 'fm-tag', title: 'The shop does not show it (showInStore is false), like selling stations and other map objects.' }, 'not in the shop')];
  const line = [inWords(it.category), it.price === null || it.price === undefined ? '' : grouped(it.price), lastParts(it.filename)].filter(Boolean).join(' · ');
  return el('button', { class: 'fm-shop-item' + (chosen ? ' chosen' : ''), title: it.filename, onclick: choose },
    el('span', {}, it.name, ' ', tags), el('span', { class: 'muted small' }, line));
}

function shopMatches(items, kind, text) {
  const t = text.trim().toLowerCase();
  return items.filter((it) => it.kind === kind && (!t ||
    [it.name, it.category, inWords(it.category), it.type_name, it.filename].join(' ').toLowerCase().includes(t)));
}

export async function openAddDialog(kind = null, spot = null, farmId = 1) {
  if (addOpen || !state.map) return;
  const id = state.id;
  addOpen = true;
  const items = await shopItems(id);
  if (!items || state.id !== id) { addOpen = false; return; }
  const f = { kind: ADD_KINDS.some(([k]) => k === kind) ? kind : 'placeables', item: null, farm: farmId, holder: '',
    x: spot ? spot[0].toFixed(1) : '', z: spot ? spot[1].toFixed(1) : '', rot: '0', y: '', starter: kind === 'vehicles', withLand: false };
  const ui = addFields(f, items);
  let layer = null;
  const close = () => { if (state.pick) endPick(null); layer.close(); addOpen = false; };
  const add = async () => {
    if (ui.check()) return;
    const entry = newEntry(f);
    const answer = await busy(TEXTS.adding, () => invoke('farm_add', { id, entry, label: `Add default ${kindOne(f.kind)} ${f.item.name}` }));
    if (!answer) return;
    close();
    state.focus = entryKey(answer.kind, answer.index);
    state.hiddenFarms.delete(String(entry.farm_id));
    await reloadAfterChange();
    toast(`${f.item.name} added to ${farmInfo(entry.farm_id).short} in ${answer.file}` + (answer.created ? ' (the file was made for it)' : '') +
      (answer.y !== null && answer.y !== undefined ? `, at height ${fmtCount(answer.y, 2)}` : '') + '.');
    await reloadFarms();
  };
  const pickSpot = () => {
    layer.overlay.hidden = true;
    focusMap();
    startPick((where) => {
      layer.overlay.hidden = false;
      if (where) { ui.setSpot(where); ui.rot.focus(); } else ui.pickButton.focus();
    });
  };
  const addButton = el('button', { class: 'btn primary', title: 'Add it (Ctrl+Enter). The file is backed up first.', onclick: add }, 'Add');
  const box = el('div', { class: 'dialog fm-dialog', role: 'dialog', 'aria-modal': 'true' },
    el('h3', {}, 'Add to a farm'),
    note("A new savegame starts with it. It goes at the end of the map's default list, written the way the game's own maps write it."),
    ui.body(pickSpot),
    el('div', { class: 'dialog-buttons' }, ui.problem,
      el('button', { class: 'btn', onclick: close }, 'Cancel'), addButton));
  ui.bindAdd(addButton);
  layer = dialogLayer(box, { leave: close, submit: add });
  ui.find.focus();
}

// The add dialog's fields, bound to the record `f`; every change checks the dialog again.
function addFields(f, items) {
  const form = addForm(f, items);
  const check = () => checkAdd(form);
  return {
    problem: form.problem, find: form.find, rot: form.rot, check,
    get pickButton() { return form.pickButton; },
    setSpot: ([sx, sz]) => { f.x = form.x.value = sx.toFixed(1); f.z = form.z.value = sz.toFixed(1); check(); },
    bindAdd: (button) => { form.addButton = button; check(); },
    body: (pickSpot) => {
      drawAddKind(form, pickSpot);
      // Marked with the entry's members, which the program names in a refusal of the entry.
      const what = section('What', el('div', { 'data-error-field': 'kind' }, form.kinds),
        el('div', { 'data-error-field': 'filename' }, form.find, form.list), form.count);
      return el('div', {}, what, el('div', { 'data-error-field': 'farm_id' }, section('Farm', form.farm)), form.rest);
    },
  };
}

// The fields' state: the record, the shop's items and the inputs; the Add and "Pick on the map"
// buttons join once they are made.
function addForm(f, items) {
  const form = { f, items, problem: el('span', { class: 'fm-problem small' }), addButton: null, pickButton: null,
    find: el('input', { type: 'search', placeholder: 'Search by name, brand, category or file…', 'aria-label': 'Search the shop' }),
    list: el('div', { class: 'fm-shop' }), count: note(''), kinds: el('div', { class: 'fm-addkinds' }), rest: el('div') };
  form.find.addEventListener('input', () => drawShopList(form));
  const numberBox = (key, label, attrs = {}) => {
    const input = el('input', { type: 'text', inputmode: 'decimal', value: f[key], 'aria-label': label, ...attrs });
    input.addEventListener('input', () => { f[key] = input.value; checkAdd(form); });
    return input;
  };
  form.x = numberBox('x', 'x');
  form.z = numberBox('z', 'z');
  form.rot = numberBox('rot', 'Heading');
  form.y = numberBox('y', 'Height', { placeholder: 'terrain' });
  form.farm = el('select', { 'aria-label': 'Farm' }, farmChoices(null, f.farm));
  form.farm.addEventListener('change', () => { f.farm = Number(form.farm.value); });
  return form;
}

// Shows the first thing that keeps the entry from being added, and returns it (null when none).
function checkAdd(form) {
  const text = addProblem(form.f, state.map.size);
  // Nothing is said in red before anything was picked; Add waits for a pick all the same.
  form.problem.textContent = form.f.item ? text || '' : '';
  if (form.addButton) form.addButton.disabled = !!text;
  return text;
}

// The shop's items of the kind that match the search, the first SHOP_SHOWN of them.
function drawShopList(form) {
  const { f, items, list, count } = form;
  const all = shopMatches(items, f.kind, form.find.value);
  const shown = all.slice(0, SHOP_SHOWN);
  const empty = items.some((it) => it.kind === f.kind) ? 'Nothing matches the search.'
    : "Nothing of this kind found. Set the game folder in Settings to see the game's own items.";
  list.replaceChildren(...(shown.length
    ? shown.map((it) => shopRow(it, f.item === it, () => { f.item = it; drawShopList(form); checkAdd(form); }))
    : [note(empty)]));
  count.textContent = all.length > SHOP_SHOWN
    ? `${grouped(all.length)} found; the first ${grouped(SHOP_SHOWN)} are shown. Search to narrow them down.`
    : `${grouped(all.length)} to choose from. The map's own store items come first, then the game's.`;
}

// The kind buttons and what the chosen kind asks for: where it stands, or the rack it hangs on.
function drawAddKind(form, pickSpot) {
  const { f } = form;
  form.kinds.replaceChildren(...ADD_KINDS.map(([k, label, explain]) => el('button', {
    class: 'btn small fm-kind' + (f.kind === k ? ' on' : ''), 'aria-pressed': String(f.kind === k), title: explain,
    onclick: () => { if (f.kind === k) return; f.kind = k; f.item = null; f.starter = k === 'vehicles'; drawAddKind(form, pickSpot); } },
  svgEl('svg', { width: 14, height: 14, viewBox: '-8 -8 16 16' }, svgEl('path', { d: shapePath(k, MARKER_R), class: 'fm-key-shape' })), ' ', label)));
  form.pickButton = el('button', { class: 'btn small', title: 'Click the spot on the map', onclick: pickSpot }, 'Pick on the map');
  fill(form.rest,
    f.kind === 'handTools' ? null : whereSection(form),
    f.kind === 'handTools' ? holderSection(f) : optionsSection(f));
  drawShopList(form);
  checkAdd(form);
}

function whereSection(form) {
  const { x, z, rot, y } = form;
  return section('Where',
    el('div', { class: 'fm-add-fields' }, el('label', {}, 'x ', x), el('label', {}, 'z ', z), form.pickButton,
      el('label', {}, 'Heading ', rot, ' °'), el('label', {}, 'Height ', y)),
    note('Metres from the middle of the map: x to the right, z down the map. Pick the spot on the map, or right-click the map to start from there.'),
    note('Heading: 0 faces down the map, 90 faces right. Height: leave it empty to use the terrain\'s height there (a vehicle gets 10 cm more). The game puts it exactly at that height and does not level the ground under it.'));
}

function holderSection(f) {
  const holders = state.map.holders || [];
  const select = el('select', { 'aria-label': 'Hangs on' }, el('option', { value: '' }, 'No holder'),
    holders.map((h) => el('option', { value: h.unique_id, selected: f.holder === h.unique_id }, holderLabel(h))));
  select.addEventListener('change', () => { f.holder = select.value; });
  return section('Hangs on', select, note(holders.length
    ? 'A rack or toolbox of a default placeable or vehicle. Without one the farm owns the tool, but it hangs nowhere.'
    : 'None of the default placeables or vehicles has a rack or toolbox with an id yet, so the farm just owns the tool.'));
}

function optionsSection(f) {
  const option = (key, label, explain) => {
    const box = el('input', { type: 'checkbox', checked: f[key] });
    box.addEventListener('change', () => { f[key] = box.checked; });
    return el('div', {}, el('label', {}, box, ' ', label), note(explain));
  };
  return section('Options',
    f.kind === 'placeables' ? option('withLand', 'Goes with its farmland', 'Whoever owns the farmland under it owns it, and it is sold along with the land (boughtWithFarmlandOverwrite).') : null,
    option('starter', 'Only in the "New farmer" start', 'Other starts (Farm manager, Start from scratch) leave it out (defaultFarmProperty). The game\'s own maps do this for the starting vehicles.'));
}

Object.assign(farmParts, { openAddDialog });
