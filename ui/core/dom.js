// Small helpers every view uses: element lookup and building, remembered values, number and size
// texts, the toast and the busy overlay.

export const $ = (id) => document.getElementById(id);

// Values the page remembers between starts (the open map, folded lists).
export const store = {
  get(key) {
    try { return localStorage.getItem(key) || ''; } catch { return ''; }
  },
  set(key, value) {
    try {
      if (value === '' || value === null || value === undefined) localStorage.removeItem(key);
      else localStorage.setItem(key, String(value));
    } catch { /* storage errors are ignored */ }
  },
};

// Replaces the node's children with the parts given, leaving out null, false and undefined parts
// (which replaceChildren would write as text) and flattening lists, as el does.
export function fill(node, ...children) {
  node.replaceChildren(...children.flat(3).filter((c) => c !== null && c !== false && c !== undefined));
  return node;
}

export function el(tag, attrs, ...children) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (v === false || v === null || v === undefined) continue;
    if (k === 'class') node.className = v;
    else if (k.startsWith('on') && typeof v === 'function') node.addEventListener(k.slice(2), v);
    else if (k === 'style') node.style.cssText = v;
    else if (v === true) node.setAttribute(k, '');
    else node.setAttribute(k, String(v));
  }
  for (const c of children.flat(3)) {
    if (c === null || c === false || c === undefined) continue;
    node.append(c instanceof Node ? c : String(c));
  }
  return node;
}

export const errText = (e) => (e && e.message !== undefined ? e.message : String(e));

// Every number the page shows: thousands separators in the en-US style ("16,777,216"); `digits`
// fixes the decimals of a measure ("1,234.50").
export const fmtCount = (n, digits) => Number(n).toLocaleString('en-US',
  digits === undefined ? undefined : { minimumFractionDigits: digits, maximumFractionDigits: digits });

// Whole numbers inside a text the back end writes without separators ("7155", "price 5000/l",
// "4096 x 4096 px"), grouped as fmtCount groups them. Digits that are part of a name, a path, a
// version, a fraction, a quoted value, a stamp or date ("20261229-101010", "2026-12-29") or a
// place in a file (a line or column number, "map.xml:1221") are left as written.
export const groupNumbers = (text) => String(text).replace(
  /(?<![\w.\/\\:"'])(?<!\d-)(?<!\b[Ll]ines? )(?<!\b[Cc]olumns? )[1-9]\d{3,14}(?![\w\\"']|\.[A-Za-z_]|[-:]\d)/g,
  (d) => fmtCount(d));

// A size of two sides as the whole page writes it: "2,048 x 2,048" (a unit follows where the text
// gives one). A side typed by the user that is not a whole number is shown as it was typed.
export function fmtSides(width, height) {
  const side = (v) => (/^\s*\d+\s*$/.test(String(v)) ? fmtCount(Number(v)) : String(v));
  return side(width) + ' x ' + side(height);
}

// A count and its word: "1 file", "2 files". `many` is the plural of a word that does not just take
// an "s" ("type index", "type indices").
export function plural(n, word, many = word + 's') {
  return fmtCount(n) + ' ' + (n === 1 ? word : many);
}

export function fmtBytes(n) {
  if (n >= 1073741824) return (n / 1073741824).toFixed(2) + ' GB';
  if (n >= 1048576) return (n / 1048576).toFixed(1) + ' MB';
  if (n >= 1024) return (n / 1024).toFixed(0) + ' KB';
  return n + ' B';
}

// Two sizes shown side by side, each to the precision that tells them apart: more decimals where
// they would read the same, and the bytes themselves where no rounding does.
export function fmtBytesApart(a, b) {
  if (a === b) return [fmtBytes(a), fmtBytes(b)];
  const unit = (n) => (n >= 1073741824 ? [1073741824, ' GB'] : n >= 1048576 ? [1048576, ' MB'] : n >= 1024 ? [1024, ' KB'] : [1, ' B']);
  const [size, name] = unit(Math.max(a, b));
  if (Math.max(a, b) < 1000) return [fmtBytes(a), fmtBytes(b)];
  for (let digits = 0; size > 1 && digits <= 3; digits++) {
    const ta = (a / size).toFixed(digits) + name;
    const tb = (b / size).toFixed(digits) + name;
    if (ta !== tb) return [ta, tb];
  }
  return [plural(a, 'byte'), plural(b, 'byte')];
}

// A button of a group of which one is on (a view, a tool): marked and announced.
export const toggleButton = (label, on, onclick) =>
  el('button', { class: 'btn small' + (on ? ' active' : ''), 'aria-pressed': on ? 'true' : 'false', onclick }, label);

// A path or a node name that may wrap after its separators (/ \ _ . -), never inside a word.
export const breakablePath = (path) => String(path).split(/(?<=[/\\_.-])/).flatMap((part, i) => (i ? [el('wbr'), part] : [part]));

// A path on one line that, when it does not fit, is cut in the middle: its start and its last two
// parts (the folder and the name, where copies of one map differ) stay in view, and the whole path
// shows on hover.
export function middleCutPath(path, attrs = {}) {
  const text = String(path || '');
  const last = Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\'));
  const before = last > 0 ? Math.max(text.lastIndexOf('/', last - 1), text.lastIndexOf('\\', last - 1)) : -1;
  const cut = before > 0 ? before : Math.max(last, 0);
  // A folder name too long for the row is cut in its turn; the file name itself stays whole.
  const name = Math.max(last, cut);
  const head = el('span', { class: 'cut-head' }, text.slice(0, cut));
  const node = el('span', Object.assign({ class: 'cut-path', title: text }, attrs), head,
    el('span', { class: 'cut-tail' }, el('span', { class: 'cut-folder' }, text.slice(cut, name)),
      el('span', { class: 'cut-name' }, text.slice(name))));
  cutPaths.add(head);
  requestAnimationFrame(() => fitCutHead(head));
  return node;
}

// The ellipsis of a cut start follows the last whole letter it keeps, which leaves the rest of the
// box blank before the tail: the box is narrowed to end with the ellipsis, so the tail follows it.
const cutPaths = new Set();
const ellipsisWidths = new Map(); // font -> width of its ellipsis
function fitCutHead(head) {
  if (!head.isConnected) { cutPaths.delete(head); return; }
  head.style.maxWidth = '';
  const text = head.firstChild;
  if (!text || head.scrollWidth <= head.clientWidth + 0.5) return;
  const box = head.getBoundingClientRect();
  const ellipsis = ellipsisWidth(head);
  const limit = box.right - ellipsis;
  const range = document.createRange();
  const rightOf = (i) => { range.setStart(text, i); range.setEnd(text, i + 1); return range.getBoundingClientRect().right; };
  // The last letter that ends before the ellipsis, found by halving (letters only grow to the right).
  let lo = -1;
  for (let hi = text.length - 1; lo < hi;) {
    const mid = Math.ceil((lo + hi + 1) / 2);
    if (rightOf(mid) <= limit) lo = mid; else hi = mid - 1;
  }
  const keep = lo < 0 ? box.left : rightOf(lo);
  head.style.maxWidth = Math.ceil(keep - box.left + ellipsis) + 'px';
}

function ellipsisWidth(head) {
  const font = getComputedStyle(head).font;
  if (!ellipsisWidths.has(font)) {
    const probe = el('span', { style: 'position:absolute;visibility:hidden;white-space:pre;font:' + font }, '\u2026');
    document.body.append(probe);
    ellipsisWidths.set(font, probe.getBoundingClientRect().width);
    probe.remove();
  }
  return ellipsisWidths.get(font);
}

// A window made wider or narrower fits every cut path again.
let refit = 0;
window.addEventListener('resize', () => {
  cancelAnimationFrame(refit);
  refit = requestAnimationFrame(() => { for (const head of [...cutPaths]) fitCutHead(head); });
});

// A table in a box of its own that scrolls sideways when the table cannot be as narrow as its
// pane, so that the page never does.
export const tableBox = (table) => el('div', { class: 'table-box' }, table);

export const isShown = (id) => !$(id).hidden;

// ---- toast and busy ----

// The toast lies above dialogs (below questions): while it shows, overlays keep their dialogs above
// it (style.css reads --toast-room), so it never hides a dialog's buttons.
let toastTimer = null;
function keepToastRoom(t) {
  const room = t.hidden ? 0 : window.innerHeight - t.getBoundingClientRect().top + 8;
  document.documentElement.style.setProperty('--toast-room', Math.max(0, Math.ceil(room)) + 'px');
}

export function toast(text, error = false) {
  const t = $('toast');
  // A refusal's text comes from the back end, which writes its numbers without separators.
  t.textContent = error ? groupNumbers(text) : text;
  t.className = 'toast' + (error ? ' error' : '');
  t.hidden = false;
  keepToastRoom(t);
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { t.hidden = true; keepToastRoom(t); }, error ? 10000 : 5000);
}

// A failure of what a button of a form dialog started is also shown in the dialog, so that the text
// stands next to what it is about: beside the field the program named as refused (scrolled into
// view, the footer of buttons kept clear of it), else beside that button. The next edit takes it away.
function showFormError(origin, error) {
  const dialog = origin && origin.closest ? origin.closest('.overlay:not(.confirm) .dialog') : null;
  if (!dialog || !dialog.isConnected) return;
  for (const old of dialog.querySelectorAll('.form-error')) old.remove();
  for (const old of dialog.querySelectorAll('.field-refused')) old.classList.remove('field-refused');
  const line = el('div', { class: 'form-error error-text', role: 'alert' }, groupNumbers(errText(error)));
  const field = error && error.field ? dialog.querySelector(`[data-error-field="${CSS.escape(error.field)}"]`) : null;
  if (field) {
    field.classList.add('field-refused');
    field.append(line);
    field.scrollIntoView({ block: 'center' });
    const input = field.querySelector('input, select, textarea, button');
    if (input) input.focus({ preventScroll: true });
    dialog.addEventListener('input', () => { line.remove(); field.classList.remove('field-refused'); }, { once: true });
    return;
  }
  const row = origin.parentElement && origin.parentElement.classList.contains('dialog-buttons') ? origin.parentElement : origin;
  if (row === origin) row.after(line);
  else row.before(line);
  dialog.addEventListener('input', () => line.remove(), { once: true });
}

// Shows how far work is while it runs: asks `progress` (answers { done, total } or null) every
// 400 ms and shows the answer as the bar's value and a percentage after `shown` in `label`; the bar
// is hidden while the work does not tell (a first open's extraction has ended and the map is read).
// Answers the function that stops asking.
export function followProgress(progress, bar, label, shown) {
  let running = true;
  const ask = async () => {
    let step = null;
    try { step = await progress(); } catch { step = null; }
    if (!running) return;
    if (!step || !step.total) {
      bar.hidden = true;
      label.textContent = shown;
      return;
    }
    bar.max = step.total;
    bar.value = step.done;
    bar.hidden = false;
    // What the work is on now (a layer, the zip being written) beside how far it is.
    label.textContent = shown + ' ' + Math.floor((step.done * 100) / step.total) + ' %' + (step.what ? ' · ' + step.what : '');
  };
  const timer = setInterval(ask, 400);
  return () => {
    running = false;
    clearInterval(timer);
    bar.hidden = true;
  };
}

// Runs the task behind the busy overlay. A failure is shown as an error toast and answers undefined.
// `options.progress`, when given, answers how far the work is: followProgress shows it beside the
// text.
export async function busy(text, task, options = {}) {
  const origin = document.activeElement;
  const shown = text || 'Working…';
  const bar = $('busyBar');
  $('busyText').textContent = shown;
  bar.hidden = true;
  $('busy').hidden = false;
  const stop = options.progress ? followProgress(options.progress, bar, $('busyText'), shown) : null;
  try {
    return await task();
  } catch (e) {
    toast(errText(e), true);
    showFormError(origin, e);
    return undefined;
  } finally {
    if (stop) stop();
    bar.hidden = true;
    $('busy').hidden = true;
  }
}

// A path as typed or pasted: trimmed, and without the one pair of double quotes around it that
// Windows' "Copy as path" adds.
export function typedPath(text) {
  const t = String(text || '').trim();
  return t.length >= 2 && t.startsWith('"') && t.endsWith('"') ? t.slice(1, -1) : t;
}
