// The XML editor's save: with a backup, confirming text that is not well-formed, and answering a
// file that changed on disk since it was opened (save over, keep my text aside, reload).

import { el, toast, busy } from '../core/dom.js';
import { ask, choose } from '../core/dialogs.js';
import { invoke } from '../core/shell.js';
import { provided } from '../core/registry.js';
import { check } from './check.js';
import { docText } from './colour.js';
import { xeParts } from './state.js';
import { topId } from './edits.js';
import { TEXTS } from './texts.js';
import { isDirty } from './typing.js';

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
  if (await xeParts.openFile(ed, cur.path, null, null, true)) toast(TEXTS.keptAside(cur.path));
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
      if (choice === 'reload') await xeParts.openFile(ed, cur.path, null, null, true);
      if (choice === 'aside') await keepAside(ed, cur, text);
      if (choice !== 'over' || ed.closed) return null;
      version = shown;
    }
    answer = await saveText(ed, { ...cur, version }, text, confirmed);
  }
  return answer || null;
}

export async function save(ed) {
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
  xeParts.drawHead(ed);
  // The library row shows the descriptor's title, author and version: read them again.
  if (cur.path.toLowerCase() === 'moddesc.xml') await provided('library').load(false);
  if (answer.warning) toast(TEXTS.saved(cur.path) + ' ' + answer.warning, true);
  else toast(TEXTS.saved(cur.path));
  ed.ta.focus();
}
