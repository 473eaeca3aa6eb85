// What the Trees and Objects tabs share: the distances typed, shown and checked, and a tab of
// clip distances (the scan of the open map, the table of kinds with their edit cells, the filters
// and the find box above it, the apply bar and the result of applying). Each tab brings its own
// rows, texts and commands.

import { $, el, fill, fmtCount, plural, busy, toast, tableBox, breakablePath } from './dom.js';
import { invoke } from './shell.js';
import { registerDrop } from './registry.js';
import { mapId, afterChange } from './frame.js';

// ---- distances ----

export const CLIP_MIN = 20;
export const CLIP_MAX = 1000000;
export const BAD_DISTANCE = 'A distance has to be a whole number of metres from 20 to 1,000,000.';

export const distText = (d, none = 'no limit') => (d === null || d === undefined ? none : fmtCount(d) + ' m');

// [distance, count] pairs: "–" when empty, one alone as its distance, else the first `max`.
export function pairsText(pairs, max = 3, none = 'no limit') {
  if (!pairs || !pairs.length) return '–';
  if (pairs.length === 1) return distText(pairs[0][0], none);
  const shown = pairs.slice(0, max).map(([d, n]) => distText(d, none) + ' ×' + fmtCount(n)).join(' · ');
  return pairs.length > max ? shown + ' +' + (pairs.length - max) + ' more' : shown;
}

export function farthest(pairs) {
  let best = 0;
  for (const [d] of pairs || []) {
    if (d === null) return null;
    best = Math.max(best, d);
  }
  return best;
}

export const isFar = (d, warnAt) => d === null || d > warnAt;

// Empty, or a whole number of metres in range.
export function validDistance(text) {
  const t = String(text || '').trim();
  if (t === '') return true;
  if (!/^\d+$/.test(t)) return false;
  const n = Number(t);
  return n >= CLIP_MIN && n <= CLIP_MAX;
}

export function distanceInput(attrs, value, onInput) {
  const input = el('input', Object.assign({ type: 'number', min: CLIP_MIN, max: CLIP_MAX, step: 10, class: 'clip-input' }, attrs));
  input.value = value || '';
  input.classList.toggle('bad', !validDistance(input.value));
  input.addEventListener('input', () => {
    input.classList.toggle('bad', !validDistance(input.value));
    onInput(input.value.trim());
  });
  return input;
}

// A distance for the selected rows of the table, filled in by the tab's fill panel.
export function bulkInput(label, value, onInput) {
  const input = el('input', { type: 'number', min: CLIP_MIN, max: CLIP_MAX, step: 10, class: 'clip-input', placeholder: '–', 'aria-label': label });
  input.value = value;
  input.addEventListener('input', () => onInput(input.value.trim()));
  return input;
}

// The figures above a tab's table.
export const tile = (value, label) => el('div', { class: 'ov-tile' }, el('div', { class: 'ov-tile-value' }, value), el('div', { class: 'ov-tile-label' }, label));

// ---- a tab of clip distances ----

// `spec`, what the tab brings:
//   key, title                    the tab's key (its view is #tab-<key>) and heading
//   scanCommand, applyCommand     the commands that read the map's clip distances and set new ones
//   rowsOf(scan)                  the rows of the table
//   ids: { find, table, applyBar } and rowAttr (the attribute a table row names its row by)
//   texts: { looking, failed, findPlaceholder, findLabel, filtersLabel, selectAll, none,
//            noMatch, intro(), headers(scan), count(n), footer(scan), hint, nothing(changes),
//            skippedOne(name), skippedMany(n) }
//   filters                       [key, label, test(row)], the first showing every row
//   matches(row, q)               whether a row holds the find box's text (in lower case)
//   fresh()                       the tab's own state, beside the shared one
//   cells(row, scan)              the cells of a row after its checkbox; detail(row, scan) below it
//   fillPanel(shown)              the panel filling a distance in for the selected rows
//   above(scan), below(scan)      the pieces of the page above and below the table card
//   pending(scan)                 the typed values: { bad, any, summary, typed, apply() }
//   clear()                       drops every typed value
export function clipDistanceTab(spec) {
  // held: the scan of the open map, { id, scan } or { id, failed }; ui: the tab's state for that map.
  const kept = { held: null, ui: null };
  kept.fresh = () => Object.assign({ for: '', sel: new Set(), edits: new Map(), open: new Set(), filter: 'all', query: '', loading: null, warnAll: false }, spec.fresh());
  kept.ui = kept.fresh();
  registerDrop(() => { kept.held = null; });

  const tab = {
    get ui() { return kept.ui; },
    held: () => kept.held,
    scan: () => (kept.held && kept.held.id === mapId() && kept.held.scan ? kept.held.scan : null),
  };
  tab.fetch = () => fetchScan(spec, kept);
  tab.load = (force = false) => loadTab(spec, tab, kept, force);
  addRowShowing(spec, tab);
  tab.renderApplyBar = () => renderApplyBar(spec, tab);
  tab.apply = (how) => applyChanges(spec, tab, how);
  tab.render = () => renderTab(spec, tab);
  return tab;
}

// Reads the open map's clip distances; a read already under way for the same map is shared.
function fetchScan(spec, kept) {
  const id = mapId();
  if (kept.ui.loading && kept.ui.loading.id === id) return kept.ui.loading.promise;
  const promise = invoke(spec.scanCommand, { id })
    .then((scan) => { if (mapId() === id) kept.held = { id, scan }; })
    .catch((e) => { if (mapId() === id) kept.held = { id, failed: e && e.message !== undefined ? e.message : String(e) }; })
    // The state as it is when the read ends: another map's state by then keeps its own read.
    .finally(() => { const { ui } = kept; if (ui.loading && ui.loading.promise === promise) ui.loading = null; });
  kept.ui.loading = { id, promise };
  return promise;
}

// Starts the tab's state afresh for another map, and reads the map again when asked to, when
// nothing is held for it or when the last read failed.
async function loadTab(spec, tab, kept, force) {
  const id = mapId();
  if (kept.ui.for !== id) kept.ui = Object.assign(kept.fresh(), { for: id });
  const { held } = kept;
  if (force || !held || held.id !== id || held.failed !== undefined) {
    $('tab-' + spec.key).replaceChildren(el('div', { class: 'card' }, el('h2', {}, spec.title), el('p', { class: 'muted' }, spec.texts.looking)));
    await busy(spec.texts.looking, () => tab.fetch());
    if (mapId() !== id) return;
  }
  tab.render();
}

// What opens, selects and shows rows of the table for the tab's own pieces and other tabs.
function addRowShowing(spec, tab) {
  // Shows one row in the table, opened, with the filters set so that it is there.
  tab.showRow = (row) => {
    const { ui } = tab;
    ui.filter = 'all';
    ui.query = row.name;
    ui.open.add(row.id);
    tab.render();
    const tr = document.querySelector('[' + spec.rowAttr + '="' + CSS.escape(row.id) + '"]');
    if (tr) tr.scrollIntoView({ block: 'center' });
  };

  // Shows the rows of one filter, and selects the rows given.
  tab.showFiltered = (filter, selected = null) => {
    const { ui } = tab;
    ui.filter = filter;
    ui.query = '';
    if (selected) ui.sel = new Set(selected);
    tab.render();
    const t = $(spec.ids.table);
    if (t) t.scrollIntoView({ block: 'start' });
  };

  tab.nameButton = (row, title) => el('button', {
    class: 'link name', title, onclick: () => { const { ui } = tab; if (ui.open.has(row.id)) ui.open.delete(row.id); else ui.open.add(row.id); tab.render(); },
  }, (tab.ui.open.has(row.id) ? '▾ ' : '▸ '), breakablePath(row.name));

  tab.clearChosen = (chosen) => { for (const r of chosen) tab.ui.edits.delete(r.id); tab.render(); };
}

function tableRow(spec, tab, row, scan) {
  const ui = tab.ui;
  const selected = ui.sel.has(row.id);
  const rows = [el('tr', { class: (row.over_count ? 'over ' : '') + (selected ? 'selected' : ''), [spec.rowAttr]: row.id },
    el('td', {}, el('input', { type: 'checkbox', checked: selected, 'aria-label': 'Select ' + row.name, onchange: (e) => { if (e.target.checked) ui.sel.add(row.id); else ui.sel.delete(row.id); tab.render(); } })),
    spec.cells(row, scan))];
  if (ui.open.has(row.id)) rows.push(spec.detail(row, scan));
  return rows;
}

function shownRows(spec, tab, scan) {
  const ui = tab.ui;
  const test = (spec.filters.find((f) => f[0] === ui.filter) || spec.filters[0])[2];
  const q = ui.query.trim().toLowerCase();
  return spec.rowsOf(scan).filter((r) => test(r) && (!q || spec.matches(r, q)));
}

function tableCard(spec, tab, scan, shown) {
  const { ui } = tab;
  const t = spec.texts;
  const find = el('input', { id: spec.ids.find, type: 'search', placeholder: t.findPlaceholder, 'aria-label': t.findLabel, value: ui.query });
  find.addEventListener('input', () => { ui.query = find.value; tab.render(); });
  const all = shown.length && shown.every((r) => ui.sel.has(r.id));
  const selectAll = el('input', { type: 'checkbox', checked: !!all, 'aria-label': t.selectAll,
    onchange: (e) => { for (const r of shown) { if (e.target.checked) ui.sel.add(r.id); else ui.sel.delete(r.id); } tab.render(); } });
  selectAll.indeterminate = !all && shown.some((r) => ui.sel.has(r.id));
  return el('div', { class: 'card' }, el('h2', {}, 'Clip distances'),
    el('p', { class: 'muted' }, t.intro()),
    !spec.rowsOf(scan).length ? el('p', {}, t.none) : [
      el('div', { class: 'filters', role: 'group', 'aria-label': t.filtersLabel }, spec.filters.map(([key, label]) =>
        el('button', { class: 'chip' + (ui.filter === key ? ' active' : ''), onclick: () => { ui.filter = key; tab.render(); } }, label)), find),
      el('p', { class: 'muted small' }, t.count(shown.length) + ' shown, ' + fmtCount(ui.sel.size) + ' selected'),
      spec.fillPanel(shown),
      tableBox(el('table', { class: 'tbl clip-table', id: spec.ids.table },
        el('tr', {}, el('th', {}, selectAll), t.headers(scan)),
        shown.map((r) => tableRow(spec, tab, r, scan)))),
      shown.length ? null : el('p', { class: 'muted' }, t.noMatch),
      el('p', { class: 'muted small' }, t.footer(scan))]);
}

function renderTab(spec, tab) {
  const view = $('tab-' + spec.key);
  const held = tab.held();
  if (!held || held.id !== mapId()) { view.replaceChildren(); return; }
  if (held.failed !== undefined) {
    view.replaceChildren(el('div', { class: 'card' }, el('h2', {}, spec.title), el('p', {}, spec.texts.failed + held.failed),
      el('button', { class: 'btn', onclick: () => tab.load(true) }, 'Try again')));
    return;
  }
  const scan = held.scan;
  const shown = shownRows(spec, tab, scan);
  const caret = document.activeElement && document.activeElement.id === spec.ids.find ? document.activeElement.selectionStart : null;
  fill(view,
    spec.above(scan),
    tableCard(spec, tab, scan, shown),
    spec.below(scan),
    spec.rowsOf(scan).length ? el('div', { class: 'apply-bar', id: spec.ids.applyBar }) : null);
  if (caret !== null) { const f = $(spec.ids.find); f.focus(); f.setSelectionRange(caret, caret); }
  tab.renderApplyBar();
}

// ---- applying ----

function renderApplyBar(spec, tab) {
  const bar = $(spec.ids.applyBar);
  const scan = tab.scan();
  if (!bar || !scan) return;
  const p = spec.pending(scan);
  bar.hidden = !p.typed;
  const text = p.bad ? BAD_DISTANCE : p.any ? p.summary : spec.texts.hint;
  bar.replaceChildren(el('span', { class: p.bad ? 'warn-text' : '' }, text),
    el('button', { class: 'btn', onclick: () => { spec.clear(); tab.render(); } }, 'Clear'),
    el('button', { class: 'btn primary', disabled: p.bad || !p.any, onclick: () => p.apply() }, 'Apply'));
}

// Sets new clip distances: `how` is { busyText, args (of the apply command beside the map),
// word (what the result names, "Clip distance" by default), forget() (drops the values applied),
// changes (the rows' changes, for the text of nothing changed) }.
async function applyChanges(spec, tab, how) {
  const res = await busy(how.busyText, () => invoke(spec.applyCommand, Object.assign({ id: mapId() }, how.args)));
  if (!res) return;
  how.forget();
  const skipped = res.skipped || [];
  const note = !skipped.length ? '' : skipped.length === 1 ? ' ' + spec.texts.skippedOne(skipped[0]) : ' ' + spec.texts.skippedMany(skipped.length);
  const warning = res.warning ? ' ' + res.warning : '';
  if (res.nodes > 0) {
    await afterChange((how.word || 'Clip distance') + ' set on ' + plural(res.nodes, 'node') + ' in ' + plural(res.files.length, 'file') + '. The Backups tab can undo it.' + note + warning);
  } else {
    toast('Nothing changed: ' + spec.texts.nothing(how.changes) + note + warning);
    tab.render();
  }
}
