// The XML editor's drawing: the coloured lines and line numbers in view, the caret's line, the find
// match, and bringing places of the file into view.

import { xeLex, knowStates } from './colour.js';
import { XE_LINE, XE_PAD, columnX, selection, select, caretOf, placeWindow, followWindow } from './textwindow.js';
import { xeParts } from './state.js';

const NUMBER = new Intl.NumberFormat('en-US');  // fmtCount's digit grouping, made once for the caret position

// ---- drawing ----

export function schedule(ed) {
  if (ed.frame || ed.closed) return;
  ed.frame = requestAnimationFrame(() => { ed.frame = 0; draw(ed); });
}

// Brings the caret into view at the next drawing, where the page's layout is read anyway.
// `evenWide` reveals the caret of the editor's own selection too (a key moved it).
export function revealLater(ed, evenWide = false) {
  ed.reveal = true;
  ed.revealWide = ed.revealWide || evenWide;
  schedule(ed);
}

export function draw(ed) {
  if (!ed.cur) return;
  const { scroller, doc } = ed;
  if (ed.reveal) { revealCaret(ed, ed.revealWide); ed.reveal = ed.revealWide = false; }
  const top = scroller.scrollTop;
  const first = Math.max(0, Math.floor((top - XE_PAD) / XE_LINE) - 4);
  const count = Math.ceil(scroller.clientHeight / XE_LINE) + 9;
  const last = Math.min(doc.lines.length, first + count);
  if (!ed.pressed && !ed.composing) followWindow(ed, Math.min(first + (count >> 1), doc.lines.length - 1));
  knowStates(doc, last);
  const rows = [];
  const nums = [];
  const problemLine = ed.problem && ed.problem.line ? ed.problem.line - 1 : -1;
  for (let i = first; i < last; i++) {
    const out = [];
    xeLex(doc.lines[i], doc.states[i], out);
    rows.push(out.join(''));
    const cls = i === problemLine ? ' class="bad"' : i === ed.caretLine ? ' class="at"' : '';
    nums.push(`<div${cls}>${i + 1}</div>`);
  }
  ed.colour.innerHTML = rows.join('\n') + '\n';
  ed.numsIn.innerHTML = nums.join('');
  const y = XE_PAD + first * XE_LINE - top;
  ed.colour.style.transform = `translate(${-scroller.scrollLeft}px, ${y}px)`;
  ed.numsIn.style.transform = `translateY(${y}px)`;
  const band = (node, line) => { node.style.top = (XE_PAD + line * XE_LINE - top) + 'px'; };
  band(ed.caretBand, ed.caretLine);
  ed.problemBand.hidden = problemLine < 0;
  if (problemLine >= 0) band(ed.problemBand, problemLine);
  drawMatch(ed);
  if (!ed.filling && doc.valid < doc.lines.length) fillStatesLater(ed);
}

// The colouring states of the lines below the view are followed in slices of a few milliseconds
// between the page's other work, so that scrolling far down needs no long pause and typing never
// waits behind them.
const FILL_SLICE_MS = 6;

function fillStatesLater(ed) {
  ed.filling = true;
  const step = () => {
    if (ed.closed || !ed.cur) return;
    const doc = ed.doc;
    const t0 = performance.now();
    while (doc.valid < doc.lines.length && performance.now() - t0 < FILL_SLICE_MS) knowStates(doc, doc.valid + 200);
    if (doc.valid < doc.lines.length) ed.fillTimer = setTimeout(step, 0);
    else ed.filling = false;
  };
  ed.fillTimer = setTimeout(step, 0);
}

function drawMatch(ed) {
  const m = ed.match;
  ed.matchBand.hidden = !m;
  if (!m) return;
  const text = ed.doc.lines[m.line];
  const from = columnX(ed, text, m.from);
  const to = columnX(ed, text, m.to);
  Object.assign(ed.matchBand.style, { top: (XE_PAD + m.line * XE_LINE - ed.scroller.scrollTop) + 'px',
    left: (from - ed.scroller.scrollLeft) + 'px', width: Math.max(2, to - from) + 'px' });
}

export function numberColumn(ed) {
  const digits = String(ed.doc.lines.length).length;
  const width = Math.ceil(Math.max(5, digits + 2) * ed.cw) + 'px';
  if (ed.nums.style.width !== width) ed.nums.style.width = width;
}

// ---- caret and places ----

export function caretMoved(ed) {
  if (!ed.cur || !ed.win) return;
  const caret = caretOf(selection(ed));
  const pos = `Ln ${NUMBER.format(caret.line + 1)}, Col ${NUMBER.format(caret.col + 1)}`;
  if (ed.posEl.textContent !== pos) ed.posEl.textContent = pos;
  if (caret.line !== ed.caretLine) { ed.caretLine = caret.line; schedule(ed); }
  if (!ed.wide && !ed.pressed && !ed.composing && lineInView(ed, caret.line)) followWindow(ed, caret.line);
}

// Whether a line is in view. The window follows the caret only there: a caret the view was
// scrolled away from would otherwise pull the window away from the lines the user sees and points at.
function lineInView(ed, line) {
  const sc = ed.scroller;
  const top = (sc.scrollTop - XE_PAD) / XE_LINE;
  return line >= top - 1 && line <= top + sc.clientHeight / XE_LINE + 1;
}

export function bringIntoView(ed, pos) {
  const ta = ed.scroller;
  const lineTop = XE_PAD + pos.line * XE_LINE;
  if (lineTop < ta.scrollTop + XE_LINE || lineTop > ta.scrollTop + ta.clientHeight - 3 * XE_LINE) {
    ta.scrollTop = Math.max(0, lineTop - ta.clientHeight / 2 + XE_LINE);
  }
  const x = columnX(ed, ed.doc.lines[pos.line], pos.col);
  ta.scrollLeft = x > ta.clientWidth - 60 ? x - ta.clientWidth / 2 : 0;
  schedule(ed);
}

// Scrolls as little as brings the caret into view, as the text area would in a scroller of its own.
// The caret of the editor's own selection stays where it is unless a key moved it: the view may
// have been scrolled away from it on purpose.
function revealCaret(ed, evenWide) {
  if (!ed.cur || (ed.wide && !evenWide)) return;
  const sc = ed.scroller;
  const caret = caretOf(selection(ed));
  if (sc.scrollLeft > 0 && columnX(ed, ed.doc.lines[caret.line], caret.col) < sc.clientWidth - 60) sc.scrollLeft = 0;
  const top = XE_PAD + caret.line * XE_LINE;
  if (top < sc.scrollTop) sc.scrollTop = top - XE_PAD;
  else if (top + XE_LINE > sc.scrollTop + sc.clientHeight) sc.scrollTop = top + XE_LINE + XE_PAD - sc.clientHeight;
  const x = columnX(ed, ed.doc.lines[caret.line], caret.col);
  if (x < sc.scrollLeft + XE_PAD) sc.scrollLeft = Math.max(0, x - 60);
  else if (x > sc.scrollLeft + sc.clientWidth - 20) sc.scrollLeft = x - sc.clientWidth + 60;
}

// Selects a piece of the file (or puts the caret there), with the window moved to it.
export function selectAt(ed, start, end = start) {
  placeWindow(ed, start.line);
  ed.ta.focus();
  select(ed, { start, end, backward: false });
  caretMoved(ed);
  bringIntoView(ed, start);
}

export function goTo(ed, line, column) {
  const lines = ed.doc.lines;
  const l = Math.min(Math.max(1, line | 0), lines.length) - 1;
  const c = Math.min(Math.max(1, column | 0), lines[l].length + 1) - 1;
  selectAt(ed, { line: l, col: c });
}

Object.assign(xeParts, { schedule, revealLater, caretMoved });
