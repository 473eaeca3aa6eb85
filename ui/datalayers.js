// The "Data layers" tab: the list of density maps and info layers, the map view that lays layer
// pictures over the map, the layer painter, export / replace / copy into the map, and the
// "Field work directions" card that the map setup view shows. Other tabs open a layer in the
// painter through the part 'dataLayers' (see openInPainter).

import { $, el, errText, plural, fmtCount, fmtBytes, fmtBytesApart, breakablePath, tableBox, toast, busy } from './core/dom.js';
import { ask } from './core/dialogs.js';
import { vrnShell, invoke, dialog, mapPictureUrl, readAnswer } from './core/shell.js';
import { registerTab, registerDrop, registerGuard, provide } from './core/registry.js';
import { mapId, mapArgs, afterChange, autoRefreshCaches, showTab } from './core/frame.js';
import { layerStage, fittedView } from './layerstage.js';

// Everything but `view` belongs to the open map and never outlives it. The painter belongs to the
// map and the layer it was opened on (`mapId`, `layer`): a save goes there, whatever is open.
const dl = {
  layers: [],
  view: 'list',
  shown: {},        // path -> { picture, opacity, field, status, error, legendOpen }
  zoom: fittedView(), // the view of the map, shared by the map view and the painter
  painter: null,    // the open painting, see paintLayer
};
// The map view's pictures are at most 2048 px a side: zoomed in up to about 30 screen pixels each.
const MAP_VIEW_MAX_ZOOM = 64;
let overviewUrl;    // the map's overview picture: undefined until asked for, null when there is none
let generation = 0; // counts drops, so that a picture asked for before one is not kept after it

// The PNG last exported of each layer ("map id\nlayer path"), while the program runs: the file
// dialog of "Replace from PNG…" starts there.
const exported = new Map();
const exportKey = (id, path) => id + '\n' + path;

const discardQuestion = (p) => ask('Discard the unsaved painting on ' + shortName(p.layer) + '?', 'Unsaved changes', { okLabel: 'Discard' });

// Drops the painter; answers the note for the user when it held unsaved painting.
function dropPainter() {
  const p = dl.painter;
  dl.painter = null;
  return p && p.dirty ? 'The unsaved painting on ' + shortName(p.layer) + ' was discarded: the map changed.' : undefined;
}

// After a change the pictures are drawn again from the files (the ticks stay); the painter stays
// only after its own save, since its values may no longer be the file's. Another map starts empty.
registerDrop(({ reason, from }) => {
  if (reason === 'backup-deleted') return undefined;
  generation++;
  if (overviewUrl) URL.revokeObjectURL(overviewUrl);
  overviewUrl = undefined;
  if (reason === 'other-map') {
    dl.layers = [];
    dl.shown = {};
    dl.zoom = fittedView();
    return dropPainter();
  }
  for (const s of Object.values(dl.shown)) {
    delete s.picture;
    delete s.error;
    s.status = '';
  }
  return reason === 'change' && from === 'data' ? undefined : dropPainter();
});

// Leaving the map, reading it afresh or reverting a change asks first about unsaved painting.
registerGuard(async () => {
  const p = dl.painter;
  if (!p || !p.dirty) return true;
  if (!(await discardQuestion(p))) return false;
  if (dl.painter === p) {
    dl.painter = null;
    drawDataLayers();
  }
  return true;
});

// The tab's own changes: an open painter is kept.
const changed = (message) => afterChange(message, { from: 'data' });

// ---- values form and colours ----

// The colour of a value, as the back end draws it (32-bit float arithmetic).
function layerColor(value) {
  if (value === 1) return [160, 194, 19];
  const f = Math.fround;
  const hue = f(f(f(value) * f(137.508)) % 360);
  const l = value % 2 === 0 ? f(0.58) : f(0.68);
  const c = f(f(1 - Math.abs(f(f(2 * l) - 1))) * f(0.72));
  const h = f(hue / 60);
  const x = f(c * f(1 - Math.abs(f(f(h % 2) - 1))));
  const m = f(l - f(c / 2));
  const rgb = [[c, x, 0], [x, c, 0], [0, c, x], [0, x, c], [x, 0, c]][Math.floor(h)] || [c, 0, x];
  return rgb.map((v) => Math.max(0, Math.min(255, Math.floor(f(f(v + m) * 255)))));
}

const shortName = (layer) => (layer.referenced ? layer.role : layer.path.split('/').pop());
const shellToken = () => vrnShell.token;

// layer_values answers bytes: width, height and bytes per value, then the values. The values are
// viewed where they arrived (12 is a multiple of every element size), never copied.
export async function fetchLayerValues(id, path) {
  const res = await fetch('/invoke/layer_values', {
    method: 'POST',
    headers: { 'content-type': 'application/json', 'x-vrn-token': shellToken() },
    body: JSON.stringify({ id, path }),
  });
  if (res.status !== 200) return readAnswer(res);
  const buf = await res.arrayBuffer();
  const head = new DataView(buf, 0, 12);
  const width = head.getUint32(0, true);
  const height = head.getUint32(4, true);
  const bytes = head.getUint32(8, true);
  const Kind = bytes === 1 ? Uint8Array : bytes === 2 ? Uint16Array : Uint32Array;
  const values = new Kind(buf, 12, (buf.byteLength - 12) / bytes);
  return { width, height, values };
}

// The body is put together by the browser from the head and the values' own bytes: no copy of
// the layer is made here.
async function savePaintedLayer(id, path, width, height, values) {
  const head = new DataView(new ArrayBuffer(12));
  head.setUint32(0, width, true);
  head.setUint32(4, height, true);
  head.setUint32(8, values.BYTES_PER_ELEMENT, true);
  const body = new Blob([head.buffer, new Uint8Array(values.buffer, values.byteOffset, values.byteLength)]);
  const res = await fetch('/invoke/layer_paint_save', {
    method: 'POST',
    headers: { 'content-type': 'application/octet-stream', 'x-vrn-token': shellToken(),
      'x-map': encodeURIComponent(id), 'x-layer': encodeURIComponent(path) },
    body,
  });
  return readAnswer(res);
}

// ---- the tab ----

// The read of the layer list under way and the map it reads: a layer opened from another tab waits
// for it.
let listRead = null;

// Reads the open map's layer list; answers whether `dl.layers` now holds that map's list.
function readLayerList() {
  const id = mapId();
  const promise = busy('Reading data layers…', () => invoke('data_layers', { id })).then((list) => {
    if (listRead && listRead.promise === promise) listRead = null;
    if (!list || mapId() !== id) return false;
    dl.layers = list;
    return true;
  });
  listRead = { id, promise };
  return promise;
}

async function loadDataLayers() {
  if (!(await readLayerList())) return;
  drawDataLayers();
  // The map picture both views lay layers over is read as soon as the tab shows, so that a
  // painter opened next waits only for its layer; pictures dropped after a change are read again.
  fetchPictures();
}
registerTab({ key: 'data', label: 'Data layers', order: 80, render: loadDataLayers });

// A button of a group of which one is on (the view, the painter's tool): marked and announced.
const toggleButton = (label, on, onclick) =>
  el('button', { class: 'btn small' + (on ? ' active' : ''), 'aria-pressed': on ? 'true' : 'false', onclick }, label);

function drawDataLayers() {
  const tab = $('tab-data');
  // A painter never shows on another map than its own.
  if (dl.painter && dl.painter.mapId !== mapId()) dl.painter = null;
  const views = el('div', { class: 'segmented' },
    ['list', 'map'].map((v) => toggleButton(v === 'list' ? 'List' : 'Map', dl.view === v, () => { dl.view = v; drawDataLayers(); })));
  const body = dl.painter ? painterView() : dl.view === 'list' ? layerListView() : layerMapView();
  tab.replaceChildren(el('div', { class: 'card' }, el('div', { class: 'card-head' },
    el('h2', {}, 'Data layers (' + fmtCount(dl.layers.length) + ')'), dl.painter ? null : views), body));
}

function layerListView() {
  const rows = dl.layers.map((l) => {
    const unreferenced = !l.referenced;
    const game = l.source === 'game';
    const paintTitle = paintRefusal(l);
    // The row's actions come first, so a table wider than its pane never scrolls them away.
    return el('tr', { 'data-path': l.path },
      el('td', { class: 'actions' }, el('div', { class: 'row-actions' },
        el('button', { class: 'btn small', disabled: l.missing, onclick: () => viewOnMap(l) }, 'View on map'),
        el('button', { class: 'btn small', disabled: l.missing || unreferenced, title: paintTitle, onclick: () => paintLayer(l) }, 'Paint…'),
        el('button', { class: 'btn small', disabled: l.missing, onclick: () => exportLayer(l) }, 'Export PNG'),
        game
          ? el('button', { class: 'btn small', disabled: l.missing, onclick: () => copyIntoMap(l) }, 'Copy into the map…')
          : el('button', { class: 'btn small', onclick: () => replaceFromPng(l) }, 'Replace from PNG…'))),
      el('td', { class: 'path' }, el('span', {}, breakablePath(l.path))),
      el('td', {}, l.kind.toUpperCase(), game ? el('span', { class: 'tag' }, 'base game') : null,
        l.missing ? el('span', { class: 'tag warn' }, 'not found') : null),
      el('td', { class: unreferenced ? 'role muted' : 'role' }, l.role),
      el('td', {}, l.channels === null || l.channels === undefined ? '-' : fmtCount(l.channels)),
      el('td', { class: 'size' }, l.missing ? '-' : fmtBytes(l.size)));
  });
  return [
    el('p', { class: 'muted' }, 'An imported PNG has to match the layer exactly (same size, same channels), and on a foliage layer ' +
      'every pixel has to use a foliage type that exists, or it is refused. GDM files are written in the same format as the original file.'),
    tableBox(el('table', { class: 'table data-layers' },
      el('thead', {}, el('tr', {}, ['', 'File', 'Type', 'Used for', 'Channels', 'Size'].map((h) =>
        el('th', { class: h === 'File' ? 'file' : null }, h)))),
      el('tbody', {}, rows))),
  ];
}

function viewOnMap(layer) {
  dl.view = 'map';
  if (!dl.shown[layer.path]) dl.shown[layer.path] = { opacity: 0.7, field: null };
  drawDataLayers();
  fetchPictures();
}

async function exportLayer(layer) {
  const id = mapId();
  const path = await busy('Converting to PNG…', () => invoke('layer_export', { id, path: layer.path }));
  if (!path) return;
  invoke('open_path', { path, reveal: true }).catch(() => {});
  toast('Exported to ' + path);
  exported.set(exportKey(id, layer.path), path);
  if (mapId() === id) loadDataLayers();
}

const hasPixelCounts = (res) => res.changed_pixels !== null && res.changed_pixels !== undefined;

// The question before a PNG replaces a layer, from the preview's answer.
export function replaceQuestion(layerPath, png, plan) {
  const what = hasPixelCounts(plan)
    ? fmtCount(plan.changed_pixels) + ' of ' + plural(plan.total_pixels, 'pixel') + ' would change (' +
      (plan.total_pixels ? (100 * plan.changed_pixels / plan.total_pixels) : 0).toFixed(2) + '%).'
    : 'The file would go from ' + fmtBytesApart(plan.old_size, plan.new_size).join(' to ') + '.';
  return 'Replace ' + layerPath + ' with the content of ' + png + '?\n\n' + what + '\n\n' +
    'If that is far more than you edited, this is probably the wrong PNG. The current file is backed up and the change can be reverted on the Backups tab.';
}

// " (1,234 pixels changed)." after a change of a GDM layer, "." otherwise.
const changedPixelsTail = (res) => (hasPixelCounts(res) ? ' (' + plural(res.changed_pixels, 'pixel') + ' changed).' : '.');

async function replaceFromPng(layer) {
  const id = mapId();
  const png = await dialog.open({ title: 'Select the PNG to replace ' + layer.path,
    filters: [{ name: 'PNG image', extensions: ['png'] }], defaultPath: exported.get(exportKey(id, layer.path)) });
  if (!png || mapId() !== id) return;
  const plan = await busy('Encoding and checking the PNG…', () => invoke('layer_import', { id, path: layer.path, png, apply: false }));
  if (!plan) return;
  if (plan.identical) { toast(layer.path + ' already has exactly this content - nothing to change.'); return; }
  if (!(await ask(replaceQuestion(layer.path, png, plan), 'Replace data layer', { okLabel: 'Replace' }))) return;
  const res = await busy('Writing the layer…', () => invoke('layer_import', { id, path: layer.path, png, apply: true }));
  if (!res || mapId() !== id) return;
  await changed(layer.path + ' replaced' + changedPixelsTail(res));
  autoRefreshCaches();
}

// A base-game layer gets a copy of its own first; answers the copy's path, or null.
async function copyIntoMap(layer) {
  if (layer.missing) { toast(layer.path + ' was not found. Set the game folder in Settings first.', true); return null; }
  const ok = await ask(shortName(layer) + ' is read straight from the base game:\n' + layer.path + '\n\nBase game files are never ' +
    'changed. Copy this layer into the map and point the map i3d at the copy, so the map has data of its own that can be edited?' +
    '\n\nThe i3d is backed up and the change can be reverted on the Backups tab.', 'Copy the layer into the map', { okLabel: 'Copy into the map' });
  if (!ok) return null;
  const copy = await busy('Copying the layer into the map…', () => invoke('layer_localize', mapArgs({ path: layer.path })));
  if (!copy) return null;
  if (dl.shown[layer.path]) { dl.shown[copy] = dl.shown[layer.path]; delete dl.shown[layer.path]; }
  await changed('Copied to ' + copy + '. The map now uses its own copy.');
  return copy;
}

// ---- map view ----

function layerMapView() {
  const referenced = dl.layers.filter((l) => !l.missing);
  const showAll = el('button', { class: 'btn small', onclick: () => {
    for (const l of referenced) if (l.referenced && !dl.shown[l.path]) dl.shown[l.path] = { opacity: 0.7, field: null };
    drawDataLayers();
    fetchPictures();
  } }, 'Show all');
  const rows = referenced.map((l) => layerMapRow(l));
  const { stage, bar, show, mapPoint } = layerStage({ view: dl.zoom, maxZoom: MAP_VIEW_MAX_ZOOM });
  const readout = el('div', { class: 'layer-readout muted' }, ' ');
  // Pictures of ticked layers, the first listed on top; the stage draws them from their images.
  const ticked = referenced.filter((l) => dl.shown[l.path] && dl.shown[l.path].picture && dl.shown[l.path].picture.url);
  const drawn = [];
  if (overviewUrl) drawn.push({ source: el('img', { class: 'layer-base', src: overviewUrl, alt: '', hidden: true }), smooth: true });
  for (const l of [...ticked].reverse()) {
    const s = dl.shown[l.path];
    drawn.push({ source: el('img', { class: 'layer-pic', src: s.picture.url, alt: shortName(l), hidden: true }), alpha: s.opacity });
  }
  stage.append(...drawn.map((d) => d.source));
  queueMicrotask(() => show(drawn));
  stage.addEventListener('mousemove', (e) => {
    const [fx, fy] = mapPoint(e);
    const parts = [];
    for (const l of ticked) {
      const p = dl.shown[l.path].picture;
      const [cols, rows2] = p.grid_size;
      const cx = Math.floor(fx * cols);
      const cy = Math.floor(fy * rows2);
      if (cx < 0 || cy < 0 || cx >= cols || cy >= rows2) continue;
      const cells = p.gridBytes || (p.gridBytes = Uint8Array.from(atob(p.grid), (ch) => ch.charCodeAt(0)));
      const index = cells[cy * cols + cx];
      if (index > 0 && p.legend[index - 1]) parts.push(shortName(l) + ': ' + p.legend[index - 1].label);
    }
    readout.textContent = parts.join(' · ') || ' ';
  });
  return el('div', { class: 'layer-map' }, el('div', { class: 'layer-side' }, showAll, rows), el('div', {}, bar, stage, readout));
}

const NOTHING_TO_DRAW = 'Every pixel of this layer is 0, so there is nothing to draw.';

function layerMapRow(l) {
  const s = dl.shown[l.path];
  const tick = el('input', { type: 'checkbox', checked: !!s, onchange: (e) => {
    if (e.target.checked) dl.shown[l.path] = { opacity: 0.7, field: null };
    else delete dl.shown[l.path];
    drawDataLayers();
    fetchPictures();
  } });
  const parts = [el('label', {}, tick, ' ', shortName(l))];
  if (s) {
    let status = '';
    let tip = null;
    if (s.status === 'reading') status = 'reading…';
    else if (s.error) { status = 'could not be read'; tip = s.error; }
    else if (s.picture && !s.picture.url) { status = 'empty'; tip = NOTHING_TO_DRAW; }
    else if (s.picture) status = (100 * s.picture.filled / (s.picture.width * s.picture.height)).toFixed(1) + '% filled';
    parts.push(el('span', { class: 'muted', title: tip }, status));
    parts.push(el('input', { type: 'range', min: 0.1, max: 1, step: 0.05, value: s.opacity, 'aria-label': 'Opacity', oninput: (e) => {
      s.opacity = Number(e.target.value);
      drawDataLayers();
    } }));
    const p = s.picture;
    if (p && p.fields.length > 1) {
      parts.push(el('label', {}, 'Colour by ', el('select', { onchange: (e) => {
        s.field = Number(e.target.value);
        s.picture = null;
        drawDataLayers();
        fetchPictures();
      } }, p.fields.map((f, i) => el('option', { value: i, selected: i === p.field }, f.name)))));
    }
    // The row is drawn again as its slider moves: a legend opened stays open.
    if (p && p.legend.length) parts.push(legendBlock(p, { open: !!s.legendOpen, onToggle: (open) => { s.legendOpen = open; } }));
  }
  return el('div', { class: 'layer-row' }, parts);
}

// The legend of a layer picture behind a link that opens and closes it; `onToggle(open)` lets a
// view that is drawn again keep it open.
function legendBlock(p, { open = false, onToggle = () => {} } = {}) {
  const total = p.width * p.height || 1;
  const title = p.legend.length === 1 ? 'what it marks' : p.legend_title + ': ' + plural(p.legend.length, 'colour');
  // A value without a name of its own is named as a value; a share too small to show is not 0.0%.
  const label = (text) => (/^\d+$/.test(String(text)) ? 'value ' + fmtCount(Number(text)) : text);
  const share = (pixels) => (pixels > 0 && 1000 * pixels < total ? 'under 0.1%' : (100 * pixels / total).toFixed(1) + '%');
  const rows = [...p.legend].sort((a, b) => b.pixels - a.pixels).map((e) => el('div', { class: 'legend-row' },
    el('span', { class: 'dot', style: 'background:rgb(' + e.color.join(',') + ')' }), ' ', label(e.label), ' ',
    el('span', { class: 'muted' }, share(e.pixels))));
  const box = el('div', { class: 'legend', hidden: !open }, rows);
  const link = el('a', { href: '#', 'aria-expanded': String(open), onclick: (e) => {
    e.preventDefault();
    box.hidden = !box.hidden;
    link.setAttribute('aria-expanded', String(!box.hidden));
    onToggle(!box.hidden);
  } }, title);
  return el('div', { class: 'legend-block' }, link, box);
}

// Reads the overview picture and the pictures of ticked layers not read yet, several layers at a
// time: each answer is laid in as it comes. An answer asked for before a drop is not kept; what the
// drop made stale is read again.
const PICTURE_READS = 4; // at once: each holds a whole layer's values on the back end while it draws
let overviewReading = false;
let picturesReading = 0;
function fetchPictures() {
  if (overviewUrl === undefined && !overviewReading) readOverview();
  const waiting = [];
  for (const l of dl.layers) {
    if (picturesReading + waiting.length >= PICTURE_READS) break;
    const s = dl.shown[l.path];
    if (!s || s.picture || s.error || s.status === 'reading') continue;
    s.status = 'reading';
    waiting.push([l, s]);
  }
  if (!waiting.length) return;
  drawDataLayers();
  for (const [l, s] of waiting) readPicture(l, s);
}

async function readOverview() {
  const round = generation;
  overviewReading = true;
  let url = null;
  try {
    url = await mapPictureUrl(mapId());
  } catch { /* no overview picture: the layers alone */ }
  overviewReading = false;
  if (round !== generation) {
    if (url) URL.revokeObjectURL(url);
    fetchPictures();
    return;
  }
  if (overviewUrl) URL.revokeObjectURL(overviewUrl);
  overviewUrl = url;
  // The list shows no picture: it is not drawn again under the user's pointer.
  if (url && (dl.painter || dl.view === 'map')) drawDataLayers();
}

async function readPicture(l, s) {
  const round = generation;
  picturesReading++;
  let picture = null;
  let error = null;
  try {
    picture = await invoke('layer_picture', mapArgs({ path: l.path, field: s.field }));
  } catch (e) {
    error = errText(e);
  }
  picturesReading--;
  if (round === generation) {
    s.status = '';
    if (error !== null) s.error = error;
    else s.picture = picture;
    if (dl.shown[l.path] === s) drawDataLayers();
  }
  fetchPictures();
}

// ---- the painter ----

// Why a layer of the list cannot be painted, or null when it can.
function paintRefusal(layer) {
  if (layer.missing) return 'The layer was not found.';
  if (!layer.referenced) return 'The map i3d does not use this file, so its channels are not known and it cannot be painted.';
  return null;
}

async function paintLayer(layer) {
  const before = dl.painter;
  if (before && before.dirty) {
    if (!(await discardQuestion(before))) return;
    if (dl.painter === before) dl.painter = null;
  }
  let target = layer;
  if (layer.source === 'game') {
    const copy = await copyIntoMap(layer);
    if (!copy) return;
    target = dl.layers.find((l) => l.path === copy) || { ...layer, path: copy, source: 'map' };
  }
  const id = mapId();
  // The map picture comes with the map view's, read once a map.
  if (overviewUrl === undefined && !overviewReading) readOverview();
  // Both asked for at once: the picture's command reads the layer without the work lock.
  const opened = await busy('Converting the layer with grleconvert…', async () => {
    const [picture, values] = await Promise.all([
      invoke('layer_picture', mapArgs({ path: target.path, field: null })),
      fetchLayerValues(id, target.path),
    ]);
    return { picture, values };
  });
  if (!opened || mapId() !== id) {
    drawDataLayers(); // a painting given up for this one is gone from the tab too
    return;
  }
  const { picture, values } = opened;
  const fields = picture.fields;
  const parts = fields.some((f) => !f.whole) ? fields.filter((f) => !f.whole) : fields;
  const part = parts.includes(fields[picture.field]) ? fields[picture.field] : parts[0];
  const first = picture.legend.find((e) => e.value !== 4294967295);
  dl.painter = {
    mapId: id, layer: target, picture, fields, parts, part, values: values.values, width: values.width, height: values.height,
    limit: 2 ** (8 * values.values.BYTES_PER_ELEMENT) - 1, canvas: null, drawnPart: null, colors: null, box: null,
    brushValue: first ? first.value : 1, tool: 'brush', size: 4, dirty: false, painted: false,
  };
  drawDataLayers();
}

function fieldOf(f, pixel) {
  const shifted = pixel >>> Math.min(f.shift, 31);
  return f.bits >= 32 ? shifted : shifted & ((2 ** f.bits) - 1);
}

// The pixel with the part set to the brush value.
function withPart(f, pixel, value) {
  if (f.whole || f.bits >= 32) return value >>> 0;
  const shift = Math.min(f.shift, 31);
  const mask = ((2 ** f.bits) - 1) * (2 ** shift);
  return ((pixel & ~mask) | ((value * (2 ** shift)) & mask)) >>> 0;
}

// Sets one value, widening the array to 32-bit values once when a value does not fit; grows the
// painter's box of changed pixels, which is all that is drawn again.
function setPixel(p, i, v) {
  if (v > p.limit) { p.values = Uint32Array.from(p.values); p.limit = 4294967295; }
  if (p.values[i] === v) return;
  p.values[i] = v;
  p.dirty = true;
  p.painted = true;
  const x = i % p.width;
  const y = (i - x) / p.width;
  const b = p.box;
  if (!b) { p.box = [x, y, x + 1, y + 1]; return; }
  if (x < b[0]) b[0] = x;
  if (y < b[1]) b[1] = y;
  if (x >= b[2]) b[2] = x + 1;
  if (y >= b[3]) b[3] = y + 1;
}

// The colour of each value of a part as the four bytes of an ImageData pixel read as one
// little-endian 32-bit number (0: not drawn), worked out once a value. A part of up to 16 bits
// keeps them in `table`, where UNKNOWN marks a value not met yet, for the drawing loop to read
// without a call a pixel. Colours are kept as signed numbers, which stay small integers in the loop.
// Pixels of one or two bytes also get `byPixel`, the colour of every pixel value there can be, so
// that drawing is one look-up a pixel (`byPixelBytes` says for which element size).
const UNKNOWN = 1; // no colour: every colour drawn is opaque, and 0 is see-through
function partColors(part, values) {
  const table = part.bits <= 16 ? new Int32Array(2 ** part.bits).fill(UNKNOWN) : null;
  const others = new Map();
  const colorOf = (k) => {
    if (k === 0 && !part.zero) return 0;
    let c = table ? table[k] : others.get(k);
    if (c !== undefined && c !== UNKNOWN) return c;
    const [r, g, b] = layerColor(k);
    c = (255 << 24) | (b << 16) | (g << 8) | r;
    if (table) table[k] = c;
    else others.set(k, c);
    return c;
  };
  if (table && !part.zero) table[0] = 0;
  const bytes = values.BYTES_PER_ELEMENT;
  let byPixel = null;
  if (bytes <= 2) {
    const shift = Math.min(part.shift, 31);
    const mask = part.bits >= 16 ? 0xFFFF : (2 ** part.bits) - 1;
    byPixel = new Int32Array(2 ** (8 * bytes));
    for (let v = 0; v < byPixel.length; v++) byPixel[v] = colorOf((v >>> shift) & mask);
  }
  return { table, colorOf, byPixel, byPixelBytes: byPixel ? bytes : 0 };
}

// Colours `count` values from `values[from]` on into `out[at]` on through the part's table.
function colourRun(values, from, count, out, at, shift, mask, table, colorOf) {
  for (let i = from, o = at, end = from + count; i < end; i++, o++) {
    const k = (values[i] >>> shift) & mask;
    let c = table[k];
    if (c === UNKNOWN) c = colorOf(k);
    out[o] = c;
  }
}

// The same through the colour of every pixel value.
function colourRunByPixel(values, from, count, out, at, byPixel) {
  for (let i = from, o = at, end = from + count; i < end; i++, o++) out[o] = byPixel[values[i]];
}

// Draws the rectangle [x0, x1) × [y0, y1) of the painting from its values.
function drawPainterBox(p, x0, y0, x1, y1) {
  const w = x1 - x0;
  const h = y1 - y0;
  if (w <= 0 || h <= 0) return;
  const ctx = p.canvas.getContext('2d');
  const out = new Int32Array(w * h);
  const shift = Math.min(p.part.shift, 31);
  const mask = p.part.bits >= 32 ? 0xFFFFFFFF : (2 ** p.part.bits) - 1;
  const { table, colorOf, byPixel, byPixelBytes } = p.colors;
  const values = p.values;
  if (byPixel && byPixelBytes === values.BYTES_PER_ELEMENT) {
    if (w === p.width) colourRunByPixel(values, y0 * p.width, w * h, out, 0, byPixel); // whole rows: one run
    else for (let y = 0; y < h; y++) colourRunByPixel(values, (y0 + y) * p.width + x0, w, out, y * w, byPixel);
  } else if (table && w === p.width) {
    colourRun(values, y0 * p.width, w * h, out, 0, shift, mask, table, colorOf); // whole rows: one run
  } else if (table) {
    for (let y = 0; y < h; y++) colourRun(values, (y0 + y) * p.width + x0, w, out, y * w, shift, mask, table, colorOf);
  } else {
    for (let y = 0, o = 0; y < h; y++) {
      for (let i = (y0 + y) * p.width + x0, end = i + w; i < end; i++, o++) {
        out[o] = colorOf(((values[i] >>> shift) & mask) >>> 0);
      }
    }
  }
  ctx.putImageData(new ImageData(new Uint8ClampedArray(out.buffer), w, h), x0, y0);
}

function drawWholePainting(p) {
  p.colors = partColors(p.part, p.values);
  p.drawnPart = p.part;
  p.box = null;
  drawPainterBox(p, 0, 0, p.width, p.height);
}

// Draws what the last tool changed, nothing more.
function drawPainterChanges(p) {
  const b = p.box;
  p.box = null;
  if (b) drawPainterBox(p, b[0], b[1], b[2], b[3]);
}

// One dab of the brush centred on the layer pixel (x, y): a square of 2 × size − 1 pixels, cut at
// the layer's edges.
function brush(p, x, y) {
  const s = p.size;
  for (let yy = Math.max(0, y - s + 1); yy < Math.min(p.height, y + s); yy++) {
    for (let xx = Math.max(0, x - s + 1); xx < Math.min(p.width, x + s); xx++) {
      const i = yy * p.width + xx;
      setPixel(p, i, withPart(p.part, p.values[i], p.brushValue));
    }
  }
}

// A drag of the brush from the layer point `from` to `to` (fractions kept): dabs at steps of at
// most half the brush's width, so a pointer that moves faster than its events still leaves a line.
function stroke(p, from, to) {
  const half = (2 * p.size - 1) / 2;
  const dx = to[0] - from[0];
  const dy = to[1] - from[1];
  const steps = Math.max(1, Math.ceil(Math.hypot(dx, dy) / half));
  for (let i = 1; i <= steps; i++) brush(p, Math.floor(from[0] + (dx * i) / steps), Math.floor(from[1] + (dy * i) / steps));
}

// Fills the 4-connected area of the start pixel's value of the part.
function fill(p, x, y) {
  const start = fieldOf(p.part, p.values[y * p.width + x]);
  if (start === fieldOf(p.part, withPart(p.part, 0, p.brushValue))) return;
  const stack = [y * p.width + x];
  while (stack.length) {
    const i = stack.pop();
    if (fieldOf(p.part, p.values[i]) !== start) continue;
    setPixel(p, i, withPart(p.part, p.values[i], p.brushValue));
    const cx = i % p.width;
    if (cx + 1 < p.width) stack.push(i + 1);
    if (cx > 0) stack.push(i - 1);
    if (i + p.width < p.values.length) stack.push(i + p.width);
    if (i >= p.width) stack.push(i - p.width);
  }
}

function replace(p, x, y) {
  const from = fieldOf(p.part, p.values[y * p.width + x]);
  for (let i = 0; i < p.values.length; i++) {
    if (fieldOf(p.part, p.values[i]) === from) setPixel(p, i, withPart(p.part, p.values[i], p.brushValue));
  }
}

// The painting's canvas, one canvas pixel a layer pixel, which the stage draws from (it is not
// shown itself): made once a painter, kept while the tab is drawn again, and drawn whole only when
// another part is shown.
function painterCanvas(p) {
  if (!p.canvas) p.canvas = el('canvas', { class: 'painter-layer', width: p.width, height: p.height, hidden: true });
  return p.canvas;
}

// How opaque the painting is drawn over the map picture: see-through at first, so that a layer
// whose every pixel is set (farmlands) does not hide the map; the choice holds for the session.
const PAINTER_OPACITY_KEY = 'painterOpacity';
const PAINTER_OPACITY_FIRST = 0.6;
function painterOpacity() {
  let v = NaN;
  try { v = Number(sessionStorage.getItem(PAINTER_OPACITY_KEY) ?? NaN); } catch { /* no session storage */ }
  return v >= 0.1 && v <= 1 ? v : PAINTER_OPACITY_FIRST;
}
function keepPainterOpacity(v) {
  try { sessionStorage.setItem(PAINTER_OPACITY_KEY, String(v)); } catch { /* no session storage: this painter only */ }
}

// A zoom that shows a layer pixel at up to some 20 screen pixels.
const painterMaxZoom = (p) => Math.max(4, Math.max(p.width, p.height) / 32);

// The painter's stage: the map view's stage with the layer's canvas over the map picture, the
// brush's outline at the pointer, and a press of the left button painting (the other buttons, or
// the left one with Space held, pan).
function painterStage(p) {
  const layerCanvas = painterCanvas(p);
  const outline = el('div', { class: 'brush-outline', hidden: true });
  let pointer = null; // the last pointer position on the stage, for the outline after a zoom
  let stageParts = null;
  // Where a pointer is on the layer, in layer pixels with their fractions.
  const layerPoint = (e) => {
    const [u, w] = stageParts.mapPoint(e);
    return [u * p.width, w * p.height];
  };
  const placeOutline = () => {
    if (!stageParts || !pointer || p.tool !== 'brush') { outline.hidden = true; return; }
    const [x, y] = layerPoint(pointer).map(Math.floor);
    const r = stageParts.stage.getBoundingClientRect();
    const v = dl.zoom;
    const px = (v.k * r.width) / p.width; // screen pixels a layer pixel
    const py = (v.k * r.height) / p.height;
    outline.style.left = (v.x * r.width + (x - p.size + 1) * px) + 'px';
    outline.style.top = (v.y * r.height + (y - p.size + 1) * py) + 'px';
    outline.style.width = ((2 * p.size - 1) * px) + 'px';
    outline.style.height = ((2 * p.size - 1) * py) + 'px';
    outline.hidden = false;
  };
  const pans = (e) => e.button !== 0 || spaceHeld;
  stageParts = layerStage({ view: dl.zoom, maxZoom: painterMaxZoom(p), pans, onView: placeOutline });
  const { stage, canvas, bar, show, redraw } = stageParts;
  canvas.classList.add('painter-canvas');
  stage.classList.add('painter-stage');
  stage.style.aspectRatio = p.width + ' / ' + p.height;
  const drawn = [];
  if (overviewUrl) drawn.push({ source: el('img', { class: 'layer-base', src: overviewUrl, alt: '', hidden: true }), smooth: true });
  const painting = { source: layerCanvas, alpha: painterOpacity() };
  drawn.push(painting);
  stage.append(...drawn.map((d) => d.source), outline);
  queueMicrotask(() => show(drawn));
  const opacity = el('label', {}, 'Opacity ', el('input', { type: 'range', min: 0.1, max: 1, step: 0.05, value: painting.alpha,
    'aria-label': 'Layer opacity', oninput: (e) => {
      painting.alpha = Number(e.target.value);
      keepPainterOpacity(painting.alpha);
      redraw();
    } }));

  let last = null; // the layer point of the stroke under way
  const changed = () => { drawPainterChanges(p); redraw(); };
  stage.addEventListener('pointerdown', (e) => {
    if (pans(e)) return;
    const at = layerPoint(e);
    const [x, y] = at.map(Math.floor);
    const inside = x >= 0 && y >= 0 && x < p.width && y < p.height;
    if (p.tool === 'brush') {
      last = at;
      try { stage.setPointerCapture(e.pointerId); } catch { /* a pointer the page made up */ }
      brush(p, x, y);
    } else if (inside && p.tool === 'fill') fill(p, x, y);
    else if (inside) replace(p, x, y);
    changed();
  });
  stage.addEventListener('pointermove', (e) => {
    pointer = { clientX: e.clientX, clientY: e.clientY };
    placeOutline();
    if (!last) return;
    const at = layerPoint(e);
    stroke(p, last, at);
    last = at;
    changed();
  });
  const endStroke = () => { last = null; };
  stage.addEventListener('pointerup', endStroke);
  stage.addEventListener('pointercancel', endStroke);
  stage.addEventListener('pointerleave', () => { pointer = null; placeOutline(); });
  return { stage, bar, redraw, opacity };
}

// Space held: the left button pans the painter's map.
let spaceHeld = false;
window.addEventListener('keydown', (e) => {
  if (e.code !== 'Space' || (e.target.closest && e.target.closest('input, select, textarea, button'))) return;
  spaceHeld = true;
  if (dl.painter) e.preventDefault(); // not a scroll of the tab
});
window.addEventListener('keyup', (e) => { if (e.code === 'Space') spaceHeld = false; });

function painterView() {
  const p = dl.painter;
  const { stage, bar, redraw, opacity } = painterStage(p);
  const options = p.part.options.length ? p.part.options : [];
  const valueSelect = el('select', { 'aria-label': 'Value', onchange: (e) => { p.brushValue = Number(e.target.value); } },
    p.part.zero ? null : el('option', { value: 0, selected: p.brushValue === 0 }, 'nothing'),
    options.map(([v, name]) => el('option', { value: v, selected: v === p.brushValue }, name)),
    options.length ? null : Array.from({ length: Math.min(2 ** Math.min(p.part.bits, 8), 256) - 1 }, (_, i) => i + 1)
      .map((v) => el('option', { value: v, selected: v === p.brushValue }, String(v))));
  const tools = el('div', { class: 'painter-tools' },
    ['brush', 'fill', 'replace'].map((t) => toggleButton(t[0].toUpperCase() + t.slice(1), p.tool === t, () => { p.tool = t; drawDataLayers(); })),
    el('label', {}, 'Size ', el('input', { type: 'number', min: 1, max: 64, value: p.size, 'aria-label': 'Brush size', onchange: (e) => { p.size = Math.max(1, Number(e.target.value) || 1); } })),
    p.parts.length > 1 ? el('label', {}, 'Part ', el('select', { onchange: (e) => { p.part = p.parts[Number(e.target.value)]; p.brushValue = 1; drawDataLayers(); } },
      p.parts.map((f, i) => el('option', { value: i, selected: f === p.part }, f.name)))) : null,
    el('label', {}, 'Value ', valueSelect),
    opacity,
    bar,
    el('button', { class: 'btn primary', onclick: () => savePainter(p) }, 'Save'),
    el('button', { class: 'btn', onclick: () => closePainter(p) }, 'Close'));
  queueMicrotask(() => {
    fitPainterStage();
    if (p.drawnPart !== p.part && dl.painter === p) {
      drawWholePainting(p);
      redraw();
    }
  });
  return el('div', { class: 'painter' }, el('h3', {}, 'Painting ' + shortName(p.layer)), tools,
    el('div', { class: 'painter-body' }, stage, painterSide(p)),
    el('p', { class: 'muted painter-hint' }, 'Wheel: zoom · right button, middle button or Space + drag: move the map'));
}

// Beside the painter's map: the legend of the layer picture coloured by the part shown, as the map
// view shows it. The picture read when the painter opened gives it when it shows that part; another
// part's is read once, and a save reads them again.
function painterSide(p) {
  const side = el('div', { class: 'painter-side' });
  const index = p.fields.indexOf(p.part);
  if (!p.legends) p.legends = { [p.picture.field]: p.picture };
  const known = p.legends[index];
  if (known) { fillPainterSide(p, side, known); return side; }
  side.append(el('span', { class: 'muted' }, 'reading…'));
  if (known === undefined) readPainterLegend(p, index);
  return side;
}

function fillPainterSide(p, side, picture) {
  side.replaceChildren(picture.error
    ? el('span', { class: 'muted', title: picture.error }, 'The legend could not be read.')
    : picture.legend.length
      ? legendBlock(picture, { open: p.legendOpen !== false, onToggle: (open) => { p.legendOpen = open; } })
      : el('span', { class: 'muted' }, NOTHING_TO_DRAW));
}

// Reads the picture of the layer coloured by field `index` for its legend; the painter's side shows
// it when it arrives, unless the painter moved on.
async function readPainterLegend(p, index) {
  const legends = p.legends;
  legends[index] = null;
  let picture;
  try {
    picture = await invoke('layer_picture', { id: p.mapId, path: p.layer.path, field: index });
  } catch (e) {
    picture = { error: errText(e) };
  }
  if (p.legends !== legends) return; // read again since: a save came between
  legends[index] = picture;
  const side = $('tab-data').querySelector('.painter-side');
  if (dl.painter === p && p.part === p.fields[index] && side) fillPainterSide(p, side, picture);
}

// The stage as large as the tab allows without growing taller than the window, so the tools above
// it stay in sight while painting; in a small window it keeps a size to paint on, and the tab
// scrolls.
const PAINTER_LEAST_SIDE = 240;
function fitPainterStage() {
  const stage = $('tab-data').querySelector('.painter-stage');
  if (!stage || $('tab-data').hidden) return;
  const p = dl.painter;
  const main = $('main');
  const body = stage.parentElement; // the stage with the legend beside it
  const side = body.querySelector('.painter-side');
  const above = stage.getBoundingClientRect().top - main.getBoundingClientRect().top + main.scrollTop;
  const hint = body.nextElementSibling ? body.nextElementSibling.getBoundingClientRect().height + 8 : 0;
  const below = parseFloat(getComputedStyle(main).paddingBottom) + 16 + hint; // the card's padding and border
  const room = main.clientHeight - above - below;
  // The legend keeps its least width beside the map; where that leaves too little, it goes below.
  const besides = side ? parseFloat(getComputedStyle(side).minWidth) + parseFloat(getComputedStyle(body).columnGap) : 0;
  const across = body.clientWidth - besides >= PAINTER_LEAST_SIDE ? body.clientWidth - besides : body.clientWidth;
  const width = Math.max(Math.min(across, PAINTER_LEAST_SIDE), Math.floor(Math.min(across, Math.max(room, PAINTER_LEAST_SIDE) * (p.width / p.height))));
  stage.style.width = width + 'px';
  if (side) side.style.maxHeight = Math.max(PAINTER_LEAST_SIDE, Math.floor(width * (p.height / p.width))) + 'px';
}
window.addEventListener('resize', fitPainterStage);

// Saves the painting `p` to the map and layer it was made on; a painter already gone saves nothing.
async function savePainter(p) {
  if (dl.painter !== p) return;
  if (!p.painted) { toast('Nothing to save.'); return; }
  const res = await busy('Writing the layer…', () => savePaintedLayer(p.mapId, p.layer.path, p.width, p.height, p.values));
  if (!res) return;
  p.dirty = false;
  p.painted = false;
  if (res.identical) { toast('The layer already has exactly this content - nothing was written.'); return; }
  p.legends = {}; // the legend tells what the file holds now
  const note = p.layer.path + ' saved' + changedPixelsTail(res);
  if (mapId() !== p.mapId) { toast(note); return; }
  await changed(note);
  autoRefreshCaches();
}

async function closePainter(p) {
  if (dl.painter !== p) return;
  if (p.dirty && !(await discardQuestion(p))) return;
  if (dl.painter === p) dl.painter = null;
  drawDataLayers();
}

// ---- opening a layer from another tab ----

// A map-relative path as the game on Windows reads it: '/' or a backslash between the parts,
// empty and "." parts dropped, ".." taking back the part before it, letter case aside.
function layerPathKey(path) {
  const parts = [];
  for (const part of String(path).trim().replace(/\\/g, '/').split('/')) {
    if (part === '..' && parts.length && parts[parts.length - 1] !== '..') parts.pop();
    else if (part && part !== '.') parts.push(part);
  }
  return parts.join('/').toLowerCase();
}

// Shows the tab and opens the open map's layer at `path` in the painter, once the tab's list of
// this map is read (the tab reads it afresh each time it is shown). Answers 'opened'; 'absent'
// when the map has no data layer at that path; 'refused' when the layer cannot be painted (the
// user is told why); 'failed' when the list could not be read, another map was opened meanwhile
// or the painter did not open.
async function openInPainter(path) {
  const id = mapId();
  if (!id) return 'failed';
  showTab('data');
  const read = listRead && listRead.id === id ? listRead.promise : readLayerList();
  if (!(await read) || mapId() !== id) return 'failed';
  const key = layerPathKey(path);
  const layer = dl.layers.find((l) => layerPathKey(l.path) === key);
  if (!layer) return 'absent';
  const refusal = paintRefusal(layer);
  if (refusal) { toast(layer.path + ': ' + refusal, true); return 'refused'; }
  const before = dl.painter;
  // The painting under way on this very layer goes on.
  if (before && before.mapId === id && layerPathKey(before.layer.path) === key) { drawDataLayers(); return 'opened'; }
  await paintLayer(layer);
  return dl.painter && dl.painter !== before && dl.painter.mapId === id ? 'opened' : 'failed';
}

provide('dataLayers', { openInPainter });

// ---- "Field work directions" (the map setup view's card) ----

// The card for a ground summary; `onChanged` runs after a change was made.
export function fieldDirectionsCard(summary, onChanged) {
  const card = el('div', { class: 'card field-directions' }, el('h2', {}, 'Field work directions'));
  const problems = summary.problems || [];
  if (summary.angle_bits === null || summary.angle_bits === undefined) {
    card.append(el('ul', { class: 'problems' }, problems.map((t) => el('li', { class: 'error-text' }, t))));
    return card;
  }
  const bits = summary.angle_bits;
  card.append(el('p', {}, 'Fields can lie in ' + plural(summary.directions, 'direction') + ', ' + summary.step + '° apart.'));
  const rows = summary.parts.map((r) => el('tr', {}, el('td', {}, r.count === 1 ? fmtCount(r.first) : fmtCount(r.first) + '-' + fmtCount(r.first + r.count - 1)), el('td', {}, r.label)));
  for (const c of summary.unused) rows.push(el('tr', {}, el('td', {}, fmtCount(c)), el('td', { class: 'muted' }, 'Not used')));
  card.append(tableBox(el('table', { class: 'table' }, el('thead', {}, el('tr', {}, el('th', {}, 'Channels'), el('th', {}, 'Used for'))), el('tbody', {}, rows))));
  card.append(el('p', { class: 'muted' }, summary.file + ' has ' + fmtCount(summary.total) + ' channels; a ground layer can have 16.'));
  for (const w of summary.warnings || []) card.append(el('p', { class: 'warn-text' }, w));
  for (const t of problems) card.append(el('p', { class: 'error-text' }, t));
  const picker = el('select', { 'aria-label': 'Angle channels' }, summary.choices.map((c) => el('option', { value: c, selected: c === bits },
    (2 ** c) + ' directions, ' + Number((180 / 2 ** c).toFixed(3)) + '° apart' + (c === bits ? ' (now)' : ''))));
  const change = el('button', { class: 'btn primary', disabled: problems.length > 0, title: problems[0] || null,
    onclick: () => changeGroundAngles(Number(picker.value), summary, onChanged) }, 'Change…');
  const fix = summary.groups_disagree && !problems.length
    ? el('button', { class: 'btn', onclick: () => changeGroundAngles(bits, summary, onChanged) }, "Fix the editor's paint groups") : null;
  card.append(el('div', { class: 'row' }, picker, change, fix));
  return card;
}

async function changeGroundAngles(bits, summary, onChanged) {
  if (bits === summary.angle_bits && !summary.groups_disagree) { toast('That is the number the map has now.'); return; }
  const plan = await busy('Working out the change…', () => invoke('ground_angles', mapArgs({ bits, apply: false })));
  if (!plan) return;
  const fixOnly = plan.from_bits === plan.to_bits;
  const lines = ['Changed: ' + plan.changed_files.join(', ')];
  if (plan.created_files.length) lines.push('Created: ' + plan.created_files.join(', '));
  lines.push(...plan.notes, 'The map is backed up first, and the Backups tab can undo it. Close GIANTS Editor first.');
  if (!(await ask(lines.join('\n\n'), fixOnly ? 'Fix the paint groups?' : 'Change the field directions?', { okLabel: fixOnly ? 'Fix them' : 'Change' }))) return;
  const res = await busy(fixOnly ? 'Fixing the paint groups…' : 'Re-packing the ground map…', () => invoke('ground_angles', mapArgs({ bits, apply: true })));
  if (!res) return;
  const message = fixOnly
    ? "The editor's paint groups match the game now. The Backups tab can undo it."
    : 'Fields can now lie in ' + (2 ** res.to_bits) + ' directions.' +
      (res.worked_pixels ? ' ' + plural(res.worked_pixels, 'pixel') + ' of worked ground kept their direction.' : '') +
      ' Start a new savegame to play it. The Backups tab can undo it.';
  await afterChange(message);
  if (onChanged) onChanged(res);
}
