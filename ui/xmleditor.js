// The XML editor: a window over the main window with the map's XML and i3d files, an editing area
// with colouring and line numbers, a well-formedness check while typing, notes from the game's
// schemas, find and go to line, and saving with a backup.
//
// The file is held as an array of lines. A plain text area does the typing, the caret and the
// selection, but holds only the lines around the view (a file of a few thousand lines whole); it
// stands in a scroller as high as the whole file and moves with the view and the caret. A
// selection that reaches past those lines is kept by the editor as places in the file, made by
// the mouse and by Shift with the keys; the text area shows its part in view, and copying,
// cutting, typing and deleting take it from the lines of the file. The text area's text is
// transparent and the same lines are drawn beneath it in colour, line for line at the same font
// and line height. Only the lines in view are coloured and put into the page, and the colouring
// state at the start of every line is kept, so drawing a line needs no look at the lines before
// it. An edit replaces only the lines it touched, and the colouring follows from there until it
// meets the states the old lines had. The editor keeps its own undo history, in lines of the file,
// since the text area's would end whenever it takes other lines. Every step of a keystroke is
// proportional to the lines held, not to the file; the file is joined into one text only for the
// checks (after a pause) and for saving.

import { el, fmtBytes, fmtCount, toast, busy, isShown } from './core/dom.js';
import { ask, choose } from './core/dialogs.js';
import { samePath } from './core/paths.js';
import { invoke } from './core/shell.js';
import { provide, provided, need } from './core/registry.js';
import { mapId, afterChange } from './core/frame.js';

export const XE_LINE = 19;
export const XE_PAD = 6;
export const XE_TAB = 4;
export const XE_CHECK_MAX = 2000000;

const FONT_FAMILY = 'Consolas, "Cascadia Mono", "Courier New", monospace';
const FONT = '13px ' + FONT_FAMILY;
const CHECK_DELAY = 350;
const NUMBER = new Intl.NumberFormat('en-US');  // fmtCount's digit grouping, made once for the caret position
const SCHEMA_DELAY = 800;

const TEXTS = {
  title: 'Edit XML',
  listing: 'Looking up the map\'s XML files…',
  noFiles: 'This map has no XML files.',
  reading: 'Reading the file…',
  saving: 'Backing up and saving the file…',
  discard: (path) => `The changes to ${path} are not saved.`,
  discardTitle: 'Discard the changes?',
  saved: (path) => `Saved ${path}. How it was before is on the Backups tab.`,
  notWellFormed: (path, p) => `${path} is not well-formed XML yet:\n\n` +
    (p.line ? `Line ${p.line}, column ${p.column}: ` : '') + p.message + TEXTS.cannotLoad,
  saveAnyway: 'Save it anyway?',
  cannotLoad: '\n\nThe game cannot load the file like this.',
  conflictTitle: 'The file changed on disk',
  conflictNote: 'What changed on disk since it was opened here (− as it was opened, + as it is now):',
  conflictChoices: 'Save over writes your text over the file (how it is now stays on the Backups tab). ' +
    'Keep my text aside copies your text to the clipboard and shows the file as it is now. Reload discards your changes.',
  conflictSame: 'The lines are the same; only the bytes differ (line endings, encoding or the byte-order mark).',
  conflictMore: (n) => `… and ${fmtCount(n)} more changed ${n === 1 ? 'line' : 'lines'}.`,
  readingDisk: 'Reading the file as it is on disk…',
  keptAside: (path) => `Your text of ${path} is on the clipboard; the file shows as it is on disk now.`,
  noClipboard: 'Could not reach the clipboard, so nothing was reloaded: your text stays in the editor.',
  wellFormed: '✓ Well-formed XML',
  tooLong: 'Too long to check while typing.',
  problemTitle: 'Go to where the file stops being readable',
  notesTitle: 'What the game would ignore or cannot read, from its own XML schemas. Click to go there; click again for the next one.',
  noMatchFiles: 'No file matches.',
  backAtTop: 'Back at the top',
  backAtEnd: 'Back at the end',
  notFound: 'Not found',
};

// ---- colouring ----

// Colouring states at the start or end of a line.
const S_TEXT = 0, S_COMMENT = 1, S_TAG = 2, S_DQ = 3, S_SQ = 4, S_CDATA = 5, S_DECL = 6;

const esc = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const NAME_STOP = ' \t\r\n<>/=?"\'';
const isSpace = (c) => c === ' ' || c === '\t' || c === '\r' || c === '\n' || c === '\f' || c === '\v';

function nameEnd(line, i) {
  while (i < line.length && !NAME_STOP.includes(line[i])) i++;
  return i;
}

// The piece up to and including `close`, or the rest of the line: [end, found].
function upTo(line, i, close) {
  const at = line.indexOf(close, i);
  return at < 0 ? [line.length, false] : [at + close.length, true];
}

// Plain text with entity references marked.
function textRun(line, from, to, out) {
  const piece = line.slice(from, to);
  out.push(piece.replace(/&[A-Za-z0-9_#]+;|[&<>]/g, (m) => (m.length > 1 ? `<span class="x-ent">${esc(m)}</span>` : esc(m))));
}

// Colours one line that starts in `state` into `out` (pieces of HTML; null to only follow the
// state) and answers the state it ends in.
export function xeLex(line, state, out = null) {
  const put = (cls, from, to) => {
    if (!out || to <= from) return;
    const piece = esc(line.slice(from, to));
    out.push(cls ? `<span class="x-${cls}">${piece}</span>` : piece);
  };
  const closers = { [S_COMMENT]: ['-->', 'com', S_TEXT], [S_DQ]: ['"', 'str', S_TAG], [S_SQ]: ['\'', 'str', S_TAG],
    [S_CDATA]: [']]>', 'cdata', S_TEXT], [S_DECL]: ['>', 'decl', S_TEXT] };
  let i = 0;
  while (i < line.length) {
    const closer = closers[state];
    if (closer) {
      const [end, found] = upTo(line, i, closer[0]);
      put(closer[1], i, end);
      i = end;
      if (found) state = closer[2];
      continue;
    }
    if (state === S_TEXT) {
      const lt = line.indexOf('<', i);
      const stop = lt < 0 ? line.length : lt;
      if (stop > i) {
        if (out) textRun(line, i, stop, out);
        i = stop;
        continue;
      }
      if (line.startsWith('<!--', i)) { put('com', i, i + 4); i += 4; state = S_COMMENT; continue; }
      if (line.startsWith('<![CDATA[', i)) { put('punct', i, i + 9); i += 9; state = S_CDATA; continue; }
      if (line.startsWith('<!', i)) { put('decl', i, i + 2); i += 2; state = S_DECL; continue; }
      const open = line.startsWith('</', i) || line.startsWith('<?', i) ? 2 : 1;
      put('punct', i, i + open);
      const end = nameEnd(line, i + open);
      put('tag', i + open, end);
      i = end;
      state = S_TAG;
      continue;
    }
    // Inside a tag.
    const c = line[i];
    if (isSpace(c)) {
      let end = i + 1;
      while (end < line.length && isSpace(line[end])) end++;
      put('', i, end);
      i = end;
    } else if (c === '>' || ((c === '/' || c === '?') && line[i + 1] === '>')) {
      const end = c === '>' ? i + 1 : i + 2;
      put('punct', i, end);
      i = end;
      state = S_TEXT;
    } else if (c === '=') {
      put('', i, i + 1);
      i++;
    } else if (c === '"' || c === '\'') {
      put('str', i, i + 1);
      i++;
      state = c === '"' ? S_DQ : S_SQ;
    } else if (c === '<') {
      state = S_TEXT;  // a tag left open: the "<" starts the next one
    } else {
      const end = nameEnd(line, i);
      if (end > i) {
        put('attr', i, end);
        i = end;
      } else {
        put('bad', i, i + 1);
        i++;
      }
    }
  }
  return state;
}

// ---- the document ----

// The open text as its lines, with the colouring state each line starts in. `valid` is the last
// line whose state is known; after an edit the states further down are kept as a hint (`hint`:
// a run of lines whose states were followed one from the other), and the colouring takes them
// over once it meets them again.
function makeDoc(text) {
  const lines = text.split('\n');
  return { lines, length: text.length, states: new Uint8Array(lines.length + 1), valid: 0, hint: null, version: 0 };
}

// The whole text, joined only when asked for (saving and the checks) and kept until the next edit.
function docText(doc) {
  if (doc.joinedAt !== doc.version) { doc.joined = doc.lines.join('\n'); doc.joinedAt = doc.version; }
  return doc.joined;
}

// The run of states that stays followed after lines [a, bOld) are replaced: the part at or after
// bOld of the known states and of the hint, merged when they touch.
function keptRun(doc, bOld) {
  const runs = [];
  if (doc.valid >= bOld) runs.push([bOld, doc.valid]);
  if (doc.hint && doc.hint.to >= Math.max(doc.hint.from, bOld)) runs.push([Math.max(doc.hint.from, bOld), doc.hint.to]);
  if (!runs.length) return null;
  if (runs.length === 2 && runs[1][0] <= runs[0][1]) return [runs[0][0], Math.max(runs[0][1], runs[1][1])];
  return runs[runs.length - 1];
}

// Replaces lines [a, bOld) of the document with `fresh`.
function replaceLines(doc, a, bOld, fresh) {
  const removed = doc.lines.slice(a, bOld);
  const oldChars = removed.reduce((n, s) => n + s.length, 0) + removed.length;
  const newChars = fresh.reduce((n, s) => n + s.length, 0) + fresh.length;
  const run = keptRun(doc, bOld);
  const delta = fresh.length - (bOld - a);
  if (fresh.length < 10000) doc.lines.splice(a, bOld - a, ...fresh);
  else doc.lines = doc.lines.slice(0, a).concat(fresh, doc.lines.slice(bOld));
  const states = new Uint8Array(doc.lines.length + 1);
  states.set(doc.states.subarray(0, a + 1));
  states.set(doc.states.subarray(bOld), bOld + delta);
  doc.states = states;
  doc.valid = Math.min(doc.valid, a);
  doc.hint = run ? { from: run[0] + delta, to: run[1] + delta } : null;
  doc.length += newChars - oldChars;
  doc.version++;
  return removed;
}

// A line that starts in text, holds no "<!" and closes every tag it opens (outside quoted values)
// ends in text as well: checked by one expression, much quicker than colouring it.
const CLOSED_LINE = /^[^<]*(?:<[^>"']*(?:(?:"[^"]*"|'[^']*')[^>"']*)*>[^<]*)*$/;

function endState(line, state) {
  if (state === S_TEXT && !line.includes('<!') && CLOSED_LINE.test(line)) return S_TEXT;
  return xeLex(line, state);
}

// Follows the colouring up to the start of line `upto` (inclusive).
function knowStates(doc, upto) {
  upto = Math.min(upto, doc.lines.length);
  const { lines, states } = doc;
  while (doc.valid < upto) {
    const i = doc.valid;
    const state = endState(lines[i], states[i]);
    const hint = doc.hint;
    if (hint && i + 1 >= hint.from && i + 1 <= hint.to && states[i + 1] === state) {
      doc.valid = hint.to;
      doc.hint = null;
      continue;
    }
    states[i + 1] = state;
    doc.valid = i + 1;
    if (hint && doc.valid >= hint.from) {
      hint.from = doc.valid + 1;
      if (hint.from > hint.to) doc.hint = null;
    }
  }
}

// ---- the window of lines in the text area ----

// The text area holds only the lines around the view (all lines of a file that is not long). It
// does not scroll itself: it stands in a scroller as high as the whole file, at the place of its
// first line, and grows with its lines. Places in the file are {line, col}, both from 0.
const WIN_ALL = 5000;     // files of at most this many lines are held whole
const WIN_MARGIN = 150;   // lines held above and below the place the window is centred on
const WIN_EDGE = 60;      // the window moves when the view or the caret comes this close to its edge

function windowStarts(text) {
  const starts = [0];
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) starts.push(at + 1);
  return starts;
}

// The line (index into `starts`) that holds an offset.
function lineAt(starts, offset) {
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
function selection(ed) {
  if (ed.wide) return ed.wide;
  const ta = ed.ta;
  return { start: posOf(ed, ta.selectionStart), end: posOf(ed, ta.selectionEnd), backward: ta.selectionDirection === 'backward' };
}

// Puts a selection that lies in the window into the text area.
function select(ed, sel) {
  ed.wide = null;
  ed.ta.classList.remove('xe-away');
  ed.ta.setSelectionRange(offsetOf(ed, sel.start), offsetOf(ed, sel.end), sel.backward ? 'backward' : 'forward');
}

const caretOf = (sel) => (sel.backward ? sel.start : sel.end);
const anchorOf = (sel) => (sel.backward ? sel.end : sel.start);
const isBefore = (a, b) => a.line < b.line || (a.line === b.line && a.col < b.col);

// Selects from `anchor` to `head`: in the text area when the window holds both, else as the
// editor's own selection.
function selectRange(ed, anchor, head) {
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
function followTextSelection(ed) {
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
  revealLater(ed, true);
}

// Puts the lines around `center` into the text area, keeping the selection and the scrolling.
function placeWindow(ed, center, force = false) {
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
function fitWindow(ed, a, b) {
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
function followWindow(ed, line) {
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
const isHeld = (ed) => ed.win.to - ed.win.from < ed.doc.lines.length;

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

function pressText(ed, e) {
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
function dragSelect(ed) {
  const d = ed.drag;
  const sc = ed.scroller;
  const r = sc.getBoundingClientRect();
  const out = (v, low, high) => (v < low ? v - low : v > high ? v - high : 0);
  const dy = out(d.y, r.top, r.top + sc.clientHeight);
  const dx = out(d.x, r.left, r.left + sc.clientWidth);
  if (dy) sc.scrollTop += dy;
  if (dx) sc.scrollLeft += dx;
  selectRange(ed, d.anchor, placeAtPoint(ed, d.x, d.y));
  caretMoved(ed);
  schedule(ed);
  d.frame = dx || dy ? requestAnimationFrame(() => { if (ed.drag === d) { d.frame = 0; dragSelect(ed); } }) : 0;
}

function dragMove(ed, e) {
  const d = ed.drag;
  if (!d) return;
  d.x = e.clientX;
  d.y = e.clientY;
  if (!d.frame) dragSelect(ed);
}

function dragEnd(ed) {
  if (!ed.drag) return;
  cancelAnimationFrame(ed.drag.frame);
  ed.drag = null;
  caretMoved(ed);
}

// ---- edits and undo ----

// Takes an edit of the text area into the file: only the lines it touched are replaced.
function takeInput(ed) {
  const w = ed.win;
  const old = w.text;
  const text = ed.ta.value;
  let p = 0;
  const n = Math.min(old.length, text.length);
  while (p < n && old.charCodeAt(p) === text.charCodeAt(p)) p++;
  let s = 0;
  while (s < n - p && old.charCodeAt(old.length - 1 - s) === text.charCodeAt(text.length - 1 - s)) s++;
  const a = lineAt(w.starts, p);
  const b = lineAt(w.starts, old.length - s) + 1;
  const oldEnd = b < w.starts.length ? w.starts[b] - 1 : old.length;
  const fresh = text.slice(w.starts[a], text.length - (old.length - oldEnd)).split('\n');
  const removed = replaceLines(ed.doc, w.from + a, w.from + b, fresh);
  w.text = text;
  w.to += fresh.length - (b - a);
  w.starts = windowStarts(text);
  fitWindow(ed, a, a + fresh.length);
  remember(ed, w.from + a, removed, fresh);
}

// Keeps an edit for undo; typing on one line within a second joins the edit before.
function remember(ed, at, before, after) {
  const top = ed.undo[ed.undo.length - 1];
  const now = performance.now();
  ed.redo = [];
  if (top && !top.sealed && top.at === at && top.after.length === 1 && before.length === 1 && after.length === 1 &&
      now - top.time < 1000) {
    Object.assign(top, { after, time: now, id: ++ed.edits });
    return;
  }
  ed.undo.push({ at, before, after, time: now, id: ++ed.edits });
}

// Where an undone or redone edit leaves the caret: the end of what differs in the lines put back.
function endOfChange(at, put, gone) {
  const a = put.join('\n');
  const b = gone.join('\n');
  let s = 0;
  while (s < a.length && s < b.length && a.charCodeAt(a.length - 1 - s) === b.charCodeAt(b.length - 1 - s)) s++;
  const starts = windowStarts(a);
  const k = lineAt(starts, a.length - s);
  return { line: at + k, col: a.length - s - starts[k] };
}

// Select all in a file larger than the lines held: the whole file as the editor's own selection.
function selectAll(ed) {
  const last = ed.doc.lines.length - 1;
  selectRange(ed, { line: 0, col: 0 }, { line: last, col: ed.doc.lines[last].length });
  caretMoved(ed);
}

// The text between two places of the file.
function rangeText(lines, start, end) {
  if (start.line === end.line) return lines[start.line].slice(start.col, end.col);
  return [lines[start.line].slice(start.col), ...lines.slice(start.line + 1, end.line), lines[end.line].slice(0, end.col)].join('\n');
}

const isCollapsed = (sel) => sel.start.line === sel.end.line && sel.start.col === sel.end.col;

// Replaces the editor's own selection with `data` in the file's lines; the caret ends after it.
function replaceWide(ed, data) {
  const { start, end } = ed.wide;
  const lines = ed.doc.lines;
  const put = data.replace(/\r\n?/g, '\n').split('\n');
  const fresh = put.slice();
  fresh[0] = lines[start.line].slice(0, start.col) + fresh[0];
  fresh[fresh.length - 1] += lines[end.line].slice(end.col);
  const removed = replaceLines(ed.doc, start.line, end.line + 1, fresh);
  remember(ed, start.line, removed, fresh);
  const last = put[put.length - 1].length;
  const caret = { line: start.line + put.length - 1, col: put.length > 1 ? last : start.col + last };
  ed.wide = null;
  ed.win = null;
  placeWindow(ed, caret.line, true);
  select(ed, { start: caret, end: caret, backward: false });
  afterEdit(ed);
  bringIntoView(ed, caret);
}

// Typing, pasting and deleting over the editor's own selection act on the file. A caret held
// aside is put back into the window by the key that comes first, so only an edit without a key
// (from the context menu) meets one here: it inserts at that caret.
function wideInput(ed, e) {
  if (!ed.wide || !/^(insert|delete)/.test(e.inputType) || e.inputType === 'insertCompositionText') return;
  e.preventDefault();
  const deleting = e.inputType.startsWith('delete');
  if (deleting && isCollapsed(ed.wide)) return;
  const lineBreak = e.inputType === 'insertLineBreak' || e.inputType === 'insertParagraph';
  const data = lineBreak ? '\n' : deleting ? '' : (e.data ?? (e.dataTransfer ? e.dataTransfer.getData('text/plain') : ''));
  replaceWide(ed, data);
}

function wideClipboard(ed, e) {
  if (!ed.wide || isCollapsed(ed.wide)) return;
  e.preventDefault();
  e.clipboardData.setData('text/plain', rangeText(ed.doc.lines, ed.wide.start, ed.wide.end));
  if (e.type === 'cut') replaceWide(ed, '');
}

// Text the editor inserts itself (an indent, a line break with the indent), over the selection.
function insertText(ed, text) {
  if (ed.wide) replaceWide(ed, text);
  else document.execCommand('insertText', false, text);
}

function undoStep(ed, back) {
  const from = back ? ed.undo : ed.redo;
  const rec = from.pop();
  if (!rec) return;
  const [put, gone] = back ? [rec.before, rec.after] : [rec.after, rec.before];
  replaceLines(ed.doc, rec.at, rec.at + gone.length, put);
  rec.sealed = true;
  (back ? ed.redo : ed.undo).push(rec);
  const caret = endOfChange(rec.at, put, gone);
  ed.wide = null;
  ed.win = null;
  placeWindow(ed, caret.line, true);
  select(ed, { start: caret, end: caret, backward: false });
  afterEdit(ed);
  bringIntoView(ed, caret);
}

const topId = (ed) => (ed.undo.length ? ed.undo[ed.undo.length - 1].id : 0);

// ---- the well-formedness check ----

// Text of XML white space alone holds no element: the program's reader stops at its end with this.
const XE_BLANK = /^[ \t\r\n]*$/;
const XE_NO_ELEMENT = 'no element found';

// Where the program's reader stops in a blank text: its end, lines counted as it counts them.
function blankProblem(text) {
  const lines = text.split(/\r\n|\r|\n/);
  return { line: lines.length, column: lines[lines.length - 1].length + 1, message: XE_NO_ELEMENT };
}

// Where the browser's XML reader stops reading the text, or null.
export function xeProblem(text) {
  if (text.length > XE_CHECK_MAX) return null;
  if (XE_BLANK.test(text)) return blankProblem(text);
  const doc = new DOMParser().parseFromString(text, 'application/xml');
  const err = doc.getElementsByTagName('parsererror')[0];
  if (!err) return null;
  const all = err.textContent || '';
  const m = /error on line (\d+) at column (\d+): ([^\n]*)/.exec(all);
  if (m) {
    const message = m[3].split('Below is a rendering of the page')[0].trim();
    return { line: Number(m[1]), column: Number(m[2]), message };
  }
  return { line: 0, column: 0, message: all.split('\n')[0].trim() };
}

// ---- the window ----

let editor = null;  // the open window's state, or null

function charWidth() {
  const canvas = document.createElement('canvas').getContext('2d');
  canvas.font = FONT;
  return canvas.measureText('M').width || 7.15;
}

// The indent a Tab key inserts: a tab, the leading spaces of the first indented line, or four spaces.
function indentUnit(lines) {
  if (lines.some((l) => l.startsWith('\t'))) return '\t';
  for (const l of lines) {
    const m = /^( {2,8})[^\s]/.exec(l);
    if (m) return m[1];
  }
  return '    ';
}

// The horizontal position of a character of a line.
function columnX(ed, line, col) {
  if (line.indexOf('\t') < 0) return XE_PAD + col * ed.cw;
  let x = 0;
  for (let k = 0; k < col && k < line.length; k++) x = line[k] === '\t' ? (Math.floor(x / XE_TAB) + 1) * XE_TAB : x + 1;
  if (col > line.length) x += col - line.length;
  return XE_PAD + x * ed.cw;
}

function buildWindow(ed) {
  const btn = (label, title, onclick, cls = 'btn') => el('button', { class: cls, title, onclick }, label);
  ed.pathEl = el('span', { class: 'xe-path' });
  ed.dirtyTag = el('span', { class: 'tag warn', hidden: true }, 'unsaved');
  ed.saveBtn = btn('Save', 'Save the file, with a backup of how it was (Ctrl+S)', () => save(ed), 'btn primary');
  const head = el('div', { class: 'xe-head' }, el('h2', {}, TEXTS.title), ed.pathEl, ed.dirtyTag, el('span', { class: 'xe-spacer' }),
    btn('Find', 'Find in the file (Ctrl+F), or go to a line (Ctrl+G)', () => (ed.findBar.hidden ? openFind(ed) : closeFind(ed))),
    btn('Show in ' + need('settings').fileManager(), 'Show the file in ' + need('settings').fileManager(), () => reveal(ed)),
    ed.saveBtn,
    btn('Close', null, () => close(ed)));

  ed.filter = el('input', { type: 'search', placeholder: 'Filter files…', 'aria-label': 'Filter the files', spellcheck: 'false' });
  ed.filter.addEventListener('input', () => drawFiles(ed));
  ed.fileList = el('div', { class: 'xe-files' });
  const side = el('aside', { class: 'xe-side' }, ed.filter, ed.fileList);

  ed.findBox = el('input', { type: 'text', class: 'xe-findbox', placeholder: 'Find, or :63 for line 63', 'aria-label': 'Find in the file',
    spellcheck: 'false' });
  ed.findNote = el('span', { class: 'xe-note muted' });
  ed.findBar = el('div', { class: 'xe-find', hidden: true }, ed.findBox,
    btn('↑', 'Previous (Shift+Enter)', () => find(ed, false), 'btn small'),
    btn('↓', 'Next (Enter)', () => find(ed, true), 'btn small'),
    ed.findNote,
    el('button', { class: 'btn small ghost', 'aria-label': 'Close the find bar', onclick: () => closeFind(ed) }, '✕'));
  ed.findBox.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') { e.preventDefault(); find(ed, !e.shiftKey); }
  });
  ed.findBox.addEventListener('input', () => { ed.findNote.textContent = ''; });

  ed.numsIn = el('div', { class: 'xe-nums-in' });
  ed.nums = el('div', { class: 'xe-nums' }, ed.numsIn);
  ed.caretBand = el('div', { class: 'xe-band xe-caretline' });
  ed.problemBand = el('div', { class: 'xe-band xe-probline', hidden: true });
  ed.matchBand = el('div', { class: 'xe-band xe-match', hidden: true });
  ed.colour = el('pre', { class: 'xe-colour', 'aria-hidden': 'true' });
  ed.ta = el('textarea', { class: 'xe-text', spellcheck: 'false', wrap: 'off', autocomplete: 'off', autocorrect: 'off',
    autocapitalize: 'off', 'aria-label': 'File text' });
  ed.sizer = el('div', { class: 'xe-sizer' });
  ed.scroller = el('div', { class: 'xe-scroll' }, ed.sizer, ed.ta);
  ed.code = el('div', { class: 'xe-code' }, ed.caretBand, ed.problemBand, ed.matchBand, ed.colour, ed.scroller);
  const edit = el('div', { class: 'xe-edit' }, ed.nums, ed.code);

  ed.status = el('span', { class: 'xe-status' });
  ed.posEl = el('span', { class: 'xe-pos muted' });
  ed.fileEl = el('span', { class: 'xe-fileinfo muted' });
  const foot = el('div', { class: 'xe-foot' }, ed.status, el('span', { class: 'xe-spacer' }), ed.posEl, ed.fileEl);

  const main = el('div', { class: 'xe-main' }, ed.findBar, edit, foot);
  ed.box = el('div', { class: 'dialog xe', role: 'dialog', 'aria-modal': 'true', 'aria-label': 'XML editor' },
    head, el('div', { class: 'xe-body' }, side, main));
  ed.overlay = el('div', { id: 'xmlEditor', class: 'overlay xe-overlay' }, ed.box);
  wireText(ed);
}

function wireText(ed) {
  const ta = ed.ta;
  ta.addEventListener('input', () => changed(ed));
  ed.scroller.addEventListener('scroll', () => {
    schedule(ed);
    if (ed.drag && !ed.drag.frame) dragSelect(ed);  // the wheel turned during a drag
  });
  ta.addEventListener('scroll', () => { ta.scrollTop = 0; ta.scrollLeft = 0; });
  ta.addEventListener('mousedown', (e) => pressText(ed, e));
  ed.onMouseMove = (e) => dragMove(ed, e);
  window.addEventListener('mousemove', ed.onMouseMove, true);
  ed.onMouseUp = () => {
    dragEnd(ed);
    if (ed.pressed) { ed.pressed = false; caretMoved(ed); }
  };
  window.addEventListener('mouseup', ed.onMouseUp, true);
  ta.addEventListener('keyup', (e) => {
    if (MODIFIER_KEYS.includes(e.key)) return;
    if (ed.wide && !ed.drag) followTextSelection(ed);  // the key's own change, before the selection event
    caretMoved(ed);
    revealLater(ed);
  });
  ta.addEventListener('compositionstart', () => { ed.composing = true; });
  ta.addEventListener('compositionend', () => { ed.composing = false; caretMoved(ed); });
  ta.addEventListener('keydown', (e) => typing(ed, e));
  ta.addEventListener('beforeinput', (e) => {
    if (e.inputType === 'historyUndo' || e.inputType === 'historyRedo') { e.preventDefault(); undoStep(ed, e.inputType === 'historyUndo'); }
    else wideInput(ed, e);
  });
  for (const type of ['copy', 'cut']) ta.addEventListener(type, (e) => wideClipboard(ed, e));
  ed.onSelection = () => {
    if (ed.wide && !ed.drag) followTextSelection(ed);
    if (document.activeElement === ta) caretMoved(ed);
  };
  document.addEventListener('selectionchange', ed.onSelection);
  ed.onKey = (e) => windowKey(ed, e);
  window.addEventListener('keydown', ed.onKey, true);
  ed.resize = new ResizeObserver(() => schedule(ed));
  ed.resize.observe(ed.code);
}

// ---- drawing ----

function schedule(ed) {
  if (ed.frame || ed.closed) return;
  ed.frame = requestAnimationFrame(() => { ed.frame = 0; draw(ed); });
}

// Brings the caret into view at the next drawing, where the page's layout is read anyway.
// `evenWide` reveals the caret of the editor's own selection too (a key moved it).
function revealLater(ed, evenWide = false) {
  ed.reveal = true;
  ed.revealWide = ed.revealWide || evenWide;
  schedule(ed);
}

function draw(ed) {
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

function numberColumn(ed) {
  const digits = String(ed.doc.lines.length).length;
  const width = Math.ceil(Math.max(5, digits + 2) * ed.cw) + 'px';
  if (ed.nums.style.width !== width) ed.nums.style.width = width;
}

function drawHead(ed) {
  const dirty = isDirty(ed);
  ed.pathEl.textContent = ed.cur ? ed.cur.path : '';
  ed.pathEl.title = ed.pathEl.textContent;
  ed.dirtyTag.hidden = !dirty;
  ed.saveBtn.disabled = !dirty;
}

function drawStatus(ed) {
  const s = ed.status;
  s.replaceChildren();
  if (ed.problem) {
    const p = ed.problem;
    const label = '✗ ' + (p.line ? `Line ${fmtCount(p.line)}, column ${fmtCount(p.column)}: ` : '') + p.message;
    s.append(el('button', { class: 'btn small ghost xe-bad', title: TEXTS.problemTitle,
      onclick: () => goTo(ed, p.line || 1, p.column || 1) }, label));
  } else if (ed.doc.length > XE_CHECK_MAX) {
    s.append(TEXTS.tooLong);
  } else if (ed.notes.length) {
    const n = ed.notes[ed.noteAt];
    const which = ed.notes.length > 1 ? `${fmtCount(ed.noteAt + 1)} of ${fmtCount(ed.notes.length)} · ` : '';
    s.append(el('span', { class: 'xe-good' }, TEXTS.wellFormed), ' · ',
      el('button', { class: 'btn small ghost xe-warn', title: TEXTS.notesTitle, onclick: () => nextNote(ed) },
        `⚠ ${which}Line ${fmtCount(n.line)}: ${n.message}`));
  } else {
    s.append(el('span', { class: 'xe-good' }, TEXTS.wellFormed));
  }
}

function nextNote(ed) {
  const n = ed.notes[ed.noteAt];
  goTo(ed, n.line, n.column);
  ed.noteAt = (ed.noteAt + 1) % ed.notes.length;
  drawStatus(ed);
}

function drawFiles(ed) {
  const q = ed.filter.value.trim().toLowerCase();
  const shown = ed.files.filter((f) => !q || f.path.toLowerCase().includes(q));
  ed.fileList.replaceChildren(...shown.map((f) => {
    const slash = f.path.lastIndexOf('/');
    const open = ed.cur && ed.cur.path === f.path;
    return el('button', { class: 'xe-file' + (open ? ' open' : ''), title: `${f.path} · ${fmtBytes(f.bytes)}`,
      onclick: () => openFile(ed, f.path) },
    el('span', { class: 'xe-fname' }, f.path.slice(slash + 1)),
    slash > 0 ? el('span', { class: 'xe-fdir muted' }, f.path.slice(0, slash)) : null);
  }));
  if (!shown.length) ed.fileList.append(el('div', { class: 'muted xe-nofiles' }, TEXTS.noMatchFiles));
}

// ---- caret and places ----

function caretMoved(ed) {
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

function bringIntoView(ed, pos) {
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
function selectAt(ed, start, end = start) {
  placeWindow(ed, start.line);
  ed.ta.focus();
  select(ed, { start, end, backward: false });
  caretMoved(ed);
  bringIntoView(ed, start);
}

function goTo(ed, line, column) {
  const lines = ed.doc.lines;
  const l = Math.min(Math.max(1, line | 0), lines.length) - 1;
  const c = Math.min(Math.max(1, column | 0), lines[l].length + 1) - 1;
  selectAt(ed, { line: l, col: c });
}

// ---- typing ----

// Keys that need the whole file rather than the lines in the text area: undo and redo, select
// all, and the start and end of the file (with Shift, selecting up to there).
function fileKey(ed, e) {
  const mod = (e.ctrlKey || e.metaKey) && !e.altKey;
  const key = e.key.toLowerCase();
  if (mod && (key === 'z' || key === 'y')) {
    undoStep(ed, key === 'z' && !e.shiftKey);
    return true;
  }
  if (!mod || !isHeld(ed)) return false;
  if (!e.shiftKey && key === 'a') {
    selectAll(ed);
    return true;
  }
  if (e.key !== 'Home' && e.key !== 'End') return false;
  const lines = ed.doc.lines;
  const last = lines.length - 1;
  const to = e.key === 'Home' ? { line: 0, col: 0 } : { line: last, col: lines[last].length };
  if (!e.shiftKey) { goTo(ed, to.line + 1, to.col + 1); return true; }
  selectRange(ed, anchorOf(selection(ed)), to);
  caretMoved(ed);
  bringIntoView(ed, to);
  return true;
}

const MOVE_KEYS = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Home', 'End', 'PageUp', 'PageDown']);
const IME_KEY = 229;  // the key code of a key an input method takes

// Before a key acts on the editor's own selection: a key that moves the caret, or any key at a
// caret held aside, finds the window at the caret; moving without Shift starts from the caret
// alone, and Shift moves the caret with the anchor kept in the file. An input method starts
// over the selection deleted, since its text cannot be taken over.
function wideKey(ed, e) {
  const sel = ed.wide;
  if (!sel) return;
  if (e.keyCode === IME_KEY && !isCollapsed(sel)) { replaceWide(ed, ''); return; }
  if (!MOVE_KEYS.has(e.key) && !isCollapsed(sel)) return;
  const caret = caretOf(sel);
  placeWindow(ed, caret.line);
  if (ed.wide && !e.shiftKey) select(ed, { start: caret, end: caret, backward: false });
  if (ed.wide) revealLater(ed, true);
}

// A modifier alone neither acts nor brings the caret into view: Shift held for a Shift+click far
// from the caret leaves the view where it is.
const MODIFIER_KEYS = ['Shift', 'Control', 'Alt', 'Meta'];

function typing(ed, e) {
  if (e.isComposing || MODIFIER_KEYS.includes(e.key)) return;
  wideKey(ed, e);
  revealLater(ed);
  if (fileKey(ed, e)) { e.preventDefault(); return; }
  const plain = !e.ctrlKey && !e.altKey && !e.metaKey;
  if (e.key === 'Tab' && plain && !e.shiftKey) {
    e.preventDefault();
    insertText(ed, ed.indent);
  } else if (e.key === 'Enter' && plain) {
    const start = selection(ed).start;
    const lead = /^[ \t]*/.exec(ed.doc.lines[start.line].slice(0, start.col))[0];
    if (lead) {
      e.preventDefault();
      insertText(ed, '\n' + lead);
    }
  }
}

// Dirty while the lines differ from those last read or saved. Edits since then are compared line
// by line (lines never edited are the same strings), once for each version of the text.
function isDirty(ed) {
  if (!ed.cur || topId(ed) === ed.savedAt) return false;
  const doc = ed.doc;
  if (ed.dirtyAt !== doc.version) {
    const saved = ed.savedLines;
    ed.dirty = doc.length !== ed.cur.saved.length || doc.lines.length !== saved.length || doc.lines.some((l, i) => l !== saved[i]);
    ed.dirtyAt = doc.version;
  }
  return ed.dirty;
}

function changed(ed) {
  if (ed.wide) {  // an edit the text area made itself (an input method) ends the editor's own selection
    ed.wide = null;
    ed.ta.classList.remove('xe-away');
  }
  takeInput(ed);
  afterEdit(ed);
  revealLater(ed);
}

// What every change of the text brings: the match goes, the lines, the caret, the head and the
// view follow, and the well-formedness check waits for a pause.
function afterEdit(ed) {
  ed.match = null;
  clearTimeout(ed.fillTimer);
  ed.filling = false;
  numberColumn(ed);
  caretMoved(ed);
  drawHead(ed);
  schedule(ed);
  clearTimeout(ed.checkTimer);
  ed.checkTimer = setTimeout(() => check(ed), CHECK_DELAY);
}

// ---- checks ----

function check(ed) {
  if (ed.closed) return;
  clearTimeout(ed.checkTimer);
  if (ed.cur && ed.notesFor !== ed.cur.path) { ed.notes = []; ed.noteAt = 0; }
  ed.problem = ed.cur && ed.doc.length <= XE_CHECK_MAX ? xeProblem(docText(ed.doc)) : null;
  drawStatus(ed);
  schedule(ed);
  clearTimeout(ed.schemaTimer);
  ed.schemaTimer = setTimeout(() => schemaCheck(ed), SCHEMA_DELAY);
}

async function schemaCheck(ed) {
  if (ed.closed) return;
  if (!ed.cur || ed.problem || ed.doc.length > XE_CHECK_MAX) {
    ed.notes = [];
    ed.noteAt = 0;
    drawStatus(ed);
    return;
  }
  const number = ++ed.schemaChecks;
  const path = ed.cur.path;
  let notes = [];
  try {
    notes = await invoke('map_text_validate', { id: ed.mapId, path, text: docText(ed.doc) });
  } catch { notes = []; }
  if (ed.closed || number !== ed.schemaChecks || !ed.cur || ed.cur.path !== path) return;
  ed.notes = Array.isArray(notes) ? notes : [];
  ed.noteAt = 0;
  ed.notesFor = path;
  drawStatus(ed);
}

// ---- find ----

function openFind(ed, prefill = null) {
  ed.findBar.hidden = false;
  const sel = selection(ed);
  const selected = sel.start.line === sel.end.line ? rangeText(ed.doc.lines, sel.start, sel.end) : '';
  if (prefill !== null) ed.findBox.value = prefill;
  else if (selected && !selected.includes('\n')) ed.findBox.value = selected;
  ed.findNote.textContent = '';
  ed.findBox.focus();
  if (prefill === null) ed.findBox.select();
  schedule(ed);
}

function closeFind(ed) {
  ed.findBar.hidden = true;
  ed.match = null;
  ed.ta.focus();
  schedule(ed);
}

// The next place of `q` (in lower case, without a line break) from a place, forward or backward,
// line by line: {line, col} or null. Backward finds a match that starts before the place.
function search(lines, q, from, forward) {
  if (forward) {
    for (let i = from.line, col = from.col; i < lines.length; i++, col = 0) {
      const at = lines[i].toLowerCase().indexOf(q, col);
      if (at >= 0) return { line: i, col: at };
    }
    return null;
  }
  for (let i = from.line, col = from.col - 1; i >= 0; i--, col = Infinity) {
    if (col < 0) continue;
    const at = lines[i].toLowerCase().lastIndexOf(q, col);
    if (at >= 0) return { line: i, col: at };
  }
  return null;
}

function find(ed, forward) {
  const q = ed.findBox.value.toLowerCase();
  if (!q) return;
  const line = /^:(\d+)$/.exec(q.trim());
  if (line) {
    closeFind(ed);
    goTo(ed, Number(line[1]), 1);
    return;
  }
  const lines = ed.doc.lines;
  const sel = selection(ed);
  let at = search(lines, q, forward ? sel.end : sel.start, forward);
  let note = '';
  if (!at) {
    const last = lines.length - 1;
    at = search(lines, q, forward ? { line: 0, col: 0 } : { line: last, col: lines[last].length + 1 }, forward);
    note = !at ? TEXTS.notFound : forward ? TEXTS.backAtTop : TEXTS.backAtEnd;
  }
  ed.findNote.textContent = note;
  if (!at) { ed.match = null; schedule(ed); return; }
  const end = { line: at.line, col: at.col + q.length };
  selectAt(ed, at, end);
  ed.findBox.focus();
  ed.match = { line: at.line, from: at.col, to: end.col };
  schedule(ed);
}

// ---- files ----

// `reload` reads the open file again, its unsaved changes dropped (the user agreed to that already).
async function openFile(ed, path, line, column, reload = false) {
  if (!reload && ed.cur && samePath(ed.cur.path, path) && !line) return true;
  if (!reload && isDirty(ed) && !(await ask(TEXTS.discard(ed.cur.path), TEXTS.discardTitle, { okLabel: 'Discard', danger: true }))) return false;
  const answer = await busy(TEXTS.reading, () => invoke('map_text_read', { id: ed.mapId, path }));
  if (!answer || ed.closed) return false;
  const text = answer.text.replace(/\r\n?/g, '\n');
  ed.cur = { path: answer.path, bom: answer.bom, crlf: answer.text.includes('\r\n'), saved: text, version: answer.version };
  ed.doc = makeDoc(text);
  ed.savedLines = ed.doc.lines.slice();
  ed.dirtyAt = -1;
  ed.undo = [];
  ed.redo = [];
  ed.savedAt = 0;
  ed.win = null;
  ed.wide = null;
  ed.ta.classList.remove('xe-away');
  ed.scroller.scrollTop = 0;
  ed.scroller.scrollLeft = 0;
  placeWindow(ed, 0);
  ed.ta.setSelectionRange(0, 0);
  ed.indent = indentUnit(ed.doc.lines);
  const encoding = answer.encoding || 'UTF-8';
  // The file's size in bytes: one a character in ISO-8859-1, the UTF-8 length otherwise.
  const bytes = (answer.bom ? 3 : 0) + (encoding === 'UTF-8' ? new TextEncoder().encode(answer.text).length : answer.text.length);
  ed.fileEl.textContent = (ed.cur.crlf ? 'CRLF' : 'LF') + ' · ' + encoding + (answer.bom ? ' with BOM' : '') + ' · ' + fmtBytes(bytes);
  ed.match = null;
  ed.caretLine = 0;
  clearTimeout(ed.fillTimer);
  ed.filling = false;
  numberColumn(ed);
  check(ed);
  drawHead(ed);
  drawFiles(ed);
  const entry = ed.fileList.querySelector('.xe-file.open');
  if (entry) entry.scrollIntoView({ block: 'nearest' });
  goTo(ed, line || 1, column || 1);
  cancelAnimationFrame(ed.frame);
  ed.frame = 0;
  draw(ed);
  return true;
}

// map_text_save under the busy text. The refusals the user answers come back as { refused: code,
// text }; any other failure is toasted and gives no answer.
const ANSWERED_REFUSALS = ['malformed_xml', 'file_changed'];
function saveText(ed, cur, text, confirmMalformed) {
  const args = { id: ed.mapId, path: cur.path, text, bom: cur.bom, version: cur.version, confirmMalformed };
  return busy(TEXTS.saving, () => invoke('map_text_save', args).catch((e) => {
    if (e && ANSWERED_REFUSALS.includes(e.code)) return { refused: e.code, text: e.message };
    throw e;
  }));
}

// ---- a file changed on disk ----

const DIFF_SHOWN = 200;
const DIFF_CELLS = 4000000;

// The lines that differ between `was` and `now` as rows ['-' | '+', line number, text]: the common
// start and end are passed over, and the rest is matched by its longest common run of lines
// (when that table stays small; a larger middle shows as all removed and all added).
export function lineDiff(was, now) {
  let head = 0;
  while (head < was.length && head < now.length && was[head] === now[head]) head++;
  let tail = 0;
  while (tail < was.length - head && tail < now.length - head && was[was.length - 1 - tail] === now[now.length - 1 - tail]) tail++;
  const a = was.slice(head, was.length - tail);
  const b = now.slice(head, now.length - tail);
  const rows = [];
  const removed = (i) => rows.push(['-', head + i + 1, a[i]]);
  const added = (j) => rows.push(['+', head + j + 1, b[j]]);
  if (a.length * b.length > DIFF_CELLS) {
    a.forEach((_, i) => removed(i));
    b.forEach((_, j) => added(j));
    return rows;
  }
  // run[i][j]: the longest common run of a[i..] and b[j..].
  const w = b.length + 1;
  const run = new Uint32Array((a.length + 1) * w);
  for (let i = a.length - 1; i >= 0; i--) {
    for (let j = b.length - 1; j >= 0; j--) {
      run[i * w + j] = a[i] === b[j] ? run[(i + 1) * w + j + 1] + 1 : Math.max(run[(i + 1) * w + j], run[i * w + j + 1]);
    }
  }
  let i = 0, j = 0;
  while (i < a.length || j < b.length) {
    if (i < a.length && j < b.length && a[i] === b[j]) { i++; j++; }
    else if (i < a.length && (j === b.length || run[(i + 1) * w + j] >= run[i * w + j + 1])) removed(i++);
    else added(j++);
  }
  return rows;
}

function diffBox(rows) {
  const shown = rows.slice(0, DIFF_SHOWN).map(([mark, at, line]) =>
    el('div', { class: 'xe-diff-row ' + (mark === '-' ? 'gone' : 'new') },
      el('span', { class: 'xe-diff-at' }, String(at)), el('span', { class: 'xe-diff-mark' }, mark === '-' ? '−' : '+'), line));
  return el('div', { class: 'xe-diff' }, shown,
    rows.length > DIFF_SHOWN ? el('div', { class: 'xe-diff-more' }, TEXTS.conflictMore(rows.length - DIFF_SHOWN)) : null);
}

// The user's answer to a file that changed since it was opened: the disk's file is read, the lines
// that changed there against what the editor loaded are shown, and the user saves over it, keeps
// the text aside, reloads or cancels. Answers ['over', the version of the file shown] or [choice].
async function askConflict(ed, cur, message) {
  const disk = await busy(TEXTS.readingDisk, () => invoke('map_text_read', { id: ed.mapId, path: cur.path }));
  if (!disk || ed.closed) return [null];
  const rows = lineDiff(cur.saved.split('\n'), disk.text.replace(/\r\n?/g, '\n').split('\n'));
  const choice = await choose([message, TEXTS.conflictNote, rows.length ? diffBox(rows) : TEXTS.conflictSame, TEXTS.conflictChoices],
    TEXTS.conflictTitle,
    [['reload', 'Reload', 'danger'], ['over', 'Save over'], ['aside', 'Keep my text aside', 'primary']]);
  return [choice, disk.version];
}

// Keeps the text to save on the clipboard, then reads the file again; when the clipboard cannot be
// reached, nothing is reloaded, so the text stays in the editor.
async function keepAside(ed, cur, text) {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    toast(TEXTS.noClipboard, true);
    return;
  }
  if (await openFile(ed, cur.path, null, null, true)) toast(TEXTS.keptAside(cur.path));
}

// The save's answer once the back end's refusals are answered: saved again with the user's
// confirmation of text that does not parse; over a file changed since it was opened, saved again
// naming the version the user was shown (so a file that changed once more is refused again).
// Null when nothing was saved.
async function answerRefusal(ed, cur, text, answer) {
  let version = cur.version;
  let confirmed = !!ed.problem;
  while (answer && answer.refused) {
    if (answer.refused === 'malformed_xml') {
      if (!(await ask(answer.text + TEXTS.cannotLoad, TEXTS.saveAnyway, { okLabel: 'Save anyway' }))) return null;
      confirmed = true;
    } else {
      const [choice, shown] = await askConflict(ed, cur, answer.text);
      if (choice === 'reload') await openFile(ed, cur.path, null, null, true);
      if (choice === 'aside') await keepAside(ed, cur, text);
      if (choice !== 'over' || ed.closed) return null;
      version = shown;
    }
    answer = await saveText(ed, { ...cur, version }, text, confirmed);
  }
  return answer || null;
}

async function save(ed) {
  if (!isDirty(ed)) return;
  check(ed);
  if (ed.problem && !(await ask(TEXTS.notWellFormed(ed.cur.path, ed.problem), TEXTS.saveAnyway, { okLabel: 'Save anyway' }))) return;
  const cur = ed.cur;
  const typed = docText(ed.doc);
  const savedAt = topId(ed);
  const savedLines = ed.doc.lines.slice();
  const text = cur.crlf ? typed.replace(/\n/g, '\r\n') : typed;
  const answer = await answerRefusal(ed, cur, text, await saveText(ed, cur, text, !!ed.problem));
  if (!answer || ed.closed || ed.cur !== cur) return;
  cur.version = answer.version;
  cur.saved = typed;
  ed.savedLines = savedLines;
  ed.dirtyAt = -1;
  ed.savedAt = savedAt;
  const top = ed.undo.find((r) => r.id === savedAt);
  if (top) top.sealed = true;
  ed.savedAny = true;
  drawHead(ed);
  // The library row shows the descriptor's title, author and version: read them again.
  if (cur.path.toLowerCase() === 'moddesc.xml') await provided('library').load(false);
  if (answer.warning) toast(TEXTS.saved(cur.path) + ' ' + answer.warning, true);
  else toast(TEXTS.saved(cur.path));
  ed.ta.focus();
}

async function reveal(ed) {
  if (!ed.cur) return;
  try {
    await invoke('map_file_reveal', { id: ed.mapId, path: ed.cur.path });
  } catch (e) {
    toast(e && e.message !== undefined ? e.message : String(e), true);
  }
}

// ---- keys and closing ----

function blocked() {
  return !!document.querySelector('.overlay.confirm') || isShown('busy');
}

function windowKey(ed, e) {
  if (blocked()) return;
  const mod = e.ctrlKey || e.metaKey;
  const key = e.key.toLowerCase();
  let done = true;
  if (mod && key === 's') save(ed);
  else if (mod && key === 'f') openFind(ed);
  else if (mod && key === 'g') openFind(ed, ':');
  else if (e.key === 'Escape') { if (!ed.findBar.hidden) closeFind(ed); else close(ed); }
  else done = false;
  if (done) { e.preventDefault(); e.stopImmediatePropagation(); }
}

async function close(ed) {
  if (isDirty(ed) && !(await ask(TEXTS.discard(ed.cur.path), TEXTS.discardTitle, { okLabel: 'Discard', danger: true }))) return;
  teardown(ed);
  if (ed.savedAny && mapId() === ed.mapId) afterChange();
}

function teardown(ed) {
  ed.closed = true;
  cancelAnimationFrame(ed.frame);
  clearTimeout(ed.checkTimer);
  clearTimeout(ed.schemaTimer);
  clearTimeout(ed.fillTimer);
  window.removeEventListener('keydown', ed.onKey, true);
  window.removeEventListener('mouseup', ed.onMouseUp, true);
  window.removeEventListener('mousemove', ed.onMouseMove, true);
  if (ed.drag) cancelAnimationFrame(ed.drag.frame);
  document.removeEventListener('selectionchange', ed.onSelection);
  ed.resize.disconnect();
  ed.overlay.remove();
  if (editor === ed) editor = null;
}

// ---- opening ----

// Opens the editor at a file of the map (the first listed one when none is given), at a line and
// column. Does nothing while the window is open.
export async function openXmlEditor(path, line, column) {
  if (editor || document.getElementById('xmlEditor')) return;
  const ed = { mapId: mapId(), files: [], cur: null, doc: makeDoc(''), win: null, wide: null, drag: null, undo: [], redo: [], edits: 0,
    savedAt: 0, problem: null, notes: [], noteAt: 0, notesFor: null, match: null, caretLine: 0, indent: '    ', savedAny: false,
    schemaChecks: 0, closed: false, frame: 0 };
  editor = ed;
  const files = await busy(TEXTS.listing, () => invoke('map_text_files', { id: ed.mapId }));
  if (!files) { editor = null; return; }
  if (!files.length && !path) { editor = null; toast(TEXTS.noFiles); return; }
  ed.files = files;
  ed.cw = charWidth();
  buildWindow(ed);
  document.body.append(ed.overlay);
  drawFiles(ed);
  drawHead(ed);
  const opened = await openFile(ed, path || files[0].path, line, column);
  if (!opened) { teardown(ed); return; }
  ed.ta.focus();
}

provide('xmlEditor', { open: openXmlEditor });
