// The XML editor's edits: the text area's typing taken into the lines of the file, the editor's
// own selection replaced, copied and cut, and undo and redo in lines of the file.

import { replaceLines } from './colour.js';
import { windowStarts, lineAt, select, selectRange, placeWindow, fitWindow } from './textwindow.js';
import { xeParts } from './state.js';
import { caretMoved, bringIntoView } from './view.js';

// Takes an edit of the text area into the file: only the lines it touched are replaced.
export function takeInput(ed) {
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
export function selectAll(ed) {
  const last = ed.doc.lines.length - 1;
  selectRange(ed, { line: 0, col: 0 }, { line: last, col: ed.doc.lines[last].length });
  caretMoved(ed);
}

// The text between two places of the file.
export function rangeText(lines, start, end) {
  if (start.line === end.line) return lines[start.line].slice(start.col, end.col);
  return [lines[start.line].slice(start.col), ...lines.slice(start.line + 1, end.line), lines[end.line].slice(0, end.col)].join('\n');
}

export const isCollapsed = (sel) => sel.start.line === sel.end.line && sel.start.col === sel.end.col;

// Replaces the editor's own selection with `data` in the file's lines; the caret ends after it.
export function replaceWide(ed, data) {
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
  xeParts.afterEdit(ed);
  bringIntoView(ed, caret);
}

// Typing, pasting and deleting over the editor's own selection act on the file. A caret held
// aside is put back into the window by the key that comes first, so only an edit without a key
// (from the context menu) meets one here: it inserts at that caret.
export function wideInput(ed, e) {
  if (!ed.wide || !/^(insert|delete)/.test(e.inputType) || e.inputType === 'insertCompositionText') return;
  e.preventDefault();
  const deleting = e.inputType.startsWith('delete');
  if (deleting && isCollapsed(ed.wide)) return;
  const lineBreak = e.inputType === 'insertLineBreak' || e.inputType === 'insertParagraph';
  const data = lineBreak ? '\n' : deleting ? '' : (e.data ?? (e.dataTransfer ? e.dataTransfer.getData('text/plain') : ''));
  replaceWide(ed, data);
}

export function wideClipboard(ed, e) {
  if (!ed.wide || isCollapsed(ed.wide)) return;
  e.preventDefault();
  e.clipboardData.setData('text/plain', rangeText(ed.doc.lines, ed.wide.start, ed.wide.end));
  if (e.type === 'cut') replaceWide(ed, '');
}

// Text the editor inserts itself (an indent, a line break with the indent), over the selection.
export function insertText(ed, text) {
  if (ed.wide) replaceWide(ed, text);
  else document.execCommand('insertText', false, text);
}

export function undoStep(ed, back) {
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
  xeParts.afterEdit(ed);
  bringIntoView(ed, caret);
}

export const topId = (ed) => (ed.undo.length ? ed.undo[ed.undo.length - 1].id : 0);
