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

import { el, fmtBytes, toast, busy, isShown } from '../core/dom.js';
import { ask } from '../core/dialogs.js';
import { samePath } from '../core/paths.js';
import { invoke } from '../core/shell.js';
import { provide, need } from '../core/registry.js';
import { mapId, afterChange } from '../core/frame.js';
import { check } from './check.js';
import { makeDoc } from './colour.js';
import { wideInput, wideClipboard, undoStep } from './edits.js';
import { openFind, closeFind, find } from './find.js';
import { save } from './save.js';
import { TEXTS } from './texts.js';
import { charWidth, followTextSelection, placeWindow, pressText, dragSelect, dragMove, dragEnd } from './textwindow.js';
import { indentUnit, MODIFIER_KEYS, typing, isDirty, changed } from './typing.js';
import { schedule, revealLater, draw, numberColumn, caretMoved, goTo } from './view.js';
import { xeParts } from './state.js';

// ---- the window ----

let editor = null;  // the open window's state, or null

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

export function drawHead(ed) {
  const dirty = isDirty(ed);
  ed.pathEl.textContent = ed.cur ? ed.cur.path : '';
  ed.pathEl.title = ed.pathEl.textContent;
  ed.dirtyTag.hidden = !dirty;
  ed.saveBtn.disabled = !dirty;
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

// ---- files ----

// `reload` reads the open file again, its unsaved changes dropped (the user agreed to that already).
export async function openFile(ed, path, line, column, reload = false) {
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

Object.assign(xeParts, { drawHead, openFile });
