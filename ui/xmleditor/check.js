// The XML editor's checks of the text: whether it is well-formed, while typing, and the game's
// schema notes after a pause, and the status line that shows them.

import { el, fmtCount } from '../core/dom.js';
import { invoke } from '../core/shell.js';
import { docText } from './colour.js';
import { TEXTS } from './texts.js';
import { schedule, goTo } from './view.js';

export const XE_CHECK_MAX = 2000000;
export const CHECK_DELAY = 350;
const SCHEMA_DELAY = 800;

// ---- the well-formedness check ----

// Text of XML white space alone holds no element: the program's reader stops at its end with this.
const XE_BLANK = /^[ \t\r\n]*$/;
const XE_NO_ELEMENT = 'no element found';

// Where the program's reader stops in a blank text: its end, lines counted as it counts them.
function blankProblem(text) {
  const lines = text.split(/\r\n|\r|\n/);
  return { line: lines.length, column: lines[lines.length - 1].length + 1, message: XE_NO_ELEMENT };
}

// What stands where the reader stopped: the browser's own words name a token and no more
// ("Unexpected token: <"), so the characters there and the tag they are in are added.
function whereText(text, line, column) {
  const lines = text.split(/\r\n|\r|\n/);
  const at = lines.slice(0, line - 1).reduce((n, l) => n + l.length + 1, 0) + column - 1;
  const here = (lines[line - 1] || '').slice(column - 1, column + 11).trim();
  const open = text.lastIndexOf('<', Math.max(0, at - 1));
  const tag = open >= 0 ? /^<\/?([^\s<>\/="']+)/.exec(text.slice(open)) : null;
  if (!here) return tag ? ` (in <${tag[1]}>)` : '';
  return ` (at "${here}"` + (tag ? `, in <${tag[1]}>)` : ')');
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
    const [line, column] = [Number(m[1]), Number(m[2])];
    return { line, column, message: message + whereText(text, line, column) };
  }
  return { line: 0, column: 0, message: all.split('\n')[0].trim() };
}

// ---- the status line ----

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

// ---- checks ----

export function check(ed) {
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
