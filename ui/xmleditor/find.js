// The XML editor's find bar: finding text forward and backward, and going to a line.

import { rangeText } from './edits.js';
import { TEXTS } from './texts.js';
import { selection } from './textwindow.js';
import { schedule, selectAt, goTo } from './view.js';

export function openFind(ed, prefill = null) {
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

export function closeFind(ed) {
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

export function find(ed, forward) {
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
