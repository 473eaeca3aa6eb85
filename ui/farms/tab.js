// The "Farms & placeables" tab: the map's starting equipment (the placeables, vehicles, items and
// hand tools every new savegame begins with), drawn on the map picture and listed with filters.
// Entries can be ticked and moved to another farm or removed, opened in the entry editor, and new
// ones added from the shop.

import { $, el, busy, toast, errText } from '../core/dom.js';
import { invoke, mapPictureUrl } from '../core/shell.js';
import { registerTab, registerDrop } from '../core/registry.js';
import { mapId } from '../core/frame.js';
import { TEXTS, entryIdentity, entryByKey } from './model.js';
import { state, farmsChanged } from './state.js';
import { mapBox, drawMap } from './map.js';
import { renderList, sideTop, listNotes, tickBar, farmlandsCard, fieldsCard } from './list.js';

// Ticks outlive a reload of the same map. An entry is named by its list and index, so a change
// (a move, its revert, an edit in the XML editor) can put another entry under a ticked key or
// give the entry another farm: the ticked entries are remembered as they were and a tick whose
// entry changed is dropped, so a tick never stands for a state the map no longer has.
registerDrop(({ reason }) => {
  if (state.map) state.tickedAs = new Map([...state.ticked].map((key) => [key, entryIdentity(entryByKey(key))]));
  state.map = null;
  if (!(reason === 'change' && state.keepPictures)) {
    state.pictures = null;
    if (state.overview && state.overview.url) URL.revokeObjectURL(state.overview.url);
    state.overview = null;
  }
  state.keepPictures = false;
  if (reason === 'other-map') state.filter = { kinds: new Set(), missing: false, text: '' };
});

export async function loadFarms(force = false) {
  const id = mapId();
  if (!id) return;
  if (force || !state.map || state.id !== id) {
    const held = state.pictures && state.pictures.id === id;
    if (!(state.overview && state.overview.id === id)) readOverview(id);
    const map = await busy(held ? TEXTS.reading : TEXTS.readingAll, () => invoke('farm_map', { id, pictures: !held }));
    if (!map || mapId() !== id) return;
    if (state.id !== id) resetForMap();
    state.id = id;
    state.map = map;
    if (map.pictures) state.pictures = picturesOf(id, map);
    const was = state.tickedAs || new Map();
    for (const key of [...state.ticked]) {
      const now = entryByKey(key);
      if (!now || (was.has(key) && was.get(key) !== entryIdentity(now))) state.ticked.delete(key);
    }
    state.tickedAs = null;
  }
  renderFarms();
}

// The map picture travels apart and comes when it comes: the list does not wait for it.
async function readOverview(id) {
  const overview = { id, url: null, note: null };
  state.overview = overview;
  try {
    overview.url = await mapPictureUrl(id);
  } catch (e) {
    overview.note = errText(e);
  }
  if (state.overview !== overview) {
    if (overview.url) URL.revokeObjectURL(overview.url);
    return;
  }
  if (state.map && mapId() === id) renderFarms();
}

// Another map: filters, ticks, hidden farms, the view, focus and popup start afresh; the map
// switches keep their values.
function resetForMap() {
  state.filter = { kinds: new Set(), missing: false, text: '' };
  state.ticked.clear();
  state.hiddenFarms.clear();
  state.view = null;
  state.focus = null;
  state.popup = null;
}

function picturesOf(id, map) {
  const p = map.pictures;
  let grid = null;
  if (p.grid) {
    const raw = atob(p.grid);
    grid = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i += 1) grid[i] = raw.charCodeAt(i);
  }
  return { id, outline: p.outline, grid, gridSize: p.grid_size, fields: map.fields };
}

export function renderFarms() {
  const view = $('tab-farms');
  if (!view) return;
  if (!state.map) { view.replaceChildren(); return; }
  const scroll = $('fm-list') ? $('fm-list').scrollTop : 0;
  view.replaceChildren(
    el('div', { class: 'fm-body' }, mapBox(),
      el('div', { id: 'fm-side', class: 'fm-side' }, sideTop(),
        el('div', { class: 'fm-notes' }, listNotes()),
        el('div', { id: 'fm-list', class: 'fm-list' }), tickBar(), farmlandsCard(), fieldsCard())));
  renderList();
  $('fm-list').scrollTop = scroll;
  drawMap();
}

// Farms, farmlands and the default lists are read from map.xml and the lists, the farmland layer
// as far as it can be: the tab works without the map i3d and says in its notes what it lacks.
// The parts raise their changes; the tab reads and draws again.
farmsChanged.on(({ load }) => (load ? loadFarms(true) : renderFarms()));

registerTab({ key: 'farms', label: 'Farms & placeables', order: 70, render: () => loadFarms().catch((e) => toast(errText(e), true)),
  withoutI3d: true });
