// The map stage: the map picture with layers laid over it, zoomed and panned. The Data layers map
// view and its painter show the same stage and share one view of the map, so the painter opens on
// the spot the map view was looking at; the Farms tab shows its markers over one.
//
// Everything is drawn into one canvas of the stage's own size: each frame draws only the part of
// each picture that is in sight, so moving the map costs the same on an 8192 px layer as on a
// small one (a full-size picture moved by the page itself is drawn whole every frame).

import { el } from './dom.js';

// A view of the map: `k` the scale (1: the whole map fits the stage), `x` and `y` the map's top
// left corner in sides of the fitted map, so that a resized stage keeps the same spot in sight.
export const fittedView = () => ({ k: 1, x: 0, y: 0 });

const ZOOM_STEP = 1.25;
// A press that moves less than this (in CSS pixels) is a click, not a drag.
const CLICK_SLOP = 4;

// At least a tenth of the map stays in the stage.
function keepInSight(v) {
  v.x = Math.min(0.9, Math.max(0.1 - v.k, v.x));
  v.y = Math.min(0.9, Math.max(0.1 - v.k, v.y));
}

// Zooms by `factor` about the point (u, w) of the fitted map, in its sides: the point stays put.
function zoomView(v, factor, u, w, maxZoom) {
  const k = Math.min(maxZoom, Math.max(1, v.k * factor));
  v.x = u - ((u - v.x) * k) / v.k;
  v.y = w - ((w - v.y) * k) / v.k;
  v.k = k;
  keepInSight(v);
}

// Where the whole map lies in a stage of width × height: all of it, or with `aspect` (the map's
// width over its height) the largest box of that shape, in the middle.
function fittedBox(width, height, aspect) {
  if (!aspect) return { left: 0, top: 0, width, height };
  const w = Math.min(width, height * aspect);
  const h = w / aspect;
  return { left: (width - w) / 2, top: (height - h) / 2, width: w, height: h };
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

// Where things are on a stage whose canvas is `canvas`, for `view`: the fitted map and the map as
// shown, in CSS pixels of the stage, and the points between the page and the map.
function stageGeometry(canvas, view, aspect) {
  const box = () => {
    const r = canvas.getBoundingClientRect();
    return { r, fit: fittedBox(r.width, r.height, aspect) };
  };
  const shown = (fit) => ({ left: fit.left + view.x * fit.width, top: fit.top + view.y * fit.height,
    width: view.k * fit.width, height: view.k * fit.height });
  // Where the pointer of `e` is in the fitted map, in its sides.
  const inFit = (e) => {
    const { r, fit } = box();
    return [(e.clientX - r.left - fit.left) / fit.width, (e.clientY - r.top - fit.top) / fit.height];
  };
  return {
    box,
    shown,
    inFit,
    mapRect: () => shown(box().fit),
    mapPoint: (e) => inFit(e).map((f, i) => (f - (i ? view.y : view.x)) / view.k),
    toStage: (u, w) => {
      const m = shown(box().fit);
      return [m.left + u * m.width, m.top + w * m.height];
    },
  };
}

// Draws `layers` (from the bottom) on the stage's canvas and lays the overlays over the map.
function drawStage(canvas, geometry, view, layers, overlays) {
  const { r, fit } = geometry.box();
  if (!r.width || !r.height) return false;
  const dpr = window.devicePixelRatio || 1;
  const W = Math.round(r.width * dpr);
  const H = Math.round(r.height * dpr);
  if (canvas.width !== W || canvas.height !== H) {
    canvas.width = W;
    canvas.height = H;
  }
  const ctx = canvas.getContext('2d');
  ctx.clearRect(0, 0, W, H);
  const m = geometry.shown(fit);
  const s = W / r.width;
  for (const { source, alpha = 1, smooth = false } of layers) {
    ctx.globalAlpha = alpha;
    // A picture shrunk to the stage is smoothed when asked; layer values are never blended.
    ctx.imageSmoothingEnabled = smooth && m.width * s < sourceSize(source)[0];
    drawInSight(ctx, source, m.left * s, m.top * s, m.width * s, m.height * s, W, H);
  }
  ctx.globalAlpha = 1;
  for (const node of overlays) {
    node.style.width = `${fit.width}px`;
    node.style.height = `${fit.height}px`;
    node.style.transform = `translate(${m.left}px, ${m.top}px) scale(${view.k})`;
  }
  return true;
}

// The wheel zooms at the pointer; a press for which `pans(event)` holds drags the map. With
// `onClick`, a press that hardly moves is a click instead and leaves the map where it is.
function wireStagePointer(stage, geometry, { view, maxZoom, pans, onClick, redraw }) {
  stage.addEventListener('wheel', (e) => {
    e.preventDefault();
    const [u, w] = geometry.inFit(e);
    zoomView(view, e.deltaY < 0 ? ZOOM_STEP : 1 / ZOOM_STEP, u, w, maxZoom);
    redraw();
  }, { passive: false });

  let drag = null;
  stage.addEventListener('pointerdown', (e) => {
    if (!pans(e)) return;
    e.preventDefault();
    const { fit } = geometry.box();
    drag = { id: e.pointerId, sx: e.clientX, sy: e.clientY, x: view.x, y: view.y, w: fit.width, h: fit.height, moved: !onClick };
    try { stage.setPointerCapture(e.pointerId); } catch { /* a pointer the page made up */ }
    stage.classList.add('panning');
  });
  stage.addEventListener('pointermove', (e) => {
    if (!drag || drag.id !== e.pointerId) return;
    if (!drag.moved && Math.hypot(e.clientX - drag.sx, e.clientY - drag.sy) < CLICK_SLOP) return;
    drag.moved = true;
    view.x = drag.x + (e.clientX - drag.sx) / drag.w;
    view.y = drag.y + (e.clientY - drag.sy) / drag.h;
    keepInSight(view);
    redraw();
  });
  const release = (e) => {
    if (!drag || drag.id !== e.pointerId) return;
    const clicked = !drag.moved && e.type === 'pointerup';
    drag = null;
    stage.classList.remove('panning');
    if (clicked) onClick(geometry.mapPoint(e), e);
  };
  stage.addEventListener('pointerup', release);
  stage.addEventListener('pointercancel', release);
  // The right button may pan: no menu over the map.
  stage.addEventListener('contextmenu', (e) => e.preventDefault());
}

// Moves of the view from outside the pointer: fit, zoom about the middle, pan, bring an area in.
function viewMoves(geometry, { view, maxZoom, redraw }) {
  const fit = () => { Object.assign(view, fittedView()); redraw(); };
  const zoomBy = (factor) => { zoomView(view, factor, 0.5, 0.5, maxZoom); redraw(); };
  const panBy = (dx, dy) => {
    const { fit: f } = geometry.box();
    if (!f.width || !f.height) return;
    view.x += dx / f.width;
    view.y += dy / f.height;
    keepInSight(view);
    redraw();
  };
  // Shows the map's box [u0, u1] × [w0, w1] (in map sides) in the middle with `margin` CSS pixels
  // around it, zoomed in at most to `most`.
  const showArea = (u0, w0, u1, w1, { margin = 30, most = maxZoom } = {}) => {
    const { r, fit: f } = geometry.box();
    if (!f.width || !f.height) return;
    const across = (r.width - 2 * margin) / (Math.max(1e-9, u1 - u0) * f.width);
    const down = (r.height - 2 * margin) / (Math.max(1e-9, w1 - w0) * f.height);
    view.k = Math.max(1, Math.min(most, maxZoom, across, down));
    view.x = (r.width / 2 - f.left) / f.width - (view.k * (u0 + u1)) / 2;
    view.y = (r.height / 2 - f.top) / f.height - (view.k * (w0 + w1)) / 2;
    keepInSight(view);
    redraw();
  };
  return { fit, zoomBy, panBy, showArea };
}

// A stage showing `view` (changed in place), zoomed up to `maxZoom`. The wheel zooms at the
// pointer; a press for which `pans(event)` holds drags the map; `onView` runs after every frame.
// With `aspect` (the map's width over its height) the map keeps its shape in a stage of any
// other; without it the map fills the stage. With `onClick(point, event)` a press that does not
// drag is a click at that point of the map.
// Answers the stage, its canvas, the bar with "Fit", "−" and "+", `show(layers)` to draw the
// pictures (from the bottom: { source: an image or canvas, alpha, smooth }) and `redraw()`,
// `mapPoint(event)`: where a pointer is on the map, in map sides (0 to 1 across the map), and
// `toStage(u, w)` back; `mapRect()`, the map as shown in CSS pixels of the stage; `overlay(node)`
// to lay an element over the map, as large as the fitted map and zoomed and moved with it; and
// the moves `fit()`, `zoomBy(factor)`, `panBy(dx, dy)` and `showArea(u0, w0, u1, w1, options)`.
export function layerStage({ view, maxZoom, pans = () => true, onView = () => {}, aspect = null, onClick = null }) {
  const canvas = el('canvas', { class: 'stage-canvas' });
  const stage = el('div', { class: 'layer-stage' }, canvas);
  const geometry = stageGeometry(canvas, view, aspect);
  const overlays = [];
  let layers = [];
  const redraw = () => {
    if (drawStage(canvas, geometry, view, layers, overlays)) onView();
  };
  const show = (list) => {
    layers = list;
    for (const { source } of list) {
      if (source instanceof HTMLImageElement && !source.complete) source.addEventListener('load', redraw, { once: true });
    }
    redraw();
  };
  const overlay = (node) => {
    node.classList.add('stage-overlay');
    stage.append(node);
    overlays.push(node);
    redraw();
  };
  wireStagePointer(stage, geometry, { view, maxZoom, pans, onClick, redraw });
  // The canvas follows the stage's size; the first frame is drawn once the stage is laid out.
  new ResizeObserver(() => redraw()).observe(stage);

  const moves = viewMoves(geometry, { view, maxZoom, redraw });
  const bar = el('div', { class: 'stage-bar' },
    el('button', { class: 'btn small', title: 'Show the whole map', onclick: moves.fit }, 'Fit'),
    el('button', { class: 'btn small', 'aria-label': 'Zoom out', onclick: () => moves.zoomBy(1 / ZOOM_STEP) }, '−'),
    el('button', { class: 'btn small', 'aria-label': 'Zoom in', onclick: () => moves.zoomBy(ZOOM_STEP) }, '+'));
  const { mapPoint, mapRect, toStage } = geometry;
  return { stage, canvas, bar, show, redraw, mapPoint, toStage, mapRect, overlay, ...moves };
}
