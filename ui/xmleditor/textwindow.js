// The XML editor's text area: its line and character measures, the window of lines it holds, the
// selection as places in the file, and selecting with the mouse past the lines held.

import { xeParts } from './state.js';

// ---- line and character measures ----

export const XE_LINE = 19;
export const XE_PAD = 6;
export const XE_TAB = 4;
const FONT_FAMILY = 'Consolas, "Cascadia Mono", "Courier New", monospace';
const FONT = '13px ' + FONT_FAMILY;

export function charWidth() {
  const canvas = document.createElement('canvas').getContext('2d');
  canvas.font = FONT;
  return canvas.measureText('M').width || 7.15;
}

// The horizontal position of a character of a line.
export function columnX(ed, line, col) {
  if (line.indexOf('\t') < 0) return XE_PAD + col * ed.cw;
  let x = 0;
  for (let k = 0; k < col && k < line.length; k++) x = line[k] === '\t' ? (Math.floor(x / XE_TAB) + 1) * XE_TAB : x + 1;
  if (col > line.length) x += col - line.length;
  return XE_PAD + x * ed.cw;
}

// ---- the window of lines in the text area ----

// The text area holds only the lines around the view (all lines of a file that is not long). It
// does not scroll itself: it stands in a scroller as high as the whole file, at the place of its
// first line, and grows with its lines. Places in the file are {line, col}, both from 0.
const WIN_ALL = 5000;     // files of at most this many lines are held whole
const WIN_MARGIN = 150;   // lines held above and below the place the window is centred on
const WIN_EDGE = 60;      // the window moves when the view or the caret comes this close to its edge

export function windowStarts(text) {
  const starts = [0];
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) starts.push(at + 1);
  return starts;
}

// The line (index into `starts`) that holds an offset.
export function lineAt(starts, offset) {
  let lo = 0, hi = starts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid] <= offset) lo = mid; else hi = mid - 1;
  }
  return lo;
}

function posOf(ed, offset) {
  const w = ed.win;
  const k = lineAt(w.starts, offset);
  return { line: w.from + k, col: offset - w.starts[k] };
}

function offsetOf(ed, pos) {
  const w = ed.win;
  return w.starts[pos.line - w.from] + Math.min(pos.col, ed.doc.lines[pos.line].length);
}

const inWindow = (ed, pos) => pos.line >= ed.win.from && pos.line < ed.win.to;

// The selection as places in the file: {start, end, backward}. One that the window does not hold
// whole is the editor's own (`ed.wide`), and the text area shows the part of it that lies in the
// window; copying, cutting, typing and deleting then act on the file's lines.
export function selection(ed) {
  if (ed.wide) return ed.wide;
  const ta = ed.ta;
  return { start: posOf(ed, ta.selectionStart), end: posOf(ed, ta.selectionEnd), backward: ta.selectionDirection === 'backward' };
}

// Puts a selection that lies in the window into the text area.
export function select(ed, sel) {
  ed.wide = null;
  ed.ta.classList.remove('xe-away');
  ed.ta.setSelectionRange(offsetOf(ed, sel.start), offsetOf(ed, sel.end), sel.backward ? 'backward' : 'forward');
}

export const caretOf = (sel) => (sel.backward ? sel.start : sel.end);
export const anchorOf = (sel) => (sel.backward ? sel.end : sel.start);
const isBefore = (a, b) => a.line < b.line || (a.line === b.line && a.col < b.col);

// Selects from `anchor` to `head`: in the text area when the window holds both, else as the
// editor's own selection.
export function selectRange(ed, anchor, head) {
  const backward = isBefore(head, anchor);
  const sel = backward ? { start: head, end: anchor, backward } : { start: anchor, end: head, backward };
  if (inWindow(ed, sel.start) && inWindow(ed, sel.end)) select(ed, sel);
  else holdWide(ed, sel);
}

// Keeps a selection the window does not hold whole, the text area selecting its part in the
// window (nothing, at the window's edge, when it lies outside) with the caret hidden when the
// selection's caret is elsewhere. `ed.shown` remembers what the text area was given, so that a
// change the text area makes itself can be told apart.
function holdWide(ed, sel) {
  const w = ed.win;
  const clip = (pos) => (pos.line < w.from ? 0 : pos.line >= w.to ? w.text.length : offsetOf(ed, pos));
  ed.wide = sel;
  ed.shown = { start: clip(sel.start), end: clip(sel.end), dir: sel.backward ? 'backward' : 'forward' };
  ed.ta.classList.toggle('xe-away', !inWindow(ed, caretOf(sel)));
  ed.ta.setSelectionRange(ed.shown.start, ed.shown.end, ed.shown.dir);
}

// The text area changed its selection while the editor held its own: a selection whose anchor in
// the text area stayed (Shift with a key) moves its caret there and keeps its anchor in the file;
// any other change is the text area's own selection from now on.
export function followTextSelection(ed) {
  const ta = ed.ta;
  const shown = ed.shown;
  const sameDir = ta.selectionStart === ta.selectionEnd || ta.selectionDirection === shown.dir;
  if (ta.selectionStart === shown.start && ta.selectionEnd === shown.end && sameDir) return;
  const backward = ta.selectionDirection === 'backward';
  const [anchor, head] = backward ? [ta.selectionEnd, ta.selectionStart] : [ta.selectionStart, ta.selectionEnd];
  const wide = ed.wide;
  ed.wide = null;
  ed.ta.classList.remove('xe-away');
  if (anchor !== (shown.dir === 'backward' ? shown.end : shown.start)) return;
  selectRange(ed, anchorOf(wide), posOf(ed, head));
  xeParts.revealLater(ed, true);
}

// Puts the lines around `center` into the text area, keeping the selection and the scrolling.
export function placeWindow(ed, center, force = false) {
  const n = ed.doc.lines.length;
  const from = n <= WIN_ALL ? 0 : Math.max(0, Math.min(center - WIN_MARGIN, n - 2 * WIN_MARGIN));
  const to = n <= WIN_ALL ? n : Math.min(n, from + 2 * WIN_MARGIN);
  if (!force && ed.win && ed.win.from === from && ed.win.to === to) return;
  const sel = ed.win ? selection(ed) : null;
  const ta = ed.ta;
  const text = ed.doc.lines.slice(from, to).join('\n');
  ed.win = { from, to, text, starts: windowStarts(text), width: 0 };
  ta.value = text;
  ta.style.top = (from * XE_LINE) + 'px';
  fitWindow(ed, 0, to - from);
  if (sel) selectRange(ed, anchorOf(sel), caretOf(sel));
}

// Sizes the scroller to the whole file and the text area to its lines, as wide as the widest line
// held (lines [a, b) of the window measured anew; the width only grows while the window stays).
export function fitWindow(ed, a, b) {
  const w = ed.win;
  for (let k = a; k < b; k++) {
    const line = ed.doc.lines[w.from + k];
    w.width = Math.max(w.width, columnX(ed, line, line.length) + XE_PAD + 40 * ed.cw);
  }
  const n = ed.doc.lines.length;
  const size = [Math.ceil(w.width), 2 * XE_PAD + (w.to - w.from) * XE_LINE, 2 * XE_PAD + n * XE_LINE].join(' ');
  if (size === ed.size) return;
  ed.size = size;
  ed.ta.style.height = (2 * XE_PAD + (w.to - w.from) * XE_LINE) + 'px';
  ed.ta.style.width = Math.ceil(w.width) + 'px';
  ed.sizer.style.height = (2 * XE_PAD + n * XE_LINE) + 'px';
  ed.sizer.style.width = Math.ceil(w.width) + 'px';
}

// Moves the window when the caret or the view comes near its edge.
export function followWindow(ed, line) {
  const { from, to } = ed.win;
  const n = ed.doc.lines.length;
  if ((from > 0 && line < from + WIN_EDGE) || (to < n && line >= to - WIN_EDGE)) placeWindow(ed, line);
}

// ---- selecting with the mouse ----

// In a file larger than the lines held, a press, a Shift+press and a drag select places of the
// file rather than of the text area, so that a selection reaches past the lines held; a drag
// beyond the view's edge scrolls the view and the selection with it. A double or triple click
// stays the text area's own (a word or a line, both in view), as does every press in a file
// held whole.
export const isHeld = (ed) => ed.win.to - ed.win.from < ed.doc.lines.length;

// The column of a line nearest to a horizontal position in the code area (tabs as when drawn).
function columnAt(ed, line, x) {
  const target = (x - XE_PAD) / ed.cw;
  let col = line.length;
  if (line.indexOf('\t') < 0) col = Math.min(line.length, Math.max(0, Math.round(target)));
  else {
    for (let k = 0, v = 0; k < line.length; k++) {
      const next = line[k] === '\t' ? (Math.floor(v / XE_TAB) + 1) * XE_TAB : v + 1;
      if (target < (v + next) / 2) { col = k; break; }
      v = next;
    }
  }
  const unit = line.charCodeAt(col);
  return unit >= 0xDC00 && unit <= 0xDFFF && col > 0 ? col + 1 : col;  // not between the halves of a pair
}

// The place of the file under a point of the page, the point kept inside the view.
function placeAtPoint(ed, x, y) {
  const sc = ed.scroller;
  const r = sc.getBoundingClientRect();
  const px = Math.min(Math.max(x, r.left), r.left + sc.clientWidth - 1) - r.left + sc.scrollLeft;
  const py = Math.min(Math.max(y, r.top), r.top + sc.clientHeight - 1) - r.top + sc.scrollTop;
  const lines = ed.doc.lines;
  const line = Math.min(Math.max(0, Math.floor((py - XE_PAD) / XE_LINE)), lines.length - 1);
  return { line, col: columnAt(ed, lines[line], px) };
}

export function pressText(ed, e) {
  if (e.button !== 0 || e.detail > 1 || e.altKey || e.ctrlKey || e.metaKey || !isHeld(ed)) {
    ed.wide = null;
    ed.ta.classList.remove('xe-away');
    ed.pressed = true;
    return;
  }
  e.preventDefault();
  ed.ta.focus({ preventScroll: true });
  const head = placeAtPoint(ed, e.clientX, e.clientY);
  const anchor = e.shiftKey ? anchorOf(selection(ed)) : head;
  ed.drag = { anchor, x: e.clientX, y: e.clientY, frame: 0 };
  dragSelect(ed);
}

// Selects from the drag's anchor to the place under the pointer; while the pointer is beyond the
// view's edge, the view scrolls once a frame, the further out the faster.
export function dragSelect(ed) {
  const d = ed.drag;
  const sc = ed.scroller;
  const r = sc.getBoundingClientRect();
  const out = (v, low, high) => (v < low ? v - low : v > high ? v - high : 0);
  const dy = out(d.y, r.top, r.top + sc.clientHeight);
  const dx = out(d.x, r.left, r.left + sc.clientWidth);
  if (dy) sc.scrollTop += dy;
  if (dx) sc.scrollLeft += dx;
  selectRange(ed, d.anchor, placeAtPoint(ed, d.x, d.y));
  xeParts.caretMoved(ed);
  xeParts.schedule(ed);
  d.frame = dx || dy ? requestAnimationFrame(() => { if (ed.drag === d) { d.frame = 0; dragSelect(ed); } }) : 0;
}

export function dragMove(ed, e) {
  const d = ed.drag;
  if (!d) return;
  d.x = e.clientX;
  d.y = e.clientY;
  if (!d.frame) dragSelect(ed);
}

export function dragEnd(ed) {
  if (!ed.drag) return;
  cancelAnimationFrame(ed.drag.frame);
  ed.drag = null;
  xeParts.caretMoved(ed);
}
