// The Data layers tab's map view: ticked layers' pictures laid over the map's overview picture, each
// with its opacity, colouring and legend. The pictures are read here and dropped with the map's.

import { el, errText, plural, fmtCount } from '../core/dom.js';
import { mapPictureUrl, invoke } from '../core/shell.js';
import { mapId, mapArgs } from '../core/frame.js';
import { layerStage } from '../core/layerstage.js';
import { dl, shortName, drawDataLayers } from './state.js';

// The map view's pictures are at most 2048 px a side: zoomed in up to about 30 screen pixels each.
const MAP_VIEW_MAX_ZOOM = 64;
export let overviewUrl;    // the map's overview picture: undefined until asked for, null when there is none
let generation = 0; // counts drops, so that a picture asked for before one is not kept after it

// Forgets the pictures read so far; one asked for before this is not kept when it arrives.
export function dropPictures() {
  generation++;
  if (overviewUrl) URL.revokeObjectURL(overviewUrl);
  overviewUrl = undefined;
}

export function layerMapView() {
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

export const NOTHING_TO_DRAW = 'Every pixel of this layer is 0, so there is nothing to draw.';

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
export function legendBlock(p, { open = false, onToggle = () => {} } = {}) {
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
export let overviewReading = false;
let picturesReading = 0;
export function fetchPictures() {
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

export async function readOverview() {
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
