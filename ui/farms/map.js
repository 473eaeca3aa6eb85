// The map of the Farms tab: the map picture and the farmland outline on the shared map stage, with
// a vector layer in world metres laid over it (fields, farmland numbers, markers), the bar of its
// switches and the legend of the farms. Clicking the map closes the popup or, while a spot is being
// picked, picks it; right-clicking it offers to add something there.

import { el } from '../core/dom.js';
import { menu } from '../core/dialogs.js';
import { layerStage, fittedView } from '../core/layerstage.js';
import {
  MARKER_R, KIND_ORDER, kindMany, allEntries, farmInfo, farmKey, farmlandAt, farmlandById, describeFarmland, entryByKey, grouped, svgEl, shapePath,
} from './model.js';
import { state, drawFarms, farmParts } from './state.js';

// The closest the map zooms in, and the closest a jump to an entry does, in wholes of the map.
const MAX_ZOOM = 100;
const ENTRY_ZOOM = 10;
// How far an arrow key moves the map, in CSS pixels.
const ARROW_STEP = 60;

// The drawn map: its stage, the vector groups, the popup, the read-out and the note of a pick;
// `scaleDrawn` is the map's width the markers were last sized for.
let mapParts = null;
export const currentMap = () => mapParts;

// World metres to map sides (0 to 1 across the map) and back.
function toMap(x, z) {
  const [W, H] = state.map.size;
  return [(x + W / 2) / W, (z + H / 2) / H];
}
function toWorld([u, w]) {
  const [W, H] = state.map.size;
  return [u * W - W / 2, w * H - H / 2];
}
const onMap = ([x, z]) => Math.abs(x) <= state.map.size[0] / 2 && Math.abs(z) <= state.map.size[1] / 2;

// Where the world point (x, z) is on the stage, in CSS pixels.
export function stagePoint(x, z) {
  return mapParts.stage.toStage(...toMap(x, z));
}

// Brings the world rectangle into view, zoomed in at most to `most`.
function showArea(x0, z0, x1, z1, most) {
  if (!mapParts) return;
  mapParts.stage.showArea(...toMap(x0, z0), ...toMap(x1, z1), most ? { most } : {});
}

export function focusEntry(key, move) {
  state.focus = key;
  const e = entryByKey(key);
  if (move && e && e.pos && mapParts) {
    const d = Math.max(60, state.map.size[0] / 14);
    showArea(e.pos[0] - d, e.pos[2] - d, e.pos[0] + d, e.pos[2] + d, Math.max(ENTRY_ZOOM, state.view.k));
  }
  farmParts.drawMarkers();
  farmParts.renderList();
}

export function showFarmland(id) {
  const land = farmlandById(id);
  if (!land) return;
  state.switches.lands = true;
  const [x0, z0, x1, z1] = land.bounds;
  const m = Math.max(20, (x1 - x0) / 4);
  drawFarms();
  showArea(x0 - m, z0 - m, x1 + m, z1 + m);
}

export function showField(field) {
  state.switches.fields = true;
  drawFarms();
  const xs = field.points.map((p) => p[0]);
  const zs = field.points.map((p) => p[1]);
  if (!xs.length) return;
  showArea(Math.min(...xs) - 30, Math.min(...zs) - 30, Math.max(...xs) + 30, Math.max(...zs) + 30);
}

// The map marker of an entry, highlighted together with its row.
export function hoverMarker(key, on) {
  if (!mapParts) return;
  const g = mapParts.markers.querySelector(`[data-key="${CSS.escape(key)}"]`);
  if (!g) return;
  if (on && mapParts.markers.lastChild !== g) mapParts.markers.append(g);
  g.classList.toggle('hover', on);
}

export function focusMap() {
  if (mapParts) mapParts.stage.stage.focus({ preventScroll: true });
}

// Picking a spot: the callback gets [x, z], or nothing when cancelled.
export function startPick(callback) {
  farmParts.closePopup();
  state.pick = callback;
  if (mapParts) mapParts.pickNote.hidden = false;
}
export function endPick(spot) {
  const callback = state.pick;
  state.pick = null;
  if (mapParts) mapParts.pickNote.hidden = true;
  if (callback) callback(spot);
}

function mapClick(point) {
  const spot = toWorld(point);
  if (state.pick) {
    if (onMap(spot)) endPick(spot);
    return;
  }
  farmParts.closePopup();
}

function readout(point) {
  const spot = toWorld(point);
  if (!onMap(spot)) return '';
  const [x, z] = spot;
  const id = farmlandAt(x, z);
  let where = '';
  if (id !== null) where = describeFarmland(farmlandById(id));
  else if (state.pictures && state.pictures.grid) where = 'no farmland (cannot be bought)';
  return `x ${grouped(x)} · z ${grouped(z)} · ${where}`;
}

// After every frame of the stage: markers and numbers keep their size on screen, so they are drawn
// again when the map's size on screen changes; the popup follows its marker.
function afterFrame() {
  if (!mapParts) return;
  const width = mapParts.stage.mapRect().width;
  if (width === mapParts.scaleDrawn) {
    farmParts.drawPopup();
    return;
  }
  mapParts.scaleDrawn = width;
  farmParts.drawNumbers();
  farmParts.drawMarkers();
}

// The read-out under the pointer, the menu of the right button and the keys of the focused map.
function wireMap({ stage: s, popup, readout: read }) {
  const view = s.stage;
  view.addEventListener('pointerdown', (ev) => { if (!popup.contains(ev.target)) focusMap(); });
  view.addEventListener('pointermove', (ev) => { read.textContent = readout(s.mapPoint(ev)); });
  view.addEventListener('pointerleave', () => { read.textContent = ''; });
  view.addEventListener('contextmenu', (ev) => {
    const spot = toWorld(s.mapPoint(ev));
    if (!onMap(spot)) return;
    menu(ev, [
      ['Add a placeable here…', () => farmParts.openAddDialog('placeables', spot)],
      ['Add a vehicle here…', () => farmParts.openAddDialog('vehicles', spot)],
    ]);
  });
  const moves = { ArrowLeft: [ARROW_STEP, 0], ArrowRight: [-ARROW_STEP, 0], ArrowUp: [0, ARROW_STEP], ArrowDown: [0, -ARROW_STEP] };
  view.addEventListener('keydown', (ev) => {
    if (ev.target.closest('input, select, textarea')) return;
    if (ev.key === 'Escape') { if (state.pick) endPick(null); else farmParts.closePopup(); }
    else if (ev.key === '0') s.fit();
    else if (ev.key === '+' || ev.key === '=') s.zoomBy(1.25);
    else if (ev.key === '-') s.zoomBy(1 / 1.25);
    else if (moves[ev.key]) s.panBy(...moves[ev.key]);
    else return;
    ev.preventDefault();
  });
}

function switchBox(key, label, tip) {
  const box = el('input', { type: 'checkbox', checked: state.switches[key] });
  box.addEventListener('change', () => { state.switches[key] = box.checked; drawFarms(); });
  return el('label', { class: 'fm-switch', title: tip || null }, box, ' ', label);
}

function mapBar(zoomBar) {
  const pics = state.pictures;
  const hasFields = pics && pics.fields && (pics.fields.list.length > 0);
  const key = KIND_ORDER.map((kind) => el('span', { class: 'fm-key' },
    svgEl('svg', { width: 16, height: 16, viewBox: '-8 -8 16 16' }, svgEl('path', { d: shapePath(kind, MARKER_R), class: 'fm-key-shape' })),
    ' ', kindMany(kind)));
  return el('div', { class: 'fm-mapbar' }, zoomBar,
    pics && pics.outline ? switchBox('lands', 'Farmlands') : null,
    pics && pics.outline ? switchBox('numbers', 'Numbers', 'Write each farmland\'s number on it. Lime numbers are farmlands a new farm owns from the start.') : null,
    switchBox('objects', 'Objects'),
    hasFields ? switchBox('fields', 'Fields') : null,
    el('span', { class: 'fm-keys' }, key));
}

// Each farm's entries, as many as its lists hold, and how many of them have a place on the map.
function legend() {
  const counts = new Map();
  const placed = new Map();
  for (const e of allEntries()) {
    const k = farmKey(e);
    counts.set(k, (counts.get(k) || 0) + 1);
    placed.set(k, (placed.get(k) || 0) + (e.pos ? 1 : 0));
  }
  const keys = [...counts.keys()].sort((a, b) => (a === 'none') - (b === 'none') || Number(a) - Number(b));
  return el('div', { class: 'fm-legend' }, keys.map((k) => {
    const info = farmInfo(k === 'none' ? null : Number(k));
    const hidden = state.hiddenFarms.has(k);
    return el('button', { class: 'fm-legend-item' + (hidden ? ' off' : ''), 'aria-pressed': String(!hidden),
      title: hidden ? 'Show on map' : 'Hide on map',
      onclick: () => { if (hidden) state.hiddenFarms.delete(k); else state.hiddenFarms.add(k); drawFarms(); } },
    el('i', { style: `background:${info.colour}` }), `${info.short}: ${grouped(counts.get(k))}` +
      (placed.get(k) !== counts.get(k) ? ` (${grouped(placed.get(k))} on the map)` : ''));
  }));
}

// The pictures under the markers, kept while their address stays: a tab drawn again finds them
// loaded and shows them in its first frame.
const heldPictures = new Map();  // role -> img
function heldPicture(role, url, className) {
  const held = heldPictures.get(role);
  if (held && held.getAttribute('src') === url) return held;
  const img = el('img', { class: className, src: url, alt: '', hidden: true });
  heldPictures.set(role, img);
  return img;
}

// The map picture and, with the farmlands switched on, their outline: the layers of the stage.
// Both are smoothed where the map shows them smaller than they are, so that no line of the outline
// drops out of a shrunk map.
function mapLayers() {
  const pics = state.pictures;
  const layers = [];
  if (state.overview && state.overview.url) layers.push({ source: heldPicture('overview', state.overview.url, 'fm-map-pic'), smooth: true });
  if (pics && pics.outline && state.switches.lands) layers.push({ source: heldPicture('outline', pics.outline, 'fm-map-pic fm-outline'), smooth: true });
  return layers;
}

export function mapBox() {
  const [W, H] = state.map.size;
  if (!state.view) state.view = fittedView();
  const markers = svgEl('g', { class: 'fm-markers' });
  const numbers = svgEl('g', { class: 'fm-numbers' });
  const fields = svgEl('g', { class: 'fm-fields' });
  const svg = svgEl('svg', { class: 'fm-vector', viewBox: `${-W / 2} ${-H / 2} ${W} ${H}`, preserveAspectRatio: 'none' },
    fields, numbers, markers);
  const popup = el('div', { class: 'fm-popup', hidden: true });
  const read = el('div', { class: 'fm-readout' });
  const pickNote = el('div', { class: 'fm-picknote', hidden: !state.pick }, 'Click the map where it should stand · Esc cancels');
  const s = layerStage({ view: state.view, maxZoom: MAX_ZOOM, aspect: W / H, onView: afterFrame, onClick: mapClick,
    pans: (ev) => ev.button === 0 && !popup.contains(ev.target) });
  s.stage.classList.add('fm-view');
  s.stage.tabIndex = 0;
  const layers = mapLayers();
  s.overlay(el('div', { class: 'fm-overlay' }, svg));
  s.stage.append(popup, read, pickNote, ...layers.map((l) => l.source));
  mapParts = { stage: s, layers, markers, numbers, fields, popup, readout: read, pickNote, scaleDrawn: null };
  wireMap(mapParts);
  return el('div', { class: 'fm-map-wrap' }, mapBar(s.bar), s.stage, legend());
}

// Draws the map once its box is in the page.
export function drawMap() {
  if (mapParts) mapParts.stage.show(mapParts.layers);
}
