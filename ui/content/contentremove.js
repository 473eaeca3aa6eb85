// "Remove from this map…": taking the map's own content out of it. The pick dialog lists every
// item of the map by category; what cannot work without a ticked item is ticked with it. A preview
// of content_remove (which writes nothing) then shows everything the removal takes out, deletes,
// keeps and changes, and after the user confirmed the same command does it inside a backup. Both
// content tabs show the report of the last removal at their top until it is dismissed.

import { el, fmtBytes, fmtCount, plural, busy } from '../core/dom.js';
import { modalForm } from '../core/dialogs.js';
import { invoke } from '../core/shell.js';
import { registerDrop, provide } from '../core/registry.js';
import { mapId, mapDetail, afterChange, autoRefreshCaches } from '../core/frame.js';
import { changeResultCard } from '../core/changeresult.js';
import { KINDS, SCOPES, catOf, renderContent } from './content.js';

const PICK_TEXT = 'Tick what should be taken out of this map. What cannot work without a ticked item goes with it. ' +
  'Nothing changes yet: the next step shows everything that would be removed, changed and deleted. Base game crops are never touched.';
const CONFIRM_TEXT = 'The map is backed up first, and the Backups tab can undo the whole change. Close GIANTS Editor first.';
const ALONG_TEXT = 'Nothing else in the map uses them once the items above are gone. Their files are deleted too.';
const FILES_DELETED_TAIL = ' Only files nothing left in the map refers to are deleted.';
const OPTIONAL_FILES_TAIL = ' What only these items used adds its own files when it goes too.';
const UNDO_TAIL = ' The Backups tab can undo it.';

// How a removed item came to be taken out, in the order the confirm dialog lists them.
const REASON_ORDER = { selected: 0, needed: 1 };
const reasonRank = (reason) => (reason in REASON_ORDER ? REASON_ORDER[reason] : 2);

const kindWord = (category) => (KINDS.find(([id]) => id === category) || [category, category, category])[2];

// ---- what is held ----

// The last applied removal and the map it changed: { id, result }.
let last = null;

registerDrop(({ reason }) => {
  // Reverting may put the removed items back: the report no longer describes the map.
  if (reason === 'other-map' || reason === 'revert') last = null;
});

// ---- the ticks of the pick dialog ----

// What the user ticked, and what goes with it: every item whose dependencies name a ticked item or
// one that already goes, followed to a fixed point. An item the user ticked is never counted as
// going along, so that it always stays free to be unticked.
class Picks {
  constructor(items) {
    this.items = items;
    this.byKey = new Map(items.map((i) => [i.key, i]));
    this.chosen = new Set();
    this.pulled = new Map();  // key -> the names of the removed items it needs
  }

  set(key, on) {
    if (on) this.chosen.add(key);
    else this.chosen.delete(key);
  }

  goes(key) {
    return this.chosen.has(key) || this.pulled.has(key);
  }

  settle() {
    const pulled = new Set();
    const gone = (key) => this.chosen.has(key) || pulled.has(key);
    for (let grew = true; grew;) {
      grew = false;
      for (const item of this.items) {
        if (gone(item.key) || !(item.deps || []).some(gone)) continue;
        pulled.add(item.key);
        grew = true;
      }
    }
    this.pulled = new Map([...pulled].map((key) => [key, this.neededNames(key, gone)]));
  }

  neededNames(key, gone) {
    const deps = (this.byKey.get(key).deps || []).filter(gone);
    return [...new Set(deps.map((dep) => this.byKey.get(dep).name || dep))];
  }

  // The keys the user ticked, in the map's order: the command works out the rest itself.
  keys() {
    return this.items.map((i) => i.key).filter((key) => this.chosen.has(key));
  }
}

// ---- the pick dialog ----

const matches = (item, filter) =>
  !filter || [item.name, item.title, item.detail].some((text) => String(text || '').toLowerCase().includes(filter));

function pickRow(item, picks, redraw) {
  const box = el('input', { type: 'checkbox', 'aria-label': item.name, onchange: () => {
    picks.set(item.key, box.checked);
    redraw();
  } });
  const tag = el('span', { class: 'tag warn rm-goes', hidden: true }, 'goes too');
  const row = el('label', { class: 'cs-row rm-row', 'data-key': item.key }, box,
    el('span', { class: 'cs-name' }, item.name),
    item.title && item.title !== item.name ? el('span', { class: 'muted' }, item.title) : null,
    tag,
    el('span', { class: 'muted small cs-detail' }, item.detail || ''),
    el('span', { class: 'muted small rm-size' }, fmtBytes(item.bytes || 0)));
  const update = (filter) => {
    const needs = picks.pulled.get(item.key);
    box.checked = picks.goes(item.key);
    box.disabled = !!needs;
    tag.hidden = !needs;
    row.title = needs ? 'It needs ' + needs.join(', ') + ', so it goes too' : '';
    row.classList.toggle('rm-pulled', !!needs);
    row.hidden = !matches(item, filter);
    return !row.hidden;
  };
  return { row, update };
}

function pickGroup([kind, heading], items, picks, redraw, open) {
  const rows = items.map((item) => pickRow(item, picks, redraw));
  const count = el('span', { class: 'muted small rm-group-count' });
  const pick = (on) => (e) => {
    e.preventDefault();
    for (const item of items) if (!on || !picks.pulled.has(item.key)) picks.set(item.key, on);
    redraw();
  };
  const section = el('details', { class: 'ct-section rm-group', 'data-kind': kind, open },
    el('summary', {}, heading, ' ', count, ' ',
      el('button', { class: 'btn small', onclick: pick(true) }, 'all'),
      el('button', { class: 'btn small', onclick: pick(false) }, 'none')),
    rows.map((r) => r.row));
  const update = (filter) => {
    const shown = rows.map((r) => r.update(filter)).filter(Boolean).length;
    count.textContent = fmtCount(items.filter((i) => picks.goes(i.key)).length) + ' of ' + fmtCount(items.length);
    section.hidden = shown === 0;
    // While filtering, the groups holding a match open so that it shows.
    if (filter && shown) section.open = true;
  };
  return { section, update };
}

// The groups of the map's items in the order of the content lists; items of a category the lists
// do not know come last.
function pickGroups(items, scope, preset, picks, redraw) {
  const known = new Set(KINDS.map(([kind]) => kind));
  const groups = [...KINDS, ['other', 'Other', 'item']].map((kind) => {
    const of = items.filter((i) => (kind[0] === 'other' ? !known.has(catOf(i)) : catOf(i) === kind[0]));
    if (!of.length) return null;
    const open = SCOPES[scope].includes(kind[0]) || of.some((i) => i.key === preset);
    return pickGroup(kind, of, picks, redraw, open);
  });
  return groups.filter(Boolean);
}

function pickSummary(picks) {
  const total = picks.chosen.size + picks.pulled.size;
  if (!total) return 'Nothing ticked';
  return plural(total, 'item') + ' ticked' +
    (picks.pulled.size ? ', ' + fmtCount(picks.pulled.size) + ' of them because they need a ticked item' : '');
}

function mapTitle() {
  const detail = mapDetail() || {};
  return (detail.entry && detail.entry.title) || (detail.info && detail.info.title) || '';
}

// Opens the pick dialog on the content of `scan` (content_scan's answer for the open map), with
// the item `preset` ticked when given.
function open(scope, scan, preset = null) {
  const id = mapId();
  const items = scan.items || [];
  const picks = new Picks(items);
  if (preset && picks.byKey.has(preset)) picks.set(preset, true);
  const filter = el('input', { type: 'text', class: 'rm-filter', placeholder: 'Filter…', 'aria-label': 'Filter',
    spellcheck: 'false', autocomplete: 'off', oninput: () => redraw() });
  const summary = el('span', { class: 'muted rm-summary' });
  const next = el('button', { class: 'btn primary', onclick: () => check(id, picks.keys(), dialog) });
  const groups = pickGroups(items, scope, preset, picks, () => redraw());
  const redraw = () => {
    picks.settle();
    for (const g of groups) g.update(filter.value.trim().toLowerCase());
    const total = picks.chosen.size + picks.pulled.size;
    summary.textContent = pickSummary(picks);
    next.textContent = total ? 'Next: check ' + plural(total, 'item') + '…' : 'Next…';
    next.disabled = picks.chosen.size === 0;
  };
  const none = () => {
    picks.chosen.clear();
    redraw();
  };
  const box = el('div', { class: 'dialog cs-dialog rm-dialog rm-pick', role: 'dialog', 'aria-modal': 'true' },
    el('h2', {}, 'Remove from ' + mapTitle()),
    el('p', { class: 'muted' }, PICK_TEXT),
    el('div', { class: 'rm-toolbar' }, filter, el('button', { class: 'btn small', onclick: none }, 'Select none')),
    el('div', { class: 'cs-list' }, groups.map((g) => g.section)),
    el('div', { class: 'dialog-buttons' }, el('span', { class: 'left' }, summary),
      el('button', { class: 'btn', onclick: () => dialog.close() }, 'Cancel'), next));
  const dialog = modalForm(box, () => false);
  redraw();
  filter.focus();
}

// ---- the preview and the confirm dialog ----

async function check(id, keys, pickDialog) {
  if (!keys.length) return;
  const result = await busy('Working out what removing them changes…',
    () => invoke('content_remove', { id, keys, along: false, apply: false }));
  pickDialog.close();
  if (result && mapId() === id) confirmRemoval(id, keys, result);
}

function removedRow(item) {
  const why = item.reason === 'selected' ? null
    : (item.reason === 'needed' ? 'Goes too: it needs' : 'Only used by') + ' ' + (item.by || []).join(', ');
  return el('div', { class: 'rm-item', 'data-key': item.key, 'data-reason': item.reason },
    el('div', { class: 'rm-item-head' },
      el('span', { class: 'cs-name' }, item.name),
      item.title && item.title !== item.name ? el('span', { class: 'muted' }, item.title) : null,
      el('span', { class: 'tag' }, kindWord(item.category))),
    why ? el('div', { class: 'muted small rm-why' }, why) : null);
}

const ordered = (items) => items.slice().sort((a, b) => reasonRank(a.reason) - reasonRank(b.reason));

function fileList(heading, lines) {
  if (!lines.length) return null;
  return el('details', { class: 'ct-section rm-files' }, el('summary', {}, heading),
    el('ul', { class: 'mono small' }, lines.map((line) => el('li', {}, line))));
}

function filesPart(r) {
  const deleted = r.deleted_files || [];
  const kept = r.kept_files || [];
  const changed = r.changed_files || [];
  const line = (deleted.length ? plural(deleted.length, 'file') + ' deleted (' + fmtBytes(r.deleted_bytes || 0) + ').' + FILES_DELETED_TAIL
    : 'No files are deleted.') + ((r.optional || []).length ? OPTIONAL_FILES_TAIL : '');
  return [
    el('h3', {}, 'Files'),
    el('p', { class: 'rm-files-line' }, line),
    fileList('Files deleted', deleted),
    fileList('Files kept because the map still uses them (' + plural(kept.length, 'file') + ')',
      kept.map((k) => k.path + ' - used by ' + k.used_by)),
    fileList('Files changed (' + plural(changed.length, 'file') + ')', changed),
  ];
}

function notesPart(r) {
  const notes = r.notes || [];
  const warnings = r.warnings || [];
  return [
    notes.length ? el('ul', { class: 'rm-notes' }, notes.map((n) => el('li', {}, n))) : null,
    warnings.length ? el('ul', { class: 'rm-warnings problem' }, warnings.map((w) => el('li', {}, w))) : null,
  ];
}

function confirmRemoval(id, keys, r) {
  const items = ordered(r.items || []);
  const optional = r.optional || [];
  const along = optional.length ? el('input', { type: 'checkbox', checked: true, onchange: () => countButton() }) : null;
  const remove = el('button', { class: 'btn danger', onclick: () => {
    dialog.close();
    applyRemoval(id, keys, along ? along.checked : false);
  } });
  const cancel = el('button', { class: 'btn', onclick: () => dialog.close() }, 'Cancel');
  const countButton = () => {
    remove.textContent = 'Remove ' + plural(items.length + (along && along.checked ? optional.length : 0), 'item');
  };
  const box = el('div', { class: 'dialog cs-dialog rm-dialog rm-confirm', role: 'dialog', 'aria-modal': 'true' },
    el('h2', {}, 'Remove from ' + r.map + '?'),
    el('p', { class: 'muted' }, CONFIRM_TEXT),
    el('h3', {}, 'Taken out (' + plural(items.length, 'item') + ')'),
    el('div', { class: 'rm-list rm-taken' }, items.map(removedRow)),
    optional.length ? el('div', { class: 'rm-optional' },
      el('label', { class: 'rm-along' }, along, ' ', 'Also remove what only these used (' + plural(optional.length, 'item') + ')'),
      el('p', { class: 'muted small' }, ALONG_TEXT),
      el('div', { class: 'rm-list' }, optional.map(removedRow))) : null,
    filesPart(r),
    notesPart(r),
    el('div', { class: 'dialog-buttons' }, cancel, remove));
  const dialog = modalForm(box, () => false);
  countButton();
  // As every question that deletes: Enter alone does not start it.
  cancel.focus();
}

// ---- the application ----

const removedText = (r) => {
  const deleted = (r.deleted_files || []).length;
  return 'Removed ' + plural((r.items || []).length, 'item') + ' from ' + r.map +
    (deleted ? ' and deleted ' + plural(deleted, 'file') : '') + '.' + UNDO_TAIL;
};

async function applyRemoval(id, keys, along) {
  const result = await busy('Removing them from the map…', () => invoke('content_remove', { id, keys, along, apply: true }));
  if (!result) return;
  last = { id, result };
  if (mapId() !== id) return;
  await afterChange(removedText(result));
  if (result.i3d_changed && mapId() === id) await autoRefreshCaches();
}

// ---- the report of the last removal ----

function dismissReport() {
  last = null;
  renderContent();
}

function reportLine(r) {
  const names = [...new Set((r.items || []).map((i) => i.name))];
  const deleted = (r.deleted_files || []).length;
  return 'Removed ' + names.join(', ') + '.' +
    (deleted ? ' ' + plural(deleted, 'file') + ' deleted (' + fmtBytes(r.deleted_bytes || 0) + ').' : '') + UNDO_TAIL;
}

// The report of the last removal from the open map, or null when there is none.
function resultCard() {
  if (!last || last.id !== mapId()) return null;
  const r = last.result;
  return changeResultCard({ cls: 'rm-result', title: 'Last removal', small: true, dismissInHead: true, backups: false,
    body: [el('p', { class: 'rm-result-line' }, reportLine(r)), notesPart(r)], onDismiss: dismissReport });
}

provide('contentRemoval', { open, resultCard });
