// The "Data layers" tab: the list of density maps and info layers, the map view that lays layer
// pictures over the map, and the layer painter (ui/painter). Other tabs open a layer in the
// painter through the part 'dataLayers' (see openInPainter).

import { $, el, fmtCount, toast, busy, toggleButton } from '../core/dom.js';
import { invoke } from '../core/shell.js';
import { registerTab, registerDrop, provide } from '../core/registry.js';
import { mapId, showTab } from '../core/frame.js';
import { fittedView } from '../core/layerstage.js';
import { dl, dataLayersChanged } from './state.js';
import { layerListView } from './table.js';
import { layerMapView, fetchPictures, dropPictures } from './mapview.js';
import { paintLayer, paintRefusal, dropPainter } from '../painter/session.js';
import { painterView } from '../painter/toolbar.js';

// After a change the pictures are drawn again from the files (the ticks stay); the painter stays
// only after its own save, since its values may no longer be the file's. Another map starts empty.
registerDrop(({ reason, from }) => {
  if (reason === 'backup-deleted') return undefined;
  dropPictures();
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
dataLayersChanged.on(({ load }) => (load ? loadDataLayers() : drawDataLayers()));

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
