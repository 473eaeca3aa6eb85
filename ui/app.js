'use strict';
// The main window's frame: shell access, element builder, toasts, busy overlay, dialogs, menus,
// the open map and its tabs, the live job window and the start sequence. Feature scripts
// (settings.js, library.js, backups.js, ...) share this global scope.

// ---- shell access ----

// The page talks to the local server: commands as POST /invoke/<name> with the launch token,
// events as Server-Sent Events. Without a token in the page's address there is no shell.
const vrnShell = (() => {
  const token = new URLSearchParams(location.search).get('token') || '';
  const NOT_IN_APP = 'Not running inside the app.';

  async function invoke(name, args) {
    if (!token) throw new Error(NOT_IN_APP);
    let res;
    try {
      res = await fetch('/invoke/' + encodeURIComponent(name), {
        method: 'POST',
        headers: { 'content-type': 'application/json', 'x-vrn-token': token },
        body: JSON.stringify(args || {}),
      });
    } catch (e) {
      throw new Error(String((e && e.message) || e));
    }
    const text = await res.text();
    if (res.status !== 200) throw new Error(text);
    return text === '' ? null : JSON.parse(text);
  }

  const handlers = {};
  let source = null;
  function listen(event, fn) {
    if (!token) return;
    if (!source) source = new EventSource('/events?window=main&token=' + encodeURIComponent(token));
    if (!handlers[event]) {
      handlers[event] = [];
      source.addEventListener(event, (e) => {
        let payload = null;
        try { payload = JSON.parse(e.data); } catch { payload = e.data; }
        for (const h of handlers[event]) h(payload);
      });
    }
    handlers[event].push(fn);
  }

  // The native open dialog when the program runs its own window; the server answers 404 when it
  // has none, and from then on the page asks for the path in its own dialog.
  let nativeDialog = !!token;
  async function openDialog(opts) {
    opts = opts || {};
    if (nativeDialog) {
      try {
        const res = await fetch('/dialog/open', {
          method: 'POST',
          headers: { 'content-type': 'application/json', 'x-vrn-token': token },
          body: JSON.stringify(opts),
        });
        if (res.status === 200) return JSON.parse(await res.text());
        if (res.status === 404) nativeDialog = false;
      } catch { /* no answer: the page's own dialog below */ }
    }
    return pathDialog(opts);
  }
  const dialog = { open: openDialog };

  return { present: !!token, invoke, listen, dialog };
})();

const invoke = vrnShell.invoke;
const dialog = vrnShell.dialog;

// ---- state ----

const TABS = ['overview', 'layers', 'crops', 'rowcrop', 'pf', 'content', 'farms', 'data', 'setup', 'trees',
  'objects', 'mods', 'audit', 'test', 'backups', 'help'];

const state = {
  lib: { maps: [], folders: [], missingFolders: [] },
  dataDir: '',
  id: '',
  tab: 'overview',
  settings: null,
  detail: null,
  update: null,
  cache: {},
  pendingTab: null,
};

// Tab loaders, filled by the feature scripts: key -> function run each time the tab is shown.
const tabLoaders = {};
// Drawers of the tabs drawn straight from open_map (overview, layers), filled by their scripts.
const detailDrawers = {};

// ---- small helpers ----

const $ = (id) => document.getElementById(id);

const store = {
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

function el(tag, attrs, ...children) {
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

const errText = (e) => (e && e.message !== undefined ? e.message : String(e));

function plural(n, word) {
  return n.toLocaleString('en-US') + ' ' + word + (n === 1 ? '' : 's');
}

function fmtBytes(n) {
  if (n >= 1073741824) return (n / 1073741824).toFixed(2) + ' GB';
  if (n >= 1048576) return (n / 1048576).toFixed(1) + ' MB';
  if (n >= 1024) return (n / 1024).toFixed(0) + ' KB';
  return n + ' B';
}

const isShown = (id) => !$(id).hidden;

// ---- toast and busy ----

let toastTimer = null;
function toast(text, error = false) {
  const t = $('toast');
  t.textContent = text;
  t.className = 'toast' + (error ? ' error' : '');
  t.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { t.hidden = true; }, error ? 10000 : 5000);
}

async function busy(text, task) {
  $('busyText').textContent = text || 'Working…';
  $('busy').hidden = false;
  try {
    return await task();
  } catch (e) {
    toast(errText(e), true);
    return undefined;
  } finally {
    $('busy').hidden = true;
  }
}

// ---- modal dialogs ----

// Opens a modal on the confirmation layer. Escape is taken before any other listener; a press on
// the backdrop counts as Escape. `onEscape` answers the dialog.
function openModal(box, onEscape, layerClass = 'confirm') {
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

const paragraphs = (message) => String(message).split(/\n{2,}/).map((p) => el('p', {}, p));

const CODE_ALPHABET = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';

function randomCode() {
  const bytes = new Uint8Array(6);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => CODE_ALPHABET[b % 32]).join('');
}

function ask(message, title, options = {}) {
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
      paragraphs(message),
      codeBox,
      el('div', { class: 'dialog-buttons' }, cancel, ok));
    close = openModal(box, () => done(false));
    (input || (danger ? cancel : ok)).focus();
  });
}

function askDelete(message, title, confirmLabel = 'Delete') {
  return ask(message, title, { okLabel: confirmLabel, danger: true, code: true });
}

// paragraphs: texts, or {path} for a path line; choices: [value, label, look].
function choose(paras, title, choices) {
  return new Promise((resolve) => {
    let close = null;
    const done = (v) => { close(); resolve(v); };
    const button = ([value, label, look]) =>
      el('button', { class: 'btn' + (look ? ' ' + look : ''), onclick: () => done(value) }, label);
    const dangers = choices.filter((c) => c[2] === 'danger').map(button);
    const others = choices.filter((c) => c[2] !== 'danger');
    const otherButtons = others.map(button);
    const cancel = el('button', { class: 'btn', onclick: () => done(null) }, 'Cancel');
    const box = el('div', { class: 'dialog', role: 'dialog', 'aria-modal': 'true' },
      el('h2', {}, el('span', { class: 'mark' }, '?'), title || ''),
      paras.map((p) => (p && typeof p === 'object' ? el('p', { class: 'path-line' }, p.path) : el('p', {}, p))),
      el('div', { class: 'dialog-buttons' },
        dangers.map((b, i) => (i === 0 ? (b.classList.add('left'), b) : b)), cancel, otherButtons));
    close = openModal(box, () => done(null));
    const primary = others.findIndex((c) => c[2] === 'primary');
    const all = [...dangers, ...otherButtons];
    const first = primary >= 0 ? otherButtons[primary] : all[0];
    if (first) first.focus();
  });
}

// Our own path dialog, used where a native open dialog does not exist.
function pathDialog(opts) {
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
      const lines = field.value.split(/\r?\n/).map((s) => s.trim()).filter((s) => s !== '');
      if (!lines.length) return done(null);
      done(multiple ? lines : lines[0]);
    };
    field.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && (!multiple || e.ctrlKey)) { e.preventDefault(); accept(); }
    });
    const box = el('div', { class: 'dialog path-dialog', role: 'dialog', 'aria-modal': 'true' },
      el('h2', {}, opts.title || 'Open'),
      el('p', { class: 'muted' }, what + (multiple ? ' (one path per line)' : '') + (exts.length ? ': ' + exts.join(', ') : '')),
      field,
      el('div', { class: 'dialog-buttons' },
        el('button', { class: 'btn', onclick: () => done(null) }, 'Cancel'),
        el('button', { class: 'btn primary', onclick: accept }, 'Open')));
    close = openModal(box, () => done(null));
    field.focus();
  });
}

// ---- right-click menu ----

let closeOpenMenu = null;
function menu(event, items) {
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

// ---- the open map ----

const mapArgs = (extra) => Object.assign({ id: state.id }, extra || {});

function gameLogMap() {
  if (!state.id || !state.detail) return null;
  const entry = state.detail.entry || {};
  const last = String(entry.path || '').replace(/[\\/]+$/, '').split(/[\\/]/).pop() || '';
  const name = last.replace(/\.zip$/i, '');
  return { id: state.id, name, title: entry.title || name };
}

function linkGameLog() {
  invoke('game_log_link', { map: gameLogMap() }).catch(() => {});
}

function setBadge(id, n) {
  const b = $(id);
  b.textContent = n ? String(n) : '';
  b.hidden = !n;
}

function hideTabs() {
  for (const t of TABS) $('tab-' + t).hidden = true;
}

function showMapView() {
  $('welcome').hidden = true;
  $('mapHeader').hidden = false;
  $('tabs').hidden = false;
}

async function reloadMap(text) {
  const id = state.id;
  const res = await busy(text || 'Reading map…', () => invoke('open_map', { id }));
  if (!res || state.id !== id) return false;
  state.detail = res;
  linkGameLog();
  if (isShown('settingsView') || isShown('managerView')) {
    // The header and the tabs come back when that view closes.
  } else {
    showMapView();
  }
  drawMapTitle();
  $('mapPath').textContent = (res.entry && res.entry.path) || '';
  setBadge('backupCount', res.backups || 0);
  setBadge('modCount', res.required_mods || 0);
  for (const key of ['overview', 'layers']) {
    if (detailDrawers[key]) detailDrawers[key](res);
  }
  return true;
}

async function selectMap(id) {
  const m = state.lib.maps.find((x) => x.id === id);
  if (!m) return;
  if (m.missing) { missingMapPrompt(m); return; }
  $('settingsView').hidden = true;
  $('managerView').hidden = true;
  if (typeof dropManagerEdits === 'function') dropManagerEdits();
  state.id = id;
  state.detail = null;
  state.cache = {};
  renderSidebar();
  const ok = await reloadMap(m.kind === 'zip' ? 'Opening zip (first open extracts it)…' : 'Reading map…');
  if (state.id !== id) return;
  if (!ok) {
    clearMap();
    await loadLibrary(false);
    const now = state.lib.maps.find((x) => x.id === id);
    if (now && now.missing) missingMapPrompt(now);
    return;
  }
  store.set('mapId', id);
  const tab = state.pendingTab || state.tab;
  state.pendingTab = null;
  showTab(tab === 'help' ? 'overview' : tab);
}

function showTab(key) {
  if (!TABS.includes(key)) key = 'overview';
  state.tab = key;
  for (const b of document.querySelectorAll('#tabs .tab')) b.classList.toggle('active', b.dataset.tab === key);
  for (const t of TABS) $('tab-' + t).hidden = t !== key;
  const loader = tabLoaders[key];
  if (loader) loader();
}

// Per-tab caches (keys of state.cache) that a change can make stale. Layer statistics and test runs
// are kept; farm pictures survive the farms tab's own changes.
const STALE_CACHES = ['audit', 'auditResults', 'farms', 'backups', 'content', 'mods', 'rowcrop', 'pf', 'setup', 'fixPlan',
  'mapCheck', 'trees', 'objects', 'layerPictures', 'collision'];

async function afterChange(message, opts = {}) {
  for (const key of STALE_CACHES) delete state.cache[key];
  if (!opts.farms) delete state.cache.farmPictures;
  const ok = await reloadMap('Reading map…');
  if (ok && !isShown('settingsView') && !isShown('managerView')) showTab(state.tab);
  if (message) toast(message);
}

function clearMap() {
  state.id = '';
  state.detail = null;
  state.cache = {};
  store.set('mapId', '');
  linkGameLog();
  $('mapHeader').hidden = true;
  $('tabs').hidden = true;
  hideTabs();
  if (!isShown('settingsView') && !isShown('managerView')) $('welcome').hidden = false;
  renderSidebar();
}

// Shows the open map's header and tab again, or the welcome panel, after another view closes.
function showMapOrWelcome() {
  if (state.id && state.detail) {
    showMapView();
    showTab(state.tab);
  } else {
    $('welcome').hidden = false;
  }
}

function hideMapArea() {
  $('welcome').hidden = true;
  $('mapHeader').hidden = true;
  $('tabs').hidden = true;
  hideTabs();
}

// ---- the content library view (its content belongs to the content-library scripts) ----

function showManager() {
  $('settingsView').hidden = true;
  hideMapArea();
  const view = $('managerView');
  view.hidden = false;
  if (typeof renderManager === 'function') renderManager(view);
  else {
    view.replaceChildren(el('div', { class: 'view-head' },
      el('h1', { class: 'grow' }, 'Content library'),
      el('button', { class: 'btn', onclick: closeManager }, 'Close')));
  }
  renderSidebar();
}

function closeManager() {
  $('managerView').hidden = true;
  const stale = state.cache.managerStale;
  showMapOrWelcome();
  renderSidebar();
  if (stale && state.id) afterChange();
}

// ---- live job window ----

const KEPT_LOG = 'This log is kept: "Fix logs…" on the TestRunner tab shows it again.';

async function liveJob(title, task, options = {}) {
  const editor = options.editor !== false;
  let before = null;
  try { before = await invoke('job_live', {}); } catch { before = null; }

  const spinner = el('div', { class: 'spinner' });
  const heading = el('h2', {}, title);
  const clock = el('span', { class: 'job-clock' }, '0:00');
  const reveal = editor
    ? el('button', { class: 'btn', title: "Bring GIANTS Editor's window up to watch it. Leave it alone: the app still drives it." },
      'Show GIANTS Editor')
    : null;
  let stopped = false;
  const stop = el('button', { class: 'btn danger',
    title: editor ? 'Close GIANTS Editor and put back every file this changed' : 'Put back every file this changed' }, 'Stop');
  const note = el('div', { class: 'job-note' }, editor
    ? 'GIANTS Editor opens out of sight, saves and closes by itself. If it asks a question, its window comes up in the middle of the screen.'
    : 'Every file is backed up before it is changed. Stop puts back every file this changed.');
  const log = el('pre', { class: 'job-log mono' }, 'Starting…');
  const box = el('div', { class: 'dialog job-dialog', role: 'dialog', 'aria-modal': 'true' },
    el('div', { class: 'job-head' }, spinner, heading, clock),
    note, log,
    el('div', { class: 'dialog-buttons' }, reveal, stop));
  const overlay = el('div', { class: 'overlay confirm' }, box);
  document.body.append(overlay);

  if (reveal) {
    reveal.addEventListener('click', () => {
      reveal.disabled = true;
      invoke('job_reveal', {}).catch(() => {});
    });
  }
  stop.addEventListener('click', () => {
    stopped = true;
    stop.disabled = true;
    stop.textContent = 'Stopping…';
    invoke('job_cancel', {}).catch(() => {});
  });

  const started = Date.now();
  let shown = null;
  const show = (text) => {
    if (typeof text !== 'string' || text === before || text === shown) return;
    const atEnd = log.scrollHeight - log.scrollTop - log.clientHeight <= 30;
    shown = text;
    log.textContent = text;
    if (atEnd) log.scrollTop = log.scrollHeight;
  };
  const tickClock = () => {
    const s = Math.floor((Date.now() - started) / 1000);
    clock.textContent = Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
  };
  let polling = false;
  const poll = async () => {
    if (polling) return;
    polling = true;
    try { show(await invoke('job_live', {})); } catch { /* a missed poll is retried */ }
    polling = false;
  };
  const timer = setInterval(() => { tickClock(); poll(); }, 600);

  const hold = async () => {
    clearInterval(timer);
    try { show(await invoke('job_live', {})); } catch { /* keep what is shown */ }
    spinner.remove();
    if (reveal) reveal.remove();
    stop.disabled = false;
    stop.className = 'btn primary';
    stop.removeAttribute('title');
    stop.textContent = 'Close';
    log.scrollTop = log.scrollHeight;
    return new Promise((resolve) => {
      const closeBtn = stop.cloneNode(true);
      stop.replaceWith(closeBtn);
      closeBtn.addEventListener('click', () => { overlay.remove(); resolve(); });
      closeBtn.focus();
    });
  };

  try {
    const result = await task();
    if (options.keepOpen) {
      heading.textContent = title + ': finished';
      note.textContent = KEPT_LOG;
      await hold();
    } else {
      clearInterval(timer);
      overlay.remove();
    }
    return result;
  } catch (e) {
    heading.textContent = stopped ? 'Stopped' : title + ': it did not work';
    note.textContent = errText(e) + '\n\n' + KEPT_LOG;
    note.classList.add('error-text');
    await hold();
    return undefined;
  }
}

// ---- header buttons ----

async function refreshCaches(confirm = true) {
  const s = state.settings && state.settings.settings;
  if (!s || !s.editor_exe) {
    if (confirm) toast('Set the GIANTS Editor location in Settings first.', true);
    return;
  }
  if (confirm && !(await ask('Open this map in GIANTS Editor, save it and close the editor?\n\n' +
      'The editor works out of sight and you can follow along. The files it rewrites are backed up first.',
  'Refresh map caches', { okLabel: 'Open and save' }))) return;
  const res = await liveJob('Refreshing the map caches in GIANTS Editor', () => invoke('refresh_caches', mapArgs()));
  if (!res) return;
  const changed = Array.isArray(res.changed) ? res.changed : [];
  if (!changed.length) {
    await afterChange('GIANTS Editor saved the map; no files changed.');
    return;
  }
  const names = changed.slice(0, 5).map((p) => String(p).split(/[\\/]/).pop()).join(', ') + (changed.length > 5 ? '…' : '');
  await afterChange('GIANTS Editor saved the map. ' + plural(changed.length, 'file') + ' updated: ' + names);
}

// After a change that touched the map's i3d: refresh without asking when the settings say so.
function autoRefreshCaches() {
  const s = state.settings && state.settings.settings;
  if (s && s.refresh_cache && s.editor_exe) return refreshCaches(false);
  return Promise.resolve();
}

// ---- start ----

function missingStartText() {
  const maps = state.lib.maps.filter((m) => m.missing).length;
  const folders = (state.lib.missingFolders || []).length;
  if (!maps && !folders) return '';
  const parts = [];
  if (maps) parts.push(plural(maps, 'map'));
  if (folders) parts.push(plural(folders, 'watched folder'));
  return parts.join(' and ') + ' could not be found. Click ' + (maps + folders === 1 ? 'it' : 'one') +
    ' in the list to remove it or choose its new location.';
}

function wireFrame() {
  for (const b of document.querySelectorAll('#tabs .tab')) b.addEventListener('click', () => showTab(b.dataset.tab));
  $('refreshCache').addEventListener('click', () => refreshCaches(true));
  $('editXml').addEventListener('click', () => { if (typeof openXmlEditor === 'function') openXmlEditor(); });
  $('reloadMap').addEventListener('click', () => afterChange());
  $('openManager').addEventListener('click', showManager);
  $('openGameLog').addEventListener('click', () => {
    invoke('game_log_open', { map: gameLogMap() }).catch((e) => toast(errText(e)));
  });
  $('openSettings').addEventListener('click', showSettings);
}

async function start() {
  wireFrame();
  wireLibrary();
  renderSidebar();
  if (!vrnShell.present) return;
  vrnShell.listen('map-changed', (payload) => {
    if (payload && payload.id === state.id && state.id && !isShown('managerView') && !isShown('settingsView')) afterChange();
  });
  let notice = '';
  try {
    notice = sessionStorage.getItem('notice') || '';
    sessionStorage.removeItem('notice');
  } catch { /* no session storage */ }
  if (notice) setTimeout(() => toast(notice), 400);
  await loadSettings();
  await loadLibrary(true);
  const remembered = store.get('mapId');
  const m = state.lib.maps.find((x) => x.id === remembered);
  if (m && !m.missing) await selectMap(m.id);
  const missing = missingStartText();
  if (missing) toast(missing, true);
  showLaunchInfo();
}

window.addEventListener('DOMContentLoaded', start);
