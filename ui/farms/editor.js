// The entry editor of the Farms tab: an entry's XML file with what is known of it, its farm and
// its other attributes, saved as one edit of the list it is in.

import { el, plural, fmtCount, busy, toast } from '../core/dom.js';
import { ask } from '../core/dialogs.js';
import { invoke, dialog } from '../core/shell.js';
import { provided } from '../core/registry.js';
import { mapDetail } from '../core/frame.js';
import { TEXTS, kindOne, seenOf, farmChoices, modOf, gameDirUnset, GAME_DIR_UNSET_TIP } from './model.js';
import { iconBox } from './icons.js';
import { reloadAfterChange } from './changes.js';
import { dialogLayer, section, note, referenceOf, mapIsZip } from './dialog.js';
import { state, reloadFarms } from './state.js';

// An attribute name the XML can hold.
const VALID_NAME = /^[A-Za-z_][\w.\-:]*$/;
let editorOpen = false;

export async function openEntryEditor(e) {
  if (editorOpen) return;
  const id = state.id;
  const view = await busy(TEXTS.readingEntry, () => invoke('farm_entry', { id, kind: e.kind, index: e.index }));
  if (!view || editorOpen) return;
  editorOpen = true;
  const form = entryForm(e, view);
  const name = e.name || e.tag;
  let layer = null;
  const close = () => { layer.close(); editorOpen = false; };
  const leave = async () => {
    if (form.changes().length && !(await ask('The changes to this entry are not saved.', 'Discard the changes?', { okLabel: 'Discard', danger: true }))) return;
    close();
  };
  const save = async () => {
    const edit = form.changes();
    const bad = edit.find(([attr]) => !VALID_NAME.test(attr));
    if (bad) { toast(`"${bad[0]}" is not a valid attribute name.`, true); return; }
    if (!edit.length) { close(); return; }
    const answer = await busy(TEXTS.updating, () => invoke('farm_edit', { id, kind: e.kind, edits: [[e.index, edit]],
      label: `Edit default ${kindOne(e.kind)} ${name}`, seen: seenOf(e.kind, [e.index]) }));
    if (!answer) return;
    close();
    await reloadAfterChange();
    if (answer.warning) toast(answer.warning, true);
    toast(answer.count ? `${name} updated in ${view.file}.` : TEXTS.unchanged);
    await reloadFarms();
  };
  const listName = view.file.split('/').pop();
  const openList = () => {
    if (form.changes().length) { toast('Save or discard the changes first.', true); return; }
    close();
    provided('xmlEditor').open(view.file, view.line);
  };
  const editor = provided('xmlEditor');
  const box = el('div', { class: 'dialog fm-dialog', role: 'dialog', 'aria-modal': 'true' },
    el('div', { class: 'fm-popup-head' }, iconBox(e, 48),
      el('div', {}, el('h3', {}, name), note(`<${view.tag}> · entry ${fmtCount(e.index + 1)} of ${view.file}, line ${fmtCount(view.line)}`))),
    form.body(() => { close(); editor.open(e.map_file); }),
    el('div', { class: 'dialog-buttons' },
      editor ? el('button', { class: 'btn ghost left', title: `Open ${view.file} in the XML editor at this entry`, onclick: openList }, `Open ${listName}`) : null,
      el('button', { class: 'btn', onclick: leave }, 'Cancel'),
      el('button', { class: 'btn primary', title: 'Save (Ctrl+Enter). The file is backed up first.', onclick: save }, 'Save')));
  layer = dialogLayer(box, { leave, submit: save });
  form.focus();
}

// The editor's fields: the XML file with its notes, the farm, and the other attributes.
function entryForm(e, view) {
  const read = new Map(view.attrs);
  const current = read.has('filename') ? read.get('filename') : '';
  const file = el('input', { type: 'text', value: current, spellcheck: 'false', 'aria-label': 'XML file',
    placeholder: e.preplaced ? '(named in the map i3d)' : 'e.g. $mapdir$/placeables/shed.xml' });
  const notes = el('div', { class: 'fm-notes' });
  const modName = read.get('modName');
  const stale = () => modName !== undefined && file.value !== current && modOf(file.value).toLowerCase() !== modName.toLowerCase();
  const drawNotes = () => notes.replaceChildren(...fileNotesOf(e, read, file.value, current, stale()).map(note));
  file.addEventListener('input', drawNotes);
  drawNotes();
  const farm = farmChoice(read.get('farmId'));
  const rows = el('div', { class: 'fm-attrs' });
  const addRow = (name, value) => {
    const nameBox = el('input', { type: 'text', value: name, spellcheck: 'false', 'aria-label': 'Attribute name' });
    const valueBox = el('input', { type: 'text', value, spellcheck: 'false', 'aria-label': 'Value' });
    const row = el('div', { class: 'fm-attr' }, nameBox, valueBox,
      el('button', { class: 'btn small ghost', title: 'Remove this attribute', onclick: () => row.remove() }, '✕'));
    rows.append(row);
    return nameBox;
  };
  for (const [name, value] of view.attrs) if (name !== 'filename' && name !== 'farmId') addRow(name, value);
  const wanted = () => {
    const want = new Map();
    if (file.value.trim()) want.set('filename', file.value.trim());
    if (farm.value() !== null) want.set('farmId', farm.value());
    for (const row of rows.children) {
      const [name, value] = row.querySelectorAll('input');
      if (name.value.trim()) { want.delete(name.value.trim()); want.set(name.value.trim(), value.value); }
    }
    if (stale() && want.get('modName') === modName) want.delete('modName');
    return want;
  };
  const changes = () => {
    const want = wanted();
    const out = [...want].filter(([name, value]) => read.get(name) !== value);
    for (const [name] of view.attrs) if (!want.has(name)) out.push([name, null]);
    return out;
  };
  const pick = async () => {
    const detail = mapDetail() || {};
    const picked = await dialog.open({ title: 'Select the placeable XML', defaultPath: (detail.entry && detail.entry.path) || undefined,
      filters: [{ name: 'XML', extensions: ['xml'] }] });
    const path = Array.isArray(picked) ? picked[0] : picked;
    if (!path) return;
    const ref = referenceOf(path);
    if (!ref) { toast("Pick a file inside the map folder (or the game's data folder): a file anywhere else is not there when the map is played.", true); return; }
    file.value = ref;
    drawNotes();
  };
  const body = (editXml) => el('div', {},
    section('XML file', el('div', { class: 'fm-fileline' }, file,
      e.suggest ? el('button', { class: 'btn small', title: `Use ${e.suggest}`, onclick: () => { file.value = e.suggest; drawNotes(); } }, "Use this map's copy") : null,
      mapIsZip() ? null : el('button', { class: 'btn small', title: "Pick the XML in the map folder or the game's data folder", onclick: pick }, 'Pick a file…'),
      el('button', { class: 'btn small', disabled: !(e.map_file && provided('xmlEditor')), title: e.map_file ? null : 'Its XML is not a file of this map', onclick: editXml }, 'Edit the XML')),
    notes),
    section('Farm', farm.select),
    section('Other attributes', rows,
      el('button', { class: 'btn small', onclick: () => addRow('', '').focus() }, '+ Add attribute'),
      view.children ? note(`It also has ${plural(view.children, 'child element')}, which stay as they are. To change them, open the file.`) : null));
  return { body, changes, focus: () => file.focus() };
}

// The notes under the file field, for what it holds now.
function fileNotesOf(e, read, value, current, stale) {
  const out = [];
  if (value === current) {
    if (e.suggest) out.push(`Names the mod ${modOf(e.filename)}, which is not installed, so the game cannot find it. This map has the file: ${e.map_file}.`);
    else if (e.filename && !e.found) out.push(String(e.source || '').startsWith('mod ') ? `Needs the mod ${e.source.slice(4)}, which is not in your mods folders.` : gameDirUnset(e) ? GAME_DIR_UNSET_TIP : 'The file was not found.');
    else if (e.filename) out.push(`Loads from: ${e.source}` + (e.map_file ? ` · ${e.map_file}` : ''));
  } else out.push('Checked again once saved.');
  const mod = modOf(value);
  if (/^\$moddir\$/i.test(value)) out.push(`$moddir$${mod}/ only works while the map's folder or zip is named ${mod}. $mapdir$/ always means this map, whatever it is named.`);
  if (stale) out.push(`modName="${read.get('modName')}" is dropped when saved: the file no longer comes from that mod, and the game skips an item whose modName is not loaded.`);
  if (e.preplaced && !read.has('filename')) out.push('Preplaced: the game takes the XML from the xmlFilename user attribute of the object in the map i3d, not from here.');
  return out;
}

// "No farm id" and farms 0 to 8; a value read that is none of these stays choosable as it stands.
function farmChoice(raw) {
  const trimmed = raw === undefined ? null : raw.trim();
  const known = trimmed === null || /^[0-8]$/.test(trimmed);
  const select = el('select', { 'aria-label': 'Farm' },
    el('option', { value: '', selected: trimmed === null }, 'No farm id'),
    known ? null : el('option', { value: raw, selected: true }, `${trimmed} (not valid)`),
    farmChoices(null, known && trimmed !== null ? Number(trimmed) : null));
  // An unchanged choice sends the value exactly as read, so choosing nothing changes nothing.
  const value = () => {
    if (select.value === '') return null;
    return raw !== undefined && select.value === trimmed ? raw : select.value;
  };
  return { select, value };
}
