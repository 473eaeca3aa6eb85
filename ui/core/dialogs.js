// Modal dialogs (questions, choices, the path dialog, forms) and the right-click menu.

import { $, el, typedPath } from './dom.js';

// ---- the keyboard in an open dialog ----

// Every overlay is modal: while one is open, the rest of the page is inert, so Tab and Enter stay
// inside it, and when it closes the focus goes back where it was before it opened. Overlays are
// watched rather than registered, since several modules build their own. The toast, the busy
// overlay and a right-click menu stay live: they belong to whatever is on top.
const LIVE_BESIDE = (node) => node.tagName === 'SCRIPT' || node.id === 'toast' || node.id === 'busy' || node.classList.contains('menu');
const lastFocus = new Map();  // layer (an overlay, or null for the page) -> the element last focused in it
let heldBy = null;
let madeInert = [];

const layerOf = (node) => (node instanceof Element ? node.closest('.overlay') : null);
const openOverlays = () => [...document.body.children].filter((c) => c.classList.contains('overlay') && !c.hidden);

function focusable(node) {
  return node instanceof HTMLElement && node.isConnected && !node.disabled && !node.closest('[inert]') &&
    node.getClientRects().length > 0;
}

// The element focused last in the layer, or else a dialog's box itself: a button focused on its
// own behalf could make Enter do what nobody chose (Stop a job).
function giveFocusBack(layer) {
  const last = lastFocus.get(layer);
  if (focusable(last) && layerOf(last) === layer) { last.focus(); return; }
  const box = layer && (layer.querySelector('[role=dialog]') || layer.firstElementChild);
  if (!box) return;
  if (!box.hasAttribute('tabindex')) box.tabIndex = -1;
  box.focus();
}

function holdFocus() {
  const overlays = openOverlays();
  const top = overlays.length ? overlays[overlays.length - 1] : null;
  if (top === heldBy) return;
  for (const node of madeInert) node.inert = false;
  madeInert = top ? [...document.body.children].filter((c) => c !== top && !c.inert && !LIVE_BESIDE(c)) : [];
  for (const node of madeInert) node.inert = true;
  heldBy = top;
  for (const layer of lastFocus.keys()) if (layer && !layer.isConnected) lastFocus.delete(layer);
  // Focus the dialog's own code put inside it stays; focus lost with a closed one comes back.
  const active = document.activeElement;
  if (!active || active === document.body || layerOf(active) !== top || active.closest('[inert]')) giveFocusBack(top);
}

// Tab and Shift+Tab go round the open dialog's own controls: past its last one the browser would
// take the focus out of the page.
function tabRound(e) {
  if (e.key !== 'Tab' || !heldBy || e.defaultPrevented) return;
  const controls = [...heldBy.querySelectorAll('button, input, select, textarea, a[href], [tabindex]:not([tabindex="-1"])')]
    .filter(focusable);
  if (!controls.length) { e.preventDefault(); return; }
  const at = controls.indexOf(document.activeElement);
  const first = controls[0];
  const last = controls[controls.length - 1];
  if (at < 0 || (e.shiftKey && at === 0) || (!e.shiftKey && at === controls.length - 1)) {
    e.preventDefault();
    (e.shiftKey ? last : first).focus();
  }
}

if (typeof document !== 'undefined' && document.body) {
  document.addEventListener('focusin', (e) => lastFocus.set(layerOf(e.target), e.target), true);
  document.addEventListener('keydown', tabRound);
  // Two watchers: observing one node twice would replace the first options with the second.
  new MutationObserver(holdFocus).observe(document.body, { childList: true });
  new MutationObserver(holdFocus).observe(document.body, { subtree: true, attributeFilter: ['hidden'] });
}

// Opens a modal on the confirmation layer. Escape is taken before any other listener; a press on
// the backdrop counts as Escape. `onEscape` answers the dialog.
export function openModal(box, onEscape, layerClass = 'confirm') {
  const overlay = el('div', { class: 'overlay ' + layerClass }, box);
  const key = (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopImmediatePropagation();
      onEscape();
    }
  };
  window.addEventListener('keydown', key, true);
  overlay.addEventListener('mousedown', (e) => { if (e.target === overlay) onEscape(); });
  document.body.append(overlay);
  return () => {
    window.removeEventListener('keydown', key, true);
    overlay.remove();
  };
}

// A blank line starts a paragraph; a single line break stays a line break (lists of names).
export const paragraphs = (message) => String(message).split(/\n{2,}/)
  .map((p) => el('p', {}, p.split('\n').flatMap((line, i) => (i ? [el('br'), line] : [line]))));

// A question's body: a text, or a list of texts and nodes (a list the user checks before answering).
const questionBody = (message) => (Array.isArray(message) ? message : [message])
  .filter((part) => part !== null && part !== undefined)
  .map((part) => (typeof part === 'string' ? paragraphs(part) : part));

const CODE_ALPHABET = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';

function randomCode() {
  const bytes = new Uint8Array(6);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => CODE_ALPHABET[b % 32]).join('');
}

// `message`: a text, or a list of texts and nodes shown in that order.
export function ask(message, title, options = {}) {
  const okLabel = options.okLabel || 'Continue';
  const cancelLabel = options.cancelLabel || 'Cancel';
  const danger = !!options.danger;
  return new Promise((resolve) => {
    let close = null;
    const done = (v) => { close(); resolve(v); };
    const ok = el('button', { class: 'btn ' + (danger ? 'danger' : 'primary'), onclick: () => done(true) }, okLabel);
    const cancel = el('button', { class: 'btn', onclick: () => done(false) }, cancelLabel);
    let codeBox = null;
    let input = null;
    if (options.code) {
      const code = randomCode();
      const matches = () => input.value.trim().toUpperCase() === code;
      input = el('input', { type: 'text', placeholder: 'Paste or type the code', maxlength: 12, spellcheck: 'false',
        autocomplete: 'off', 'aria-label': 'Confirmation code' });
      input.addEventListener('input', () => { ok.disabled = !matches(); });
      input.addEventListener('keydown', (e) => {
        if (e.key === 'Enter' && matches()) { e.preventDefault(); done(true); }
      });
      const copy = el('button', { class: 'btn small' }, 'Copy');
      copy.addEventListener('click', async () => {
        try {
          await navigator.clipboard.writeText(code);
          copy.textContent = 'Copied';
        } catch {
          copy.textContent = 'Select it instead';
        }
        input.focus();
      });
      ok.disabled = true;
      codeBox = el('div', { class: 'code-box' },
        el('div', {}, 'To confirm, enter this code:'),
        el('div', { class: 'code-row' }, el('span', { class: 'code-value' }, code), copy),
        input);
    }
    const box = el('div', { class: 'dialog' + (danger ? ' danger' : ''), role: 'dialog', 'aria-modal': 'true' },
      el('h2', {}, el('span', { class: 'mark' }, danger ? '!' : '?'), title || ''),
      questionBody(message),
      codeBox,
      el('div', { class: 'dialog-buttons' }, cancel, ok));
    close = openModal(box, () => done(false));
    // Enter on a question left as it came changes nothing.
    (input || cancel).focus();
  });
}

export function askDelete(message, title, confirmLabel = 'Delete') {
  return ask(message, title, { okLabel: confirmLabel, danger: true, code: true });
}

// paragraphs: texts, {path} for a path line, or nodes shown as they are; choices: [value, label, look]. A box that only
// tells (`tell`) has its one button and no Cancel beside it.
// Where an exported file went, with the offer to show it in its folder; `reveal` shows it.
export async function tellExported(path, reveal) {
  const go = await choose(['Exported to:', { path }], 'Exported', [['show', 'Show in folder', 'primary'], ['close', 'Close']], { tell: true });
  if (go === 'show') await reveal();
}

export function choose(paras, title, choices, { tell = false } = {}) {
  return new Promise((resolve) => {
    let close = null;
    const done = (v) => { close(); resolve(v); };
    const button = ([value, label, look]) =>
      el('button', { class: 'btn' + (look ? ' ' + look : ''), onclick: () => done(value) }, label);
    const dangers = choices.filter((c) => c[2] === 'danger').map(button);
    const others = choices.filter((c) => c[2] !== 'danger');
    const otherButtons = others.map(button);
    const cancel = tell ? null : el('button', { class: 'btn', onclick: () => done(null) }, 'Cancel');
    const box = el('div', { class: 'dialog', role: 'dialog', 'aria-modal': 'true' },
      el('h2', {}, el('span', { class: 'mark' }, tell ? 'i' : '?'), title || ''),
      paras.map((p) => (p instanceof Node ? p : p && typeof p === 'object' ? el('p', { class: 'path-line' }, p.path) : el('p', {}, p))),
      el('div', { class: 'dialog-buttons' },
        dangers.map((b, i) => (i === 0 ? (b.classList.add('left'), b) : b)), cancel, otherButtons));
    close = openModal(box, () => done(null));
    // Enter on a choice left as it came changes nothing: Cancel, or a box's one button that tells.
    const primary = others.findIndex((c) => c[2] === 'primary');
    const all = [...dangers, ...otherButtons];
    const first = cancel || (primary >= 0 ? otherButtons[primary] : all[0]);
    if (first) first.focus();
  });
}

// Our own path dialog, used where a native open dialog does not exist.
export function pathDialog(opts) {
  return new Promise((resolve) => {
    let close = null;
    const done = (v) => { close(); resolve(v); };
    const multiple = !!opts.multiple;
    const what = opts.directory ? (multiple ? 'Folders' : 'Folder') : (multiple ? 'Files' : 'File');
    const exts = (opts.filters || []).flatMap((f) => (f.extensions || []).map((x) => '*.' + x));
    const field = multiple
      ? el('textarea', { spellcheck: 'false', 'aria-label': 'Paths, one per line' })
      : el('input', { type: 'text', spellcheck: 'false', autocomplete: 'off', 'aria-label': 'Path' });
    if (opts.defaultPath) field.value = opts.defaultPath;
    const accept = () => {
      const lines = field.value.split(/\r?\n/).map(typedPath).filter((s) => s !== '');
      if (!lines.length) return done(null);
      done(multiple ? lines : lines[0]);
    };
    // Enter accepts, as in any path field; in the list of paths Shift+Enter starts the next line.
    field.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && !e.isComposing && !(multiple && e.shiftKey)) { e.preventDefault(); accept(); }
    });
    const box = el('div', { class: 'dialog path-dialog', role: 'dialog', 'aria-modal': 'true' },
      el('h2', {}, opts.title || 'Open'),
      el('p', { class: 'muted' }, what + (multiple ? ' (one path per line; Enter opens them, Shift+Enter starts the next line)' : '') +
        (exts.length ? ': ' + exts.join(', ') : '')),
      field,
      el('div', { class: 'dialog-buttons' },
        el('button', { class: 'btn', onclick: () => done(null) }, 'Cancel'),
        el('button', { class: 'btn primary', onclick: accept }, 'Open')));
    close = openModal(box, () => done(null));
    field.focus();
  });
}

// A modal form on the dialog layer (the mod descriptor's and the map options' dialogs). Cancel,
// Escape and a press beside it close it, after "Discard changes?" while isDirty() holds. Escape
// belongs to whatever lies on top (a question, the file dialog, the busy overlay), so it is only
// taken while this dialog is topmost.
export function modalForm(box, isDirty, onClosed) {
  const overlay = el('div', { class: 'overlay md-overlay' }, box);
  let asking = false;
  let closed = false;
  const topmost = () => {
    const open = [...document.querySelectorAll('.overlay')].filter((o) => !o.hidden);
    return open[open.length - 1] === overlay && $('busy').hidden;
  };
  const close = () => {
    if (closed) return;
    closed = true;
    window.removeEventListener('keydown', key, true);
    overlay.remove();
    if (onClosed) onClosed();
  };
  const tryClose = async () => {
    if (asking || closed) return false;
    if (isDirty()) {
      asking = true;
      const discard = await ask('The changes you made here are not saved.', 'Discard changes?', { okLabel: 'Discard', danger: true });
      asking = false;
      if (!discard) return false;
    }
    close();
    return true;
  };
  const key = (e) => {
    if (e.key !== 'Escape' || asking || !topmost()) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    tryClose();
  };
  window.addEventListener('keydown', key, true);
  overlay.addEventListener('mousedown', (e) => { if (e.target === overlay) tryClose(); });
  document.body.append(overlay);
  return { close, tryClose };
}

// ---- right-click menu ----

let closeOpenMenu = null;
export function menu(event, items) {
  if (event && event.preventDefault) event.preventDefault();
  if (closeOpenMenu) closeOpenMenu();
  const cleaned = [];
  for (const it of items || []) {
    if (!it) continue;
    if (it === '-') {
      if (cleaned.length && cleaned[cleaned.length - 1] !== '-') cleaned.push('-');
    } else cleaned.push(it);
  }
  while (cleaned.length && cleaned[cleaned.length - 1] === '-') cleaned.pop();
  if (!cleaned.length) return;

  const box = el('div', { class: 'menu', role: 'menu' });
  const enabled = [];
  const close = () => {
    box.remove();
    window.removeEventListener('mousedown', outside, true);
    window.removeEventListener('keydown', keys, true);
    window.removeEventListener('scroll', close, true);
    window.removeEventListener('blur', close);
    window.removeEventListener('resize', close);
    closeOpenMenu = null;
  };
  for (const it of cleaned) {
    if (it === '-') { box.append(el('hr')); continue; }
    const [label, action, o = {}] = it;
    const b = el('button', { role: 'menuitem', class: o.danger ? 'danger' : null, disabled: !!o.disabled, title: o.title || null },
      label);
    b.addEventListener('click', () => { close(); action(); });
    if (!o.disabled) enabled.push(b);
    box.append(b);
  }
  const outside = (e) => { if (!box.contains(e.target)) close(); };
  const keys = (e) => {
    if (e.key === 'Escape') { e.preventDefault(); e.stopImmediatePropagation(); close(); return; }
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    e.preventDefault();
    if (!enabled.length) return;
    const i = enabled.indexOf(document.activeElement);
    const step = e.key === 'ArrowDown' ? 1 : -1;
    const next = i < 0 ? (step > 0 ? 0 : enabled.length - 1) : (i + step + enabled.length) % enabled.length;
    enabled[next].focus();
  };
  document.body.append(box);
  const x = event && event.clientX !== undefined ? event.clientX : 0;
  const y = event && event.clientY !== undefined ? event.clientY : 0;
  const w = box.offsetWidth;
  const h = box.offsetHeight;
  box.style.left = Math.max(4, Math.min(x, window.innerWidth - w - 6)) + 'px';
  box.style.top = Math.max(4, Math.min(y, window.innerHeight - h - 6)) + 'px';
  window.addEventListener('mousedown', outside, true);
  window.addEventListener('keydown', keys, true);
  window.addEventListener('scroll', close, true);
  window.addEventListener('blur', close);
  window.addEventListener('resize', close);
  closeOpenMenu = close;
  if (enabled.length) enabled[0].focus();
}
