// The XML editor's keys over the text, and what every change of the text brings.

import { CHECK_DELAY, check } from './check.js';
import { xeParts } from './state.js';
import { takeInput, selectAll, isCollapsed, replaceWide, insertText, undoStep, topId } from './edits.js';
import { selection, select, caretOf, anchorOf, selectRange, placeWindow, isHeld } from './textwindow.js';
import { schedule, revealLater, numberColumn, caretMoved, bringIntoView, goTo } from './view.js';

// The indent a Tab key inserts: a tab, the leading spaces of the first indented line, or four spaces.
export function indentUnit(lines) {
  if (lines.some((l) => l.startsWith('\t'))) return '\t';
  for (const l of lines) {
    const m = /^( {2,8})[^\s]/.exec(l);
    if (m) return m[1];
  }
  return '    ';
}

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
export const MODIFIER_KEYS = ['Shift', 'Control', 'Alt', 'Meta'];

export function typing(ed, e) {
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
export function isDirty(ed) {
  if (!ed.cur || topId(ed) === ed.savedAt) return false;
  const doc = ed.doc;
  if (ed.dirtyAt !== doc.version) {
    const saved = ed.savedLines;
    ed.dirty = doc.length !== ed.cur.saved.length || doc.lines.length !== saved.length || doc.lines.some((l, i) => l !== saved[i]);
    ed.dirtyAt = doc.version;
  }
  return ed.dirty;
}

export function changed(ed) {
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
export function afterEdit(ed) {
  ed.match = null;
  clearTimeout(ed.fillTimer);
  ed.filling = false;
  numberColumn(ed);
  caretMoved(ed);
  xeParts.drawHead(ed);
  schedule(ed);
  clearTimeout(ed.checkTimer);
  ed.checkTimer = setTimeout(() => check(ed), CHECK_DELAY);
}

Object.assign(xeParts, { afterEdit });
