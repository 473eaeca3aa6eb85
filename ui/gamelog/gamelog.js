// The game-log window: the game's log as numbered, coloured lines sorted into categories the user
// can switch off, repeated lines folded, the lines that name the main window's map marked, with a
// find bar, markers over the scroll bar and a menu to copy lines. Only the rows in view are in the
// page; spacers stand for the rest.

import { $, el, errText, fmtCount, plural, toast } from '../core/dom.js';
import { menu, openModal } from '../core/dialogs.js';
import { invoke, dialog, vrnShell } from '../core/shell.js';
import { attachIssues, renderIssues, onLogStartedOver, onMapChanged, onLogRead, onMapFilesChanged, fixByKey, fixAll, raiseFromField } from './gamelogissues.js';

const ROW_HEIGHT = 18;
const CATEGORY_ORDER = ['other', 'cpad', 'modload', 'info', 'warning', 'error', 'luaerror', 'devinfo', 'devwarn', 'map'];

// "Info:" and "Warning:" count only where the letters Dev do not come right before them; the check
// is made in code, so no engine needs look-behind.
const notAfterDev = (re) => (line) => {
  for (const m of line.matchAll(re)) if (line.slice(Math.max(0, m.index - 3), m.index) !== 'Dev') return true;
  return false;
};
const matches = (re) => (line) => re.test(line);

const CLASSIFIERS = [
  ['cpad', 'log-cpad', matches(/:\d\d \[|\[AD]|\[AutoDrive]|\[AutoDriveSync]/)],
  ['luaerror', 'log-luaerror', matches(/\.cpp|LUA call stack:/)],
  ['luaerror', 'log-luaerrorstack', matches(/\.lua|^ {2}=\[/)],
  ['devinfo', 'log-devinfo', matches(/DevInfo:/)],
  ['devwarn', 'log-devwarn', matches(/DevWarning:/)],
  ['error', 'log-error', matches(/Error:|ERROR|Error \(.+?\):|CollisionFlag-Check/)],
  ['info', 'log-info', (line) => /Application: |Info \(.+?\):/.test(line) || notAfterDev(/Info:/g)(line)],
  ['modload', 'log-modload', matches(/Available dlc:|Available mod:|Load mod:|Load dlc:|ExtraContent:| {6}adding mod/)],
  ['warning', 'log-warning', (line) => /Warning \(.+?\):/.test(line) || notAfterDev(/Warning:/g)(line)],
];

const FILTER_PILLS = [
  ['duplicates', 'Duplicates', 'Show repeated lines one by one instead of once with a count'],
  ['other', 'Other', 'Lines in no other category'],
  ['cpad', 'CP / AD', 'Courseplay and AutoDrive'],
  ['modload', 'Mod load', 'Mods and DLC the game finds and loads'],
  ['info', 'Info', 'Info: lines'],
  ['warning', 'Warning', 'Warning: lines'],
  ['error', 'Error', 'Error: lines'],
  ['luaerror', 'Lua error', 'Lua errors and their call stacks'],
  ['devinfo', 'Dev info', 'DevInfo: lines'],
  ['devwarn', 'Dev warning', 'DevWarning: lines'],
  ['map', 'This map', 'Lines that name the map open in the main window'],
];

const state = {
  info: { path: null, source: 'none', found: false, map: null },
  ready: false,
  lines: [],
  meta: [],
  active: new Set(CATEGORY_ORDER),
  duplicates: false,
  onlyMap: false,
  autoScroll: true,
  needle: '',
  grouped: null, // folded rows, null when stale
  filtered: null, // filtered rows, null when stale
  find: { text: '', list: [], set: new Set(), current: -1, timer: null },
  flashed: null,
};

// ---- lines and categories ----

export function classifyLine(text, needle) {
  const categories = new Set();
  const classes = [];
  for (const [key, cls, test] of CLASSIFIERS) {
    if (test(text)) { categories.add(key); classes.push(cls); }
  }
  const namesMap = !!needle && text.toLowerCase().includes(needle);
  if (namesMap) { categories.add('map'); classes.push('log-map'); }
  if (categories.size === 0 || (categories.size === 1 && namesMap)) categories.add('other');
  return { text, categories, classes, namesMap };
}

const shownCount = () => (state.lines.length && state.lines[state.lines.length - 1] === '' ? state.lines.length - 1 : state.lines.length);

function markStale() { state.grouped = null; state.filtered = null; }

function ingest(text) {
  if (!text) return;
  const last = state.lines.length ? state.lines.pop() : '';
  state.lines.push(...(last + text).replace(/\r\n/g, '\n').split('\n'));
}

function syncMeta() {
  const shown = shownCount();
  for (let i = Math.max(0, state.meta.length - 1); i < shown; i += 1) state.meta[i] = classifyLine(state.lines[i], state.needle);
  state.meta.length = shown;
  markStale();
}

function resetLines(text) {
  state.lines = [];
  state.meta = [];
  ingest(text);
  syncMeta();
}

function reclassifyAll() {
  state.needle = state.info.map ? state.info.map.name.toLowerCase() : '';
  state.meta = [];
  syncMeta();
}

function rebuildGrouped() {
  const rows = [];
  state.meta.forEach((m, i) => {
    const prev = rows[rows.length - 1];
    if (!state.duplicates && prev && prev.meta.text === m.text) prev.count += 1;
    else rows.push({ meta: m, line: i + 1, count: 1 });
  });
  state.grouped = rows;
}

function rowShown(m) {
  if (state.onlyMap && !m.namesMap) return false;
  for (const c of m.categories) if (c !== 'map' && !state.active.has(c)) return false;
  return !m.namesMap || state.active.has('map');
}

function markerOf(m) {
  if (m.categories.has('error') || m.categories.has('luaerror')) return 'error';
  if (m.categories.has('warning') || m.categories.has('devwarn')) return 'warning';
  return null;
}

function filteredRows() {
  if (!state.grouped) { rebuildGrouped(); state.filtered = null; }
  if (!state.filtered) {
    state.filtered = state.grouped.filter((r) => rowShown(r.meta)).map((r) => ({ ...r, marker: markerOf(r.meta) }));
  }
  return state.filtered;
}

// ---- drawing ----

const view = () => $('glView');

function emptyMessage() {
  if (!state.info.path) return 'Set the Farming Simulator 25 profile folder in Settings, or open a log file.';
  if (!state.info.found) return state.info.path + ' does not exist yet. It appears once the game starts, and shows here as it is written.';
  if (!state.meta.length) return 'The log is empty. Start the game: lines appear here as it writes them.';
  return null;
}

function renderRows() {
  const rows = filteredRows();
  const v = view();
  const first = Math.max(0, Math.floor(v.scrollTop / ROW_HEIGHT) - 4);
  const end = Math.min(rows.length, first + Math.ceil(Math.max(1, v.clientHeight) / ROW_HEIGHT) + 8);
  const before = el('div', { class: 'gl-spacer' });
  before.style.height = first * ROW_HEIGHT + 'px';
  const after = el('div', { class: 'gl-spacer' });
  after.style.height = Math.max(0, rows.length - end) * ROW_HEIGHT + 'px';
  const parts = [before];
  for (let i = first; i < end; i += 1) {
    const r = rows[i];
    const current = state.find.list[state.find.current] === i;
    const cls = 'gl-row' + (current ? ' search-current' : state.find.set.has(i) ? ' search-match' : '') + (r.line === state.flashed ? ' flash' : '');
    const row = el('div', { class: cls, 'data-row': i },
      el('span', { class: 'gl-num' }, String(r.line)),
      el('span', { class: 'gl-line ' + r.meta.classes.join(' ') }, r.meta.text,
        r.count > 1 ? el('span', { class: 'gl-badge' }, '×' + fmtCount(r.count)) : null));
    parts.push(row);
  }
  parts.push(after);
  $('glRows').replaceChildren(...parts);
}

function recomputeMatches() {
  const rows = filteredRows();
  const needle = state.find.text.toLowerCase();
  const former = state.find.list[state.find.current];
  const list = [];
  if (needle) rows.forEach((r, i) => { if (r.meta.text.toLowerCase().includes(needle)) list.push(i); });
  state.find.list = list;
  state.find.set = new Set(list);
  if (!list.length) state.find.current = -1;
  else if (former === undefined) state.find.current = 0;
  else {
    const at = list.findIndex((p) => p >= former);
    state.find.current = at < 0 ? 0 : at;
  }
  updateFindCounter();
}

function updateFindCounter() {
  const { list, current } = state.find;
  $('glCount').textContent = list.length ? fmtCount(current + 1) + ' / ' + fmtCount(list.length) : '0 / 0';
  $('glPrev').disabled = !list.length;
  $('glNext').disabled = !list.length;
}

export function renderAll() {
  const message = emptyMessage();
  if (message) {
    $('glRows').replaceChildren(el('div', { class: 'gl-empty' }, message));
    state.find.list = []; state.find.set = new Set(); state.find.current = -1;
    updateFindCounter();
    $('glMarks').hidden = true;
    $('glThumb').hidden = true;
    $('glLines').textContent = '';
    renderIssues();
    return;
  }
  const rows = filteredRows();
  $('glLines').textContent = rows.length !== state.meta.length
    ? fmtCount(rows.length) + ' of ' + fmtCount(state.meta.length) + ' lines' : plural(state.meta.length, 'line');
  recomputeMatches();
  updateMarkers();
  renderRows();
  renderIssues();
  if (state.autoScroll) scrollToBottom();
  else updateThumb();
}

export function scrollToBottom() {
  view().scrollTop = view().scrollHeight;
  renderRows();
  updateThumb();
}

export function stopAutoScroll() {
  state.autoScroll = false;
  $('glAuto').setAttribute('aria-pressed', 'false');
}

function scrollRowToMiddle(position) {
  const v = view();
  v.scrollTop = Math.max(0, position * ROW_HEIGHT - v.clientHeight / 2 + ROW_HEIGHT / 2);
  renderRows();
  updateThumb();
}

function updateMarkers() {
  const canvas = $('glMarks');
  const v = view();
  const gutter = v.offsetWidth - v.clientWidth;
  const rows = state.filtered || [];
  if (!gutter || !v.clientHeight || !state.info.found || !rows.length || !state.meta.length) { canvas.hidden = true; return; }
  canvas.hidden = false;
  const ratio = window.devicePixelRatio || 1;
  canvas.style.width = gutter + 'px';
  canvas.style.height = v.clientHeight + 'px';
  canvas.width = Math.round(gutter * ratio);
  canvas.height = Math.round(v.clientHeight * ratio);
  const ctx = canvas.getContext('2d');
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  ctx.globalAlpha = 0.9;
  const styles = getComputedStyle(document.documentElement);
  const colour = { error: styles.getPropertyValue('--bad').trim() || '#F27474', warning: styles.getPropertyValue('--warn').trim() || '#F5C451' };
  const scale = canvas.height / rows.length;
  for (let i = 0; i < rows.length;) {
    const kind = rows[i].marker;
    let j = i + 1;
    while (j < rows.length && rows[j].marker === kind) j += 1;
    if (kind) {
      ctx.fillStyle = colour[kind];
      ctx.fillRect(0, i * scale, canvas.width, Math.max(2, (j - i) * scale));
    }
    i = j;
  }
}

function updateThumb() {
  const thumb = $('glThumb');
  const v = view();
  if (!v.clientHeight || v.scrollHeight <= v.clientHeight || !state.info.found) { thumb.hidden = true; return; }
  thumb.hidden = false;
  const height = Math.max(24, (v.clientHeight / v.scrollHeight) * v.clientHeight);
  thumb.style.height = height + 'px';
  thumb.style.top = ((v.clientHeight - height) * v.scrollTop) / (v.scrollHeight - v.clientHeight) + 'px';
}

// ---- find and jumps ----

function applySearch(text) {
  state.find.text = text;
  state.find.current = -1;
  state.find.list = [];
  recomputeMatches();
  state.find.current = state.find.list.length ? 0 : -1;
  updateFindCounter();
  if (state.find.list.length) {
    stopAutoScroll();
    scrollRowToMiddle(state.find.list[0]);
  } else {
    renderRows();
  }
}

function goToMatch(step) {
  const { list } = state.find;
  if (!list.length) return;
  state.find.current = (state.find.current + step + list.length) % list.length;
  updateFindCounter();
  stopAutoScroll();
  scrollRowToMiddle(list[state.find.current]);
}

const rowOfLine = (line) => filteredRows().findIndex((r) => line >= r.line && line < r.line + r.count);

export function goToLine(line) {
  let position = rowOfLine(line);
  if (position < 0) {
    state.active = new Set(CATEGORY_ORDER);
    state.onlyMap = false;
    state.filtered = null;
    renderFilters();
    position = rowOfLine(line);
    if (position < 0) return;
  }
  stopAutoScroll();
  state.flashed = filteredRows()[position].line;
  renderAll();
  scrollRowToMiddle(position);
  setTimeout(() => { state.flashed = null; renderRows(); }, 1600);
}

// ---- header and filters ----

function updateHead() {
  const { info } = state;
  $('glDot').classList.toggle('lit', !!info.path);
  const chip = $('glMap');
  chip.textContent = info.map ? info.map.title : 'no map open';
  chip.classList.toggle('dim', !info.map);
  chip.title = info.map ? info.map.name + ': lines that name it are underlined, and fixes change this map'
    : 'Open a map in the main window to pick out its lines and fix it from here';
  const path = $('glPath');
  path.textContent = info.path || 'No log file: set the profile folder in Settings, or open a log file.';
  path.title = info.path || '';
  $('glProfile').hidden = info.source !== 'configured';
}

function renderFilters() {
  const pill = (key, label, tip) => {
    const on = key === 'duplicates' ? state.duplicates : state.active.has(key);
    return el('button', { class: 'pill', 'aria-pressed': String(on), 'data-pill': key, title: tip,
      disabled: key === 'map' && !state.info.map }, label);
  };
  $('glFilters').replaceChildren(el('span', {}, 'Show:'), el('button', { class: 'pill', 'data-pill': 'reset' }, 'Reset'),
    ...FILTER_PILLS.map(([k, l, t]) => pill(k, l, t)), el('span', { class: 'gl-sep' }),
    el('button', { class: 'pill', 'data-pill': 'only', 'aria-pressed': String(state.onlyMap), disabled: !state.info.map,
      title: 'Only the lines that name the map open in the main window' }, 'Only this map'));
}

function pillClicked(key) {
  if (key === 'reset') {
    state.active = new Set(CATEGORY_ORDER);
    state.duplicates = false;
    state.onlyMap = false;
    markStale();
  } else if (key === 'duplicates') {
    state.duplicates = !state.duplicates;
    markStale();
  } else if (key === 'only') {
    if (!state.info.map) return;
    state.onlyMap = !state.onlyMap;
    state.filtered = null;
  } else {
    if (state.active.has(key)) state.active.delete(key); else state.active.add(key);
    state.filtered = null;
  }
  renderFilters();
  renderAll();
  if (key === 'reset' || key === 'only') renderIssues(true);
}

// ---- the page's own question ----

function showConfirm(title, body, okLabel, cancelLabel, danger = true) {
  return new Promise((resolve) => {
    let close = null;
    const done = (v) => { close(); resolve(v); };
    const box = el('div', { class: 'dialog', role: 'dialog', 'aria-modal': 'true' },
      el('h2', {}, title), el('p', {}, ...body),
      el('div', { class: 'dialog-buttons' },
        el('button', { class: 'btn', onclick: () => done(false) }, cancelLabel),
        el('button', { class: 'btn ' + (danger ? 'danger' : 'primary'), onclick: () => done(true) }, okLabel)));
    close = openModal(box, () => done(false));
  });
}

// ---- loading and actions ----

async function loadAndRead() {
  const read = await invoke('game_log_read', {});
  onLogRead(JSON.stringify(read.map) !== JSON.stringify(state.info.map));
  state.info = { path: read.path, source: read.source, found: read.found, map: read.map };
  state.needle = read.map ? read.map.name.toLowerCase() : '';
  resetLines(read.content);
  updateHead();
  renderFilters();
  renderAll();
}

const load = () => loadAndRead().catch((e) => toast(errText(e), true));

async function setFile(path) {
  try { await invoke('game_log_set_file', { path }); } catch (e) { toast(errText(e), true); }
  await load();
}

async function openLogFile() {
  const picked = await dialog.open({ title: 'Open a log file', default_path: state.info.path || '',
    filters: [{ name: 'Log files', extensions: ['txt', 'log'] }, { name: 'All files', extensions: ['*'] }] });
  const path = Array.isArray(picked) ? picked[0] : picked;
  if (path) await setFile(path);
}

async function clearLog() {
  const ok = await showConfirm('Clear the log file?',
    ['Empties ', el('code', {}, state.info.path || ''), ' on disk. The game carries on writing to it, so new lines still show up here.'],
    'Clear', 'Cancel');
  if (!ok) return;
  try {
    await invoke('game_log_clear', {});
  } catch (e) {
    toast(errText(e), true);
    return;
  }
  state.lines = [];
  state.meta = [];
  markStale();
  $('glFind').value = '';
  state.find.text = '';
  renderAll();
}

function copyMenu(event) {
  const rowEl = event.target.closest('.gl-row');
  if (!rowEl) return;
  const row = filteredRows()[Number(rowEl.dataset.row)];
  const copy = (text, what) => navigator.clipboard.writeText(text).then(() => toast(what + ' copied.'),
    () => toast('Could not reach the clipboard.', true));
  const selection = String(window.getSelection() || '');
  menu(event, [
    ['Copy line', () => copy(row.meta.text, 'Line')],
    selection.trim() ? ['Copy selected text', () => copy(selection, 'Selection')] : null,
    row.count > 1 ? ['Copy it with its ' + plural(row.count - 1, 'repeat'),
      () => copy(Array(row.count).fill(row.meta.text).join('\n'), 'Lines')] : null,
  ]);
}

function markFound() {
  if (state.info.path && !state.info.found) { state.info.found = true; updateHead(); }
}

// The program ended: the lines stay to be read, but nothing follows the file or acts on it any more.
vrnShell.onEnded(() => {
  $('glEnded').textContent = 'VRN Map Manager has ended: this page no longer follows the log, and its buttons do nothing. You can close it.';
  $('glEnded').hidden = false;
  $('glDot').classList.remove('lit');
});

vrnShell.listen('gamelog:append', (p) => {
  if (!state.ready) return;
  markFound();
  ingest(p.text);
  syncMeta();
  renderAll();
});
vrnShell.listen('gamelog:reset', (p) => {
  if (!state.ready) return;
  markFound();
  resetLines(p.content);
  onLogStartedOver();
  renderAll();
});
vrnShell.listen('map-changed', (p) => {
  if (!state.ready || !p || !state.info.map || p.id !== state.info.map.id) return;
  onMapFilesChanged();
  renderAll();
});
vrnShell.listen('gamelog:map', (p) => {
  if (!state.ready) return;
  state.info.map = p.map || null;
  onMapChanged();
  reclassifyAll();
  updateHead();
  renderFilters();
  renderAll();
});

function boot() {
  document.body.addEventListener('click', (e) => {
    const pill = e.target.closest('[data-pill]');
    if (pill) pillClicked(pill.dataset.pill);
    const target = e.target.closest('[data-line]');
    if (target) goToLine(Number(target.dataset.line));
    const fix = e.target.closest('[data-fix]');
    if (fix) fixByKey(fix.dataset.fix);
    if (e.target.closest('[data-fixall]')) fixAll();
    if (e.target.closest('[data-raise]')) raiseFromField();
  });
  $('glProfile').addEventListener('click', () => setFile(''));
  $('glOpen').addEventListener('click', openLogFile);
  $('glReveal').addEventListener('click', () => invoke('game_log_reveal', {}).catch((e) => toast(errText(e), true)));
  $('glReload').addEventListener('click', load);
  $('glAuto').addEventListener('click', () => {
    state.autoScroll = !state.autoScroll;
    $('glAuto').setAttribute('aria-pressed', String(state.autoScroll));
    if (state.autoScroll) scrollToBottom();
  });
  $('glClear').addEventListener('click', clearLog);
  const find = $('glFind');
  find.addEventListener('input', () => {
    clearTimeout(state.find.timer);
    state.find.timer = setTimeout(() => applySearch(find.value), 100);
  });
  find.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    clearTimeout(state.find.timer);
    if (find.value !== state.find.text) applySearch(find.value);
    else goToMatch(e.shiftKey ? -1 : 1);
  });
  $('glPrev').addEventListener('click', () => goToMatch(-1));
  $('glNext').addEventListener('click', () => goToMatch(1));
  view().addEventListener('scroll', () => { renderRows(); updateThumb(); });
  view().addEventListener('contextmenu', copyMenu);
  new ResizeObserver(() => { updateMarkers(); renderRows(); updateThumb(); }).observe(view());
  window.addEventListener('keydown', (e) => {
    if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'f') {
      e.preventDefault();
      find.focus();
      find.select();
    }
  });
  attachIssues({ state });
  renderFilters();
  updateHead();
  state.ready = true;
  load();
}

window.addEventListener('DOMContentLoaded', boot);
