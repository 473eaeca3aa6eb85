// The stage of the Data layers tab: the map picture with layers laid over it, zoomed and panned.
// The map view and the layer painter show the same stage and share one view of the map, so the
// painter opens on the spot the map view was looking at.
//
// Everything is drawn into one canvas of the stage's own size: each frame draws only the part of
// each picture that is in sight, so moving the map costs the same on an 8192 px layer as on a
// small one (a full-size picture moved by the page itself is drawn whole every frame).

import { el } from './core/dom.js';

// A view of the map: `k` the scale (1: the whole map fits the stage), `x` and `y` the map's top
// left corner in stage sides, so that a resized stage keeps the same spot in sight.
export const fittedView = () => ({ k: 1, x: 0, y: 0 });

const ZOOM_STEP = 1.25;

// At least a tenth of the map stays in the stage.
function keepInSight(v) {
  v.x = Math.min(0.9, Math.max(0.1 - v.k, v.x));
  v.y = Math.min(0.9, Math.max(0.1 - v.k, v.y));
}

// Zooms by `factor` about the point (u, w) of the stage, in stage sides: the point stays put.
function zoomView(v, factor, u, w, maxZoom) {
  const k = Math.min(maxZoom, Math.max(1, v.k * factor));
  v.x = u - ((u - v.x) * k) / v.k;
  v.y = w - ((w - v.y) * k) / v.k;
  v.k = k;
  keepInSight(v);
}

const sourceSize = (s) => (s instanceof HTMLImageElement ? [s.naturalWidth, s.naturalHeight] : [s.width, s.height]);

// Draws the part of `source` that is in sight, the whole source covering the map's square
// [dx, dx + dw) × [dy, dy + dh) of a canvas W × H.
function drawInSight(ctx, source, dx, dy, dw, dh, W, H) {
  const [sw, sh] = sourceSize(source);
  if (!sw || !sh) return;
  const x0 = Math.max(0, dx);
  const y0 = Math.max(0, dy);
  const x1 = Math.min(W, dx + dw);
  const y1 = Math.min(H, dy + dh);
  if (x1 <= x0 || y1 <= y0) return;
  const fx = sw / dw;
  const fy = sh / dh;
  ctx.drawImage(source, (x0 - dx) * fx, (y0 - dy) * fy, (x1 - x0) * fx, (y1 - y0) * fy, x0, y0, x1 - x0, y1 - y0);
}

// A stage showing `view` (changed in place), zoomed up to `maxZoom`. The wheel zooms at the
// pointer; a press for which `pans(event)` holds drags the map; `onView` runs after every frame.
// Answers the stage, its canvas, the bar with "Fit", "−" and "+", `show(layers)` to draw the
// pictures (from the bottom: { source: an image or canvas, alpha, smooth }) and `redraw()`, and
// `mapPoint(event)`: where a pointer is on the map, in map sides (0 to 1 across the map).
export function layerStage({ view, maxZoom, pans = () => true, onView = () => {} }) {
  const canvas = el('canvas', { class: 'stage-canvas' });
  const stage = el('div', { class: 'layer-stage' }, canvas);
  let layers = [];
  const redraw = () => {
    const r = stage.getBoundingClientRect();
    if (!r.width || !r.height) return;
    const dpr = window.devicePixelRatio || 1;
    const W = Math.round(r.width * dpr);
    const H = Math.round(r.height * dpr);
    if (canvas.width !== W || canvas.height !== H) {
      canvas.width = W;
      canvas.height = H;
    }
    const ctx = canvas.getContext('2d');
    ctx.clearRect(0, 0, W, H);
    for (const { source, alpha = 1, smooth = false } of layers) {
      ctx.globalAlpha = alpha;
      // A picture shrunk to the stage is smoothed when asked; layer values are never blended.
      ctx.imageSmoothingEnabled = smooth && view.k * W < sourceSize(source)[0];
      drawInSight(ctx, source, view.x * W, view.y * H, view.k * W, view.k * H, W, H);
    }
    ctx.globalAlpha = 1;
    onView();
  };
  const show = (list) => {
    layers = list;
    for (const { source } of list) {
      if (source instanceof HTMLImageElement && !source.complete) source.addEventListener('load', redraw, { once: true });
    }
    redraw();
  };
  const mapPoint = (e) => {
    const r = stage.getBoundingClientRect();
    return [((e.clientX - r.left) / r.width - view.x) / view.k, ((e.clientY - r.top) / r.height - view.y) / view.k];
  };

  stage.addEventListener('wheel', (e) => {
    e.preventDefault();
    const r = stage.getBoundingClientRect();
    zoomView(view, e.deltaY < 0 ? ZOOM_STEP : 1 / ZOOM_STEP, (e.clientX - r.left) / r.width, (e.clientY - r.top) / r.height, maxZoom);
    redraw();
  }, { passive: false });

  let drag = null;
  stage.addEventListener('pointerdown', (e) => {
    if (!pans(e)) return;
    e.preventDefault();
    const r = stage.getBoundingClientRect();
    drag = { id: e.pointerId, sx: e.clientX, sy: e.clientY, x: view.x, y: view.y, w: r.width, h: r.height };
    try { stage.setPointerCapture(e.pointerId); } catch { /* a pointer the page made up */ }
    stage.classList.add('panning');
  });
  stage.addEventListener('pointermove', (e) => {
    if (!drag || drag.id !== e.pointerId) return;
    view.x = drag.x + (e.clientX - drag.sx) / drag.w;
    view.y = drag.y + (e.clientY - drag.sy) / drag.h;
    keepInSight(view);
    redraw();
  });
  const release = (e) => {
    if (!drag || drag.id !== e.pointerId) return;
    drag = null;
    stage.classList.remove('panning');
  };
  stage.addEventListener('pointerup', release);
  stage.addEventListener('pointercancel', release);
  // The right button may pan: no menu over the map.
  stage.addEventListener('contextmenu', (e) => e.preventDefault());
  // The canvas follows the stage's size; the first frame is drawn once the stage is laid out.
  new ResizeObserver(() => redraw()).observe(stage);

  const zoomBy = (factor) => { zoomView(view, factor, 0.5, 0.5, maxZoom); redraw(); };
  const bar = el('div', { class: 'stage-bar' },
    el('button', { class: 'btn small', title: 'Show the whole map', onclick: () => { Object.assign(view, fittedView()); redraw(); } }, 'Fit'),
    el('button', { class: 'btn small', 'aria-label': 'Zoom out', onclick: () => zoomBy(1 / ZOOM_STEP) }, '−'),
    el('button', { class: 'btn small', 'aria-label': 'Zoom in', onclick: () => zoomBy(ZOOM_STEP) }, '+'));
  return { stage, canvas, bar, show, redraw, mapPoint };
}
