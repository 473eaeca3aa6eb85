// The XML editor: a window over the main window with the map's XML and i3d files, an editing area
// with colouring and line numbers, a well-formedness check while typing, notes from the game's
// schemas, find and go to line, and saving with a backup.
//
// A plain text area does the typing, the caret, the selection and the undo history; its text is
// transparent and the same text is drawn beneath it in colour, line for line at the same font and
// line height. Only the lines in view are coloured and put into the page, and the colouring state
// at the start of every line is kept, so a file of many thousand lines stays quick. After an edit
// only the lines from the first changed one are split and coloured again, until the colouring
// state meets the one the old text had there.

import { el, fmtBytes, fmtCount, toast, busy, isShown } from './core/dom.js';
import { ask } from './core/dialogs.js';
import { invoke } from './core/shell.js';
import { provide } from './core/registry.js';
import { mapId, afterChange } from './core/frame.js';

export const XE_LINE = 19;
export const XE_PAD = 6;
export const XE_TAB = 4;
export const XE_CHECK_MAX = 2000000;

const FONT_FAMILY = 'Consolas, "Cascadia Mono", "Courier New", monospace';
const FONT = '13px ' + FONT_FAMILY;
const CHECK_DELAY = 350;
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
    (p.line ? `Line ${p.line}, column ${p.column}: ` : '') + p.message + '\n\nThe game cannot load the file like this.',
  saveAnyway: 'Save it anyway?',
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

// ---- lines of a text ----

// Line starts of `text`, and the colouring states at line starts, known up to `valid`.
function splitLines(text) {
  const starts = [0];
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) starts.push(at + 1);
  const states = new Uint8Array(starts.length + 1);
  return { starts: Uint32Array.from(starts), states, valid: 0 };
}

// The first index at which two texts differ (their length when one is a leading part of the other):
// compared in slices, each a native comparison.
function commonPrefix(a, b) {
  const n = Math.min(a.length, b.length);
  let i = 0;
  for (let step = 65536; step >= 1; step = step >> 4 || (step > 1 ? 1 : 0)) {
    while (i + step <= n && a.slice(i, i + step) === b.slice(i, i + step)) i += step;
    if (step === 1) break;
  }
  return i;
}

function commonSuffix(a, b, limit) {
  const n = Math.min(a.length, b.length) - limit;
  let i = 0;
  for (let step = 65536; step >= 1; step = step >> 4 || (step > 1 ? 1 : 0)) {
    while (i + step <= n && a.slice(a.length - i - step, a.length - i) === b.slice(b.length - i - step, b.length - i)) i += step;
    if (step === 1) break;
  }
  return i;
}

// The line that holds an offset.
function lineAt(starts, offset) {
  let lo = 0, hi = starts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid] <= offset) lo = mid; else hi = mid - 1;
  }
  return lo;
}

// The lines of `text` after an edit of `old` whose lines were `model`: the starts before and after
// the changed piece are kept (shifted), and the states stay known as far as they were.
function relines(model, old, text) {
  const p = commonPrefix(old, text);
  const s = commonSuffix(old, text, p);
  const delta = text.length - old.length;
  const first = lineAt(model.starts, p);
  const middleEnd = text.length - s;
  const middle = [];
  for (let at = text.indexOf('\n', p); at >= 0 && at < middleEnd; at = text.indexOf('\n', at + 1)) middle.push(at + 1);
  const tailOld = lineAt(model.starts, old.length - s) + 1;
  const middleCount = first + 1 + middle.length;
  const starts = new Uint32Array(middleCount + model.starts.length - tailOld);
  starts.set(model.starts.subarray(0, first + 1));
  starts.set(middle, first + 1);
  for (let k = tailOld, j = middleCount; k < model.starts.length; k++, j++) starts[j] = model.starts[k] + delta;
  const next = { starts, states: new Uint8Array(starts.length + 1), valid: 0 };
  next.states.set(model.states.subarray(0, Math.min(first, model.valid) + 1));
  next.valid = Math.min(first, model.valid);
  // Where the old states can be taken over once the colouring meets them again; the old lines
  // keep no link of their own, so only one earlier text is ever held.
  model.join = null;
  next.join = { newFrom: middleCount, oldFrom: tailOld, old: model };
  return next;
}

function lineText(text, model, i) {
  const from = model.starts[i];
  const to = i + 1 < model.starts.length ? model.starts[i + 1] - 1 : text.length;
  return text.slice(from, to);
}

// Follows the colouring up to the start of line `upto` (inclusive).
function knowStates(text, model, upto) {
  upto = Math.min(upto, model.starts.length);
  while (model.valid < upto) {
    const i = model.valid;
    model.states[i + 1] = xeLex(lineText(text, model, i), model.states[i]);
    model.valid = i + 1;
    const j = model.join;
    if (j && model.valid >= j.newFrom) {
      const oldIndex = model.valid - j.newFrom + j.oldFrom;
      if (oldIndex > j.old.valid) { model.join = null; continue; }
      if (j.old.states[oldIndex] === model.states[model.valid]) {
        const take = j.old.valid - oldIndex;
        model.states.set(j.old.states.subarray(oldIndex, oldIndex + take + 1), model.valid);
        model.valid += take;
        model.join = null;
      }
    }
  }
}

// ---- the well-formedness check ----

// Where the browser's XML reader stops reading the text, or null.
export function xeProblem(text) {
  if (!text.trim() || text.length > XE_CHECK_MAX) return null;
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
function indentUnit(text) {
  if (/^\t/m.test(text)) return '\t';
  const m = /^( {2,8})[^\s]/m.exec(text);
  return m ? m[1] : '    ';
}

// The horizontal position of a character of a line.
function columnX(ed, line, col) {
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
    btn('Show in Explorer', 'Show the file in Explorer', () => reveal(ed)),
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
  ed.code = el('div', { class: 'xe-code' }, ed.caretBand, ed.problemBand, ed.matchBand, ed.colour, ed.ta);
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
  ta.addEventListener('scroll', () => schedule(ed));
  for (const type of ['keyup', 'mouseup']) ta.addEventListener(type, () => caretMoved(ed));
  ta.addEventListener('keydown', (e) => typing(ed, e));
  ed.onSelection = () => { if (document.activeElement === ta) caretMoved(ed); };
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

function draw(ed) {
  if (!ed.cur) return;
  const { ta, model, text } = ed;
  const top = ta.scrollTop;
  const first = Math.max(0, Math.floor((top - XE_PAD) / XE_LINE) - 4);
  const count = Math.ceil(ta.clientHeight / XE_LINE) + 9;
  const last = Math.min(model.starts.length, first + count);
  knowStates(text, model, last);
  const rows = [];
  const nums = [];
  const problemLine = ed.problem && ed.problem.line ? ed.problem.line - 1 : -1;
  for (let i = first; i < last; i++) {
    const out = [];
    xeLex(lineText(text, model, i), model.states[i], out);
    rows.push(out.join(''));
    const cls = i === problemLine ? ' class="bad"' : i === ed.caretLine ? ' class="at"' : '';
    nums.push(`<div${cls}>${i + 1}</div>`);
  }
  ed.colour.innerHTML = rows.join('\n') + '\n';
  ed.numsIn.innerHTML = nums.join('');
  const y = XE_PAD + first * XE_LINE - top;
  ed.colour.style.transform = `translate(${-ta.scrollLeft}px, ${y}px)`;
  ed.numsIn.style.transform = `translateY(${y}px)`;
  const band = (node, line) => { node.style.top = (XE_PAD + line * XE_LINE - top) + 'px'; };
  band(ed.caretBand, ed.caretLine);
  ed.problemBand.hidden = problemLine < 0;
  if (problemLine >= 0) band(ed.problemBand, problemLine);
  drawMatch(ed);
  if (!ed.filled && model.valid < model.starts.length) fillStatesLater(ed);
}

// The colouring states of the lines below the view are followed in slices while the page is idle,
// so that scrolling far down needs no long pause.
function fillStatesLater(ed) {
  ed.filled = true;
  const step = () => {
    if (ed.closed || !ed.cur) return;
    const model = ed.model;
    knowStates(ed.text, model, model.valid + 20000);
    if (model.valid < model.starts.length) ed.fillTimer = setTimeout(step, 0);
    else ed.filled = false;
  };
  ed.fillTimer = setTimeout(step, 0);
}

function drawMatch(ed) {
  const m = ed.match;
  ed.matchBand.hidden = !m;
  if (!m) return;
  const line = lineAt(ed.model.starts, m.start);
  const text = lineText(ed.text, ed.model, line);
  const from = columnX(ed, text, m.start - ed.model.starts[line]);
  const to = columnX(ed, text, m.end - ed.model.starts[line]);
  Object.assign(ed.matchBand.style, { top: (XE_PAD + line * XE_LINE - ed.ta.scrollTop) + 'px',
    left: (from - ed.ta.scrollLeft) + 'px', width: Math.max(2, to - from) + 'px' });
}

function numberColumn(ed) {
  const digits = String(ed.model.starts.length).length;
  ed.nums.style.width = Math.ceil(Math.max(5, digits + 2) * ed.cw) + 'px';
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
  } else if (ed.text.length > XE_CHECK_MAX) {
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

function caretOffset(ta) {
  return ta.selectionDirection === 'backward' ? ta.selectionStart : ta.selectionEnd;
}

function caretMoved(ed) {
  if (!ed.cur) return;
  const at = caretOffset(ed.ta);
  const line = lineAt(ed.model.starts, at);
  ed.posEl.textContent = `Ln ${fmtCount(line + 1)}, Col ${fmtCount(at - ed.model.starts[line] + 1)}`;
  if (line !== ed.caretLine) { ed.caretLine = line; schedule(ed); }
}

function bringIntoView(ed, offset) {
  const ta = ed.ta;
  const line = lineAt(ed.model.starts, offset);
  const lineTop = XE_PAD + line * XE_LINE;
  if (lineTop < ta.scrollTop + XE_LINE || lineTop > ta.scrollTop + ta.clientHeight - 3 * XE_LINE) {
    ta.scrollTop = Math.max(0, lineTop - ta.clientHeight / 2 + XE_LINE);
  }
  const x = columnX(ed, lineText(ed.text, ed.model, line), offset - ed.model.starts[line]);
  ta.scrollLeft = x > ta.clientWidth - 60 ? x - ta.clientWidth / 2 : 0;
  schedule(ed);
}

function goTo(ed, line, column) {
  const starts = ed.model.starts;
  const l = Math.min(Math.max(1, line | 0), starts.length) - 1;
  const length = lineText(ed.text, ed.model, l).length;
  const c = Math.min(Math.max(1, column | 0), length + 1) - 1;
  const at = starts[l] + c;
  ed.ta.focus();
  ed.ta.setSelectionRange(at, at);
  caretMoved(ed);
  bringIntoView(ed, at);
}

// ---- typing ----

function typing(ed, e) {
  const plain = !e.ctrlKey && !e.altKey && !e.metaKey;
  if (e.key === 'Tab' && plain && !e.shiftKey) {
    e.preventDefault();
    document.execCommand('insertText', false, ed.indent);
  } else if (e.key === 'Enter' && plain) {
    const ta = ed.ta;
    const before = ed.text.slice(ed.model.starts[lineAt(ed.model.starts, ta.selectionStart)], ta.selectionStart);
    const lead = /^[ \t]*/.exec(before)[0];
    if (lead) {
      e.preventDefault();
      document.execCommand('insertText', false, '\n' + lead);
    }
  }
}

function isDirty(ed) {
  return !!ed.cur && ed.text !== ed.cur.saved;
}

function changed(ed) {
  const text = ed.ta.value;
  ed.model = relines(ed.model, ed.text, text);
  ed.text = text;
  ed.match = null;
  ed.filled = false;
  clearTimeout(ed.fillTimer);
  numberColumn(ed);
  caretMoved(ed);
  const ta = ed.ta;
  if (ta.scrollLeft > 0) {
    const at = caretOffset(ta);
    const line = lineAt(ed.model.starts, at);
    if (columnX(ed, lineText(text, ed.model, line), at - ed.model.starts[line]) < ta.clientWidth - 60) ta.scrollLeft = 0;
  }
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
  ed.problem = ed.cur ? xeProblem(ed.text) : null;
  drawStatus(ed);
  schedule(ed);
  clearTimeout(ed.schemaTimer);
  ed.schemaTimer = setTimeout(() => schemaCheck(ed), SCHEMA_DELAY);
}

async function schemaCheck(ed) {
  if (ed.closed) return;
  if (!ed.cur || ed.problem || ed.text.length > XE_CHECK_MAX) {
    ed.notes = [];
    ed.noteAt = 0;
    drawStatus(ed);
    return;
  }
  const number = ++ed.schemaChecks;
  const path = ed.cur.path;
  let notes = [];
  try {
    notes = await invoke('map_text_validate', { id: ed.mapId, path, text: ed.text });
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
  const ta = ed.ta;
  const selected = ed.text.slice(ta.selectionStart, ta.selectionEnd);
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

function lowered(ed) {
  if (ed.lowerOf !== ed.text) { ed.lower = ed.text.toLowerCase(); ed.lowerOf = ed.text; }
  return ed.lower;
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
  const hay = lowered(ed);
  const ta = ed.ta;
  let at = forward ? hay.indexOf(q, ta.selectionEnd) : (ta.selectionStart > 0 ? hay.lastIndexOf(q, ta.selectionStart - 1) : -1);
  let note = '';
  if (at < 0) {
    at = forward ? hay.indexOf(q) : hay.lastIndexOf(q);
    note = at < 0 ? TEXTS.notFound : forward ? TEXTS.backAtTop : TEXTS.backAtEnd;
  }
  ed.findNote.textContent = note;
  if (at < 0) { ed.match = null; schedule(ed); return; }
  ed.match = { start: at, end: at + q.length };
  ta.setSelectionRange(at, at + q.length);
  caretMoved(ed);
  bringIntoView(ed, at);
}

// ---- files ----

function samePath(a, b) {
  const norm = (p) => String(p || '').replace(/\\/g, '/').toLowerCase();
  return norm(a) === norm(b);
}

async function openFile(ed, path, line, column) {
  if (ed.cur && samePath(ed.cur.path, path) && !line) return true;
  if (isDirty(ed) && !(await ask(TEXTS.discard(ed.cur.path), TEXTS.discardTitle, { okLabel: 'Discard', danger: true }))) return false;
  const doc = await busy(TEXTS.reading, () => invoke('map_text_read', { id: ed.mapId, path }));
  if (!doc || ed.closed) return false;
  const text = doc.text.replace(/\r\n?/g, '\n');
  ed.cur = { path: doc.path, bom: doc.bom, crlf: doc.text.includes('\r\n'), saved: text };
  ed.text = text;
  ed.ta.value = text;
  ed.ta.scrollTop = 0;
  ed.ta.scrollLeft = 0;
  ed.ta.setSelectionRange(0, 0);
  ed.indent = indentUnit(text);
  ed.fileEl.textContent = (ed.cur.crlf ? 'CRLF' : 'LF') + ' · UTF-8' + (doc.bom ? ' with BOM' : '') + ' · ' + fmtBytes(doc.text.length);
  ed.model = splitLines(text);
  ed.match = null;
  ed.caretLine = 0;
  clearTimeout(ed.fillTimer);
  ed.filled = false;
  numberColumn(ed);
  check(ed);
  drawHead(ed);
  drawFiles(ed);
  const entry = ed.fileList.querySelector('.xe-file.open');
  if (entry) entry.scrollIntoView({ block: 'nearest' });
  goTo(ed, line || 1, column || 1);
  return true;
}

async function save(ed) {
  if (!isDirty(ed)) return;
  check(ed);
  if (ed.problem && !(await ask(TEXTS.notWellFormed(ed.cur.path, ed.problem), TEXTS.saveAnyway, { okLabel: 'Save anyway' }))) return;
  const cur = ed.cur;
  const typed = ed.text;
  const text = cur.crlf ? typed.replace(/\n/g, '\r\n') : typed;
  const answer = await busy(TEXTS.saving, () => invoke('map_text_save', { id: ed.mapId, path: cur.path, text, bom: cur.bom }));
  if (!answer) return;
  cur.saved = typed;
  ed.savedAny = true;
  drawHead(ed);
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
  const ed = { mapId: mapId(), files: [], cur: null, text: '', model: splitLines(''), problem: null, notes: [], noteAt: 0,
    notesFor: null, match: null, caretLine: 0, indent: '    ', savedAny: false, schemaChecks: 0, closed: false, frame: 0 };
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
