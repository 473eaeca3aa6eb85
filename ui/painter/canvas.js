// The painter's canvas and its tools: the layer's values drawn in the colours of the part shown,
// brush strokes, fills and replaces on those values, and the stage that turns pointer presses into
// strokes over the map picture.

import { el } from '../core/dom.js';
import { layerStage } from '../core/layerstage.js';
import { dl } from '../datalayers/state.js';
import { overviewUrl } from '../datalayers/mapview.js';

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

export function drawWholePainting(p) {
  p.colors = partColors(p.part, p.values);
  p.drawnPart = p.part;
  p.box = null;
  drawPainterBox(p, 0, 0, p.width, p.height);
}

// Draws what the last tool changed, nothing more.
export function drawPainterChanges(p) {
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
export function painterStage(p) {
  const layerCanvas = painterCanvas(p);
  // pointer: the last pointer position on the stage, for the outline after a zoom; last: the layer
  // point of the stroke under way.
  const ps = { p, outline: el('div', { class: 'brush-outline', hidden: true }), pointer: null, parts: null, last: null };
  const pans = (e) => e.button !== 0 || spaceHeld;
  ps.parts = layerStage({ view: dl.zoom, maxZoom: painterMaxZoom(p), pans, onView: () => placeBrushOutline(ps) });
  const { stage, canvas, bar, redraw } = ps.parts;
  canvas.classList.add('painter-canvas');
  stage.classList.add('painter-stage');
  stage.style.aspectRatio = p.width + ' / ' + p.height;
  const opacity = stackPainting(ps, layerCanvas);
  paintWithPointer(ps, pans);
  return { stage, bar, redraw, opacity };
}

// Where a pointer is on the layer, in layer pixels with their fractions.
function layerPointOf(ps, e) {
  const [u, w] = ps.parts.mapPoint(e);
  return [u * ps.p.width, w * ps.p.height];
}

// The brush's square at the pointer, in screen pixels of the stage as it is zoomed now.
function placeBrushOutline(ps) {
  const { p, outline, pointer, parts } = ps;
  if (!parts || !pointer || p.tool !== 'brush') { outline.hidden = true; return; }
  const [x, y] = layerPointOf(ps, pointer).map(Math.floor);
  const r = parts.stage.getBoundingClientRect();
  const v = dl.zoom;
  const px = (v.k * r.width) / p.width; // screen pixels a layer pixel
  const py = (v.k * r.height) / p.height;
  outline.style.left = (v.x * r.width + (x - p.size + 1) * px) + 'px';
  outline.style.top = (v.y * r.height + (y - p.size + 1) * py) + 'px';
  outline.style.width = ((2 * p.size - 1) * px) + 'px';
  outline.style.height = ((2 * p.size - 1) * py) + 'px';
  outline.hidden = false;
}

// The map picture (when there is one) under the painting, and the slider of the painting's
// opacity, which it returns.
function stackPainting(ps, layerCanvas) {
  const { stage, show, redraw } = ps.parts;
  const drawn = [];
  if (overviewUrl) drawn.push({ source: el('img', { class: 'layer-base', src: overviewUrl, alt: '', hidden: true }), smooth: true });
  const painting = { source: layerCanvas, alpha: painterOpacity() };
  drawn.push(painting);
  stage.append(...drawn.map((d) => d.source), ps.outline);
  queueMicrotask(() => show(drawn));
  return el('label', {}, 'Opacity ', el('input', { type: 'range', min: 0.1, max: 1, step: 0.05, value: painting.alpha,
    'aria-label': 'Layer opacity', oninput: (e) => {
      painting.alpha = Number(e.target.value);
      keepPainterOpacity(painting.alpha);
      redraw();
    } }));
}

// A press paints with the tool (a brush press starts a stroke that follows the pointer); moving
// moves the outline.
function paintWithPointer(ps, pans) {
  const { p } = ps;
  const { stage, redraw } = ps.parts;
  const changed = () => { drawPainterChanges(p); redraw(); };
  stage.addEventListener('pointerdown', (e) => {
    if (pans(e)) return;
    const at = layerPointOf(ps, e);
    const [x, y] = at.map(Math.floor);
    const inside = x >= 0 && y >= 0 && x < p.width && y < p.height;
    if (p.tool === 'brush') {
      ps.last = at;
      try { stage.setPointerCapture(e.pointerId); } catch { /* a pointer the page made up */ }
      brush(p, x, y);
    } else if (inside && p.tool === 'fill') fill(p, x, y);
    else if (inside) replace(p, x, y);
    changed();
  });
  stage.addEventListener('pointermove', (e) => {
    ps.pointer = { clientX: e.clientX, clientY: e.clientY };
    placeBrushOutline(ps);
    if (!ps.last) return;
    const at = layerPointOf(ps, e);
    stroke(p, ps.last, at);
    ps.last = at;
    changed();
  });
  const endStroke = () => { ps.last = null; };
  stage.addEventListener('pointerup', endStroke);
  stage.addEventListener('pointercancel', endStroke);
  stage.addEventListener('pointerleave', () => { ps.pointer = null; placeBrushOutline(ps); });
}

// Space held: the left button pans the painter's map.
let spaceHeld = false;
window.addEventListener('keydown', (e) => {
  if (e.code !== 'Space' || (e.target.closest && e.target.closest('input, select, textarea, button'))) return;
  spaceHeld = true;
  if (dl.painter) e.preventDefault(); // not a scroll of the tab
});
window.addEventListener('keyup', (e) => { if (e.code === 'Space') spaceHeld = false; });
