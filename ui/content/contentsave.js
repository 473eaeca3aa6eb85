// "Choose what to save…": the picker that saves a map's content to the library. Every item of the
// map is offered, ticked unless it was left out last time; what a ticked item needs (its
// dependencies, followed through the list) is ticked with it and cannot be unticked. Saving sends
// the whole ticked set and hands the content tabs the answer, the map's content read again.

import { el, fmtCount, plural, toast, busy, groupNumbers } from '../core/dom.js';
import { modalForm } from '../core/dialogs.js';
import { invoke } from '../core/shell.js';
import { provide } from '../core/registry.js';
import { mapId } from '../core/frame.js';
import { KINDS, catOf, countsText } from './content.js';

// The keys the ticked ones need and who needs each, through every dependency named in the list.
// A key the list does not hold is no item here and needs nothing.
function neededBy(ticked, byKey) {
  const needs = new Map();
  const stack = [...ticked].map((key) => [key, key]);
  while (stack.length) {
    const [key, root] = stack.pop();
    for (const dep of (byKey.get(key) || {}).deps || []) {
      if (!byKey.has(dep) || needs.has(dep) || dep === root) continue;
      needs.set(dep, root);
      stack.push([dep, root]);
    }
  }
  return needs;
}

// The report once saved: what the map's own pack now holds and what it leaves out.
function savedText(scan) {
  const pack = (scan.packs || []).find((p) => p.id === scan.pack_id);
  const items = pack ? pack.items || [] : [];
  const left = (scan.skipped || []).length;
  return 'Saved ' + (countsText(items) || plural(items.length, 'item')) + ' to your library' +
    (left ? '; ' + plural(left, 'item') + ' left out.' : '.');
}

function open(scan, onScan) {
  const picker = savePicker(scan);
  const pick = (tick) => {
    picker.chosen.clear();
    if (tick) for (const e of picker.items) picker.chosen.add(e.key);
    updatePicker(picker);
  };
  picker.save = el('button', { class: 'btn primary', onclick: () => sendPicked(picker, dialog, onScan) }, 'Save to library');
  const box = el('div', { class: 'dialog cs-dialog', role: 'dialog', 'aria-modal': 'true' },
    el('h2', {}, 'Choose what to save'),
    el('p', { class: 'muted' }, 'Ticked items are copied to your library with their files and texts, so you can add them to your other maps. What a ticked item needs is ticked with it.'),
    el('div', { class: 'ct-buttons' },
      el('button', { class: 'btn small', onclick: () => pick(true) }, 'Tick all'),
      el('button', { class: 'btn small', onclick: () => pick(false) }, 'Untick all')),
    el('div', { class: 'cs-list' }, pickerSections(picker)),
    el('div', { class: 'dialog-buttons' }, el('span', { class: 'left' }, picker.count),
      el('button', { class: 'btn', onclick: () => dialog.close() }, 'Cancel'), picker.save));
  const dialog = modalForm(box, () => false);
  updatePicker(picker);
}

// The picker's state: the items by key, what the user ticked (what those need is shown ticked on
// top of it), and each item's tick box and row.
function savePicker(scan) {
  const items = scan.items || [];
  const skipped = new Set(scan.skipped || []);
  return { id: mapId(), items, skipped, byKey: new Map(items.map((e) => [e.key, e])),
    chosen: new Set(items.filter((e) => !skipped.has(e.key)).map((e) => e.key)),
    boxes: new Map(), count: el('span', { class: 'muted cs-count' }), save: null };
}

// Ticks and locks what the ticked items need, and counts what would be saved.
function updatePicker(picker) {
  const { byKey, boxes } = picker;
  const needs = neededBy(picker.chosen, byKey);
  let ticked = 0;
  for (const [key, { box, row }] of boxes) {
    const needer = needs.get(key);
    box.checked = picker.chosen.has(key) || needer !== undefined;
    box.disabled = needer !== undefined;
    row.title = needer !== undefined ? 'Needed by ' + (byKey.get(needer).name || needer) : '';
    row.classList.toggle('cs-locked', needer !== undefined);
    if (box.checked) ticked += 1;
  }
  picker.count.textContent = fmtCount(ticked) + ' of ' + plural(picker.items.length, 'item') + ' ticked';
  picker.save.disabled = ticked === 0;
}

function pickerRow(picker, entry) {
  const box = el('input', { type: 'checkbox', 'aria-label': entry.name, onchange: () => {
    if (box.checked) picker.chosen.add(entry.key);
    else picker.chosen.delete(entry.key);
    updatePicker(picker);
  } });
  const line = el('label', { class: 'cs-row', 'data-key': entry.key }, box,
    el('span', { class: 'cs-name' }, entry.name),
    entry.title && entry.title !== entry.name ? el('span', { class: 'muted' }, entry.title) : null,
    el('span', { class: 'muted small cs-detail' }, groupNumbers(entry.detail || '')),
    picker.skipped.has(entry.key) ? el('span', { class: 'tag' }, 'left out last time') : null);
  picker.boxes.set(entry.key, { box, row: line });
  return line;
}

// A section for each kind of item the map holds, in the content tabs' order, and one for the rest.
function pickerSections(picker) {
  const { items } = picker;
  const section = (heading, of) => (of.length
    ? el('div', { class: 'cs-section' }, el('h3', {}, heading + ' (' + fmtCount(of.length) + ')'), of.map((e) => pickerRow(picker, e)))
    : null);
  const known = new Set(KINDS.map(([kind]) => kind));
  return [
    ...KINDS.map(([kind, heading]) => section(heading, items.filter((e) => catOf(e) === kind))),
    section('Other', items.filter((e) => !known.has(catOf(e)))),
  ];
}

// Sends the whole ticked set, needed items included, and hands the content tabs the answer.
async function sendPicked(picker, dialog, onScan) {
  const { id, items, boxes } = picker;
  const keys = items.map((e) => e.key).filter((key) => boxes.get(key).box.checked);
  const answer = await busy('Saving to your library…', () => invoke('content_save', { id, keys }));
  if (!answer) return;
  dialog.close();
  if (mapId() === id) onScan(answer);
  toast(savedText(answer));
}

provide('contentSave', { open });
