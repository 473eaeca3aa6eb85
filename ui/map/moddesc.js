// The mod descriptor's dialogs: "Titles and descriptions" (texts of the mod and its maps, author,
// version), "Mod settings" (modDesc.xml and map.xml values) and the picture fields of the latter.
// Both are opened from the Overview's Mod card (modDescButtons) and by openModTexts/openModSettings.

import { el, errText, toast, busy, groupNumbers, fmtSides } from '../core/dom.js';
import { ask, modalForm } from '../core/dialogs.js';
import { invoke, dialog } from '../core/shell.js';
import { contribute } from '../core/registry.js';
import { mapId, afterChange } from '../core/frame.js';
import { loadLibrary } from '../library/library.js';

// Language codes of the game in the order the "Add language" drop-down offers them.
const MOD_LANGUAGES = [
  ['en', 'English'], ['de', 'German'], ['fr', 'French'], ['es', 'Spanish'], ['it', 'Italian'], ['pl', 'Polish'],
  ['cz', 'Czech'], ['nl', 'Dutch'], ['pt', 'Portuguese'], ['br', 'Portuguese (Brazil)'], ['ru', 'Russian'],
  ['uk', 'Ukrainian'], ['hu', 'Hungarian'], ['ro', 'Romanian'], ['tr', 'Turkish'], ['da', 'Danish'], ['sv', 'Swedish'],
  ['no', 'Norwegian'], ['fi', 'Finnish'], ['jp', 'Japanese'], ['kr', 'Korean'], ['cs', 'Chinese (simplified)'],
  ['ct', 'Chinese (traditional)'],
];

function langName(code) {
  const found = MOD_LANGUAGES.find(([c]) => c === code);
  return found ? found[1] : String(code).toUpperCase();
}

const MAP_ID_TIP = "The map's id in modDesc.xml. Savegames are tied to it, so it is not changed here.";
const NEW_SAVEGAME_TIP = 'Savegames that already exist keep what they started with. Start a new savegame to see this change.';
const TEXTS_BUTTON_TIP = 'Change the title and description of the mod and its maps, the author and the version';
// Asked before a current descVersion is set on a map whose own files are an earlier game's: the
// number alone converts none of them.
const olderFilesQuestion = (older, n) =>
  'This map\'s own files are still in ' + older.game + '\'s format: ' + older.files.join(', ') + '.\n\n' +
  'Setting descVersion ' + n + ' changes only modDesc.xml. It does not convert those files; that needs GIANTS Editor ' +
  '(open the map and save it again). The map stays marked ' + older.game + ' until they are converted.';

const SETTINGS_BUTTON_TIP = 'Version, author, descVersion, multiplayer, the mod icon, the map entries, map size and the preview and overview pictures';

// The Mod card's buttons of these dialogs, for the Overview tab's toolbar.
export function modDescButtons() {
  return [
    el('button', { class: 'btn', title: TEXTS_BUTTON_TIP, onclick: () => openModTexts() }, 'Edit titles & descriptions…'),
    el('button', { class: 'btn', title: SETTINGS_BUTTON_TIP, onclick: () => openModSettings() }, 'Mod settings…'),
  ];
}

// ---- Titles and descriptions ----

export async function openModTexts() {
  const id = mapId();
  if (!id) return;
  const texts = await busy('Reading modDesc.xml…', () => invoke('moddesc_get', { id }));
  if (!texts || mapId() !== id) return;
  showModTexts(id, texts);
}

// The languages a block shows rows for: its titles' then its descriptions', each once, en first.
function blockLanguages(block) {
  const langs = [];
  for (const t of [...(block.title || []), ...(block.description || [])]) {
    if (!langs.includes(t.lang)) langs.push(t.lang);
  }
  const en = langs.indexOf('en');
  if (en > 0) langs.unshift(...langs.splice(en, 1));
  if (!langs.length) langs.push('en');
  return langs;
}

// The text a block holds for a language; the first element of that name is the one a save edits.
function langValue(list, lang) {
  const found = (list || []).find((t) => t.lang === lang);
  return found ? found.value : '';
}

// What the user typed, trimmed, against what the file held, trimmed: blanks around it are no change.
const textDiffers = (input, read) => input.value.trim() !== String(read || '').trim();

// The dialog's state: the author and version inputs, every language's inputs with what they read,
// and Save, which is enabled while any of them differs.
function textsForm(texts) {
  const author = el('input', { type: 'text', class: 'md-author', 'aria-label': 'Author', spellcheck: 'false' });
  author.value = texts.author || '';
  const version = el('input', { type: 'text', class: 'mono md-version', 'aria-label': 'Version', spellcheck: 'false',
    title: 'Four numbers, like 1.0.0.0' });
  version.value = texts.version || '';
  const form = { texts, author, version, fields: [], save: el('button', { class: 'btn primary', disabled: true }, 'Save') };
  form.dirty = () => textDiffers(author, texts.author) || textDiffers(version, texts.version) ||
    form.fields.some((f) => textDiffers(f.input, f.read));
  form.update = () => { form.save.disabled = !form.dirty(); };
  author.addEventListener('input', form.update);
  version.addEventListener('input', form.update);
  return form;
}

// A language's title and description under a block; returns the title input, for focus.
function addLanguageRow(rows, block, lang, form) {
  const title = el('input', { type: 'text', spellcheck: 'true', 'aria-label': langName(lang) + ' title' });
  title.value = langValue(block.title, lang);
  const description = el('textarea', { rows: 4, spellcheck: 'true', 'aria-label': langName(lang) + ' description' });
  description.value = langValue(block.description, lang);
  for (const [field, input] of [['title', title], ['description', description]]) {
    form.fields.push({ key: block.key, field, lang, input, read: input.value });
    input.addEventListener('input', form.update);
  }
  rows.append(el('div', { class: 'md-lang-row', 'data-lang': lang },
    el('div', { class: 'md-lang-name', title: '<' + lang + '>' }, langName(lang)),
    el('label', { class: 'md-lang-field' }, el('span', { class: 'md-sub' }, 'Title'), title),
    el('label', { class: 'md-lang-field' }, el('span', { class: 'md-sub' }, 'Description'), description)));
  return title;
}

// "Add language" under a block: offers the languages not shown yet and hides when none is left.
function languageAdder(rows, block, shown, form) {
  const picker = el('select', { 'aria-label': 'Language to add' });
  const addButton = el('button', { class: 'btn small' }, 'Add language');
  const adder = el('div', { class: 'md-add-lang' }, picker, addButton);
  const fillPicker = () => {
    picker.replaceChildren(...MOD_LANGUAGES.filter(([c]) => !shown.includes(c)).map(([c, name]) => el('option', { value: c }, name)));
    adder.hidden = picker.options.length === 0;
  };
  addButton.addEventListener('click', () => {
    const lang = picker.value;
    if (!lang || shown.includes(lang)) return;
    shown.push(lang);
    const title = addLanguageRow(rows, block, lang, form);
    fillPicker();
    title.focus();
  });
  fillPicker();
  return adder;
}

// The card of one block (the mod, or one of its maps) with a row per language it has.
function textBlockCard(block, index, count, form) {
  const isMod = block.key === 'mod';
  const heading = isMod ? 'The mod' : 'Map' + (count > 2 ? ' ' + index : '');
  const rows = el('div', { class: 'md-lang-rows' });
  const shown = blockLanguages(block);
  for (const lang of shown) addLanguageRow(rows, block, lang, form);
  const adder = languageAdder(rows, block, shown, form);
  return el('div', { class: 'card md-card', 'data-key': block.key },
    el('h3', { class: 'md-card-head' }, heading,
      block.map_id ? el('span', { class: 'tag', title: MAP_ID_TIP }, block.map_id) : null),
    el('p', { class: 'muted small' }, isMod ? "Shown in the game's list of mods and on the ModHub."
      : 'Shown where the player picks a map for a new savegame.'),
    rows, adder);
}

function showModTexts(id, texts) {
  const form = textsForm(texts);
  const blocks = texts.blocks || [];
  const cards = blocks.map((block, index) => textBlockCard(block, index, blocks.length, form));
  const cancel = el('button', { class: 'btn' }, 'Cancel');
  const box = el('div', { class: 'dialog md-dialog md-texts', role: 'dialog', 'aria-modal': 'true' },
    el('h2', {}, 'Titles and descriptions'),
    el('div', { class: 'md-top' },
      el('label', { class: 'md-lang-field grow', 'data-error-field': 'author' }, el('span', { class: 'md-sub' }, 'Author'), form.author),
      el('label', { class: 'md-lang-field', 'data-error-field': 'version' }, el('span', { class: 'md-sub' }, 'Version'), form.version)),
    cards,
    el('p', { class: 'muted small' },
      "English is what players see when their language has no text of its own. Emptying a language's title and description takes that language out."),
    el('div', { class: 'dialog-buttons' }, cancel, form.save));
  const modal = modalForm(box, form.dirty);
  cancel.addEventListener('click', () => modal.tryClose());
  form.save.addEventListener('click', () => saveModTexts(id, form, modal));
  form.author.focus();
}

// Sends only what differs; a refusal leaves the dialog open with the edits in it.
async function saveModTexts(id, form, modal) {
  if (!form.dirty()) return;
  const { texts, author, version } = form;
  const changes = {
    author: textDiffers(author, texts.author) ? author.value : null,
    version: textDiffers(version, texts.version) ? version.value : null,
    texts: form.fields.filter((f) => textDiffers(f.input, f.read))
      .map((f) => ({ key: f.key, field: f.field, lang: f.lang, value: f.input.value })),
  };
  const saved = await busy('Saving modDesc.xml…', () => invoke('moddesc_save', { id, changes }));
  if (saved === undefined) return; // the error toast is shown; the edits stay
  modal.close();
  await loadLibrary(false);
  if (mapId() === id) {
    const message = saved.changed ? 'Titles and descriptions saved. The Backups tab can undo it.' : 'Nothing changed.';
    await afterChange(message + (saved.warning ? '\n' + saved.warning : ''));
  }
}

// ---- Mod settings ----

// `picture` ("overview"): that picture's row is brought into view, its choose button focused.
export async function openModSettings(picture = null) {
  const id = mapId();
  if (!id) return;
  const settings = await busy('Reading modDesc.xml and map.xml…', () => invoke('mod_settings_get', { id }));
  if (!settings || mapId() !== id) return;
  showModSettings(id, settings);
  const row = picture && document.querySelector(`.md-pic[data-kind="${picture}"]`);
  if (row) {
    row.scrollIntoView({ block: 'center' });
    const choose = row.querySelector('button');
    if (choose) choose.focus();
  }
}

// Rows of a map entry's attributes: label, help line, placeholder, seen only by a new savegame.
const ENTRY_ATTRS = {
  className: ['Lua class', 'The game class that runs the map. Mission00 unless the map brings a script of its own.', 'Mission00', false],
  filename: ['Lua file', 'The script file with that class. For Mission00 it is $dataS/scripts/mission00.lua.',
    '$dataS/scripts/mission00.lua', false],
  configFilename: ['map.xml',
    "The map's own settings file: it names the map's i3d, size, overview picture and the rest of its files.", '', false],
  defaultVehiclesXMLFilename: ['Starting vehicles', 'The vehicles a new savegame starts with.', '', true],
  defaultPlaceablesXMLFilename: ['Placeables',
    'The buildings, sell points and other placeables already on the map in a new savegame.', '', true],
  defaultItemsXMLFilename: ['Items', 'Bales, pallets and other items lying on the map in a new savegame.', '', true],
  defaultHandToolsXMLFilename: ['Hand tools', 'The hand tools the player starts with in a new savegame.', '', true],
};

const PICTURE_WORDS = { icon: 'mod icon', preview: 'map preview', overview: 'overview picture' };
const PICTURE_TIP = 'A PNG, JPG or DDS from your computer. It is cut to a square around its centre if it is not one, ' +
  'scaled to the size above and written as .dds.';

// The dialog's state: its setting rows in the order they are sent, its picture fields, and whether
// a picture was written or the settings saved, which decides what closing it reloads.
function settingsForm(id) {
  const form = { id, rows: [], pictures: [], wrotePicture: false, saved: false, reloading: null,
    save: el('button', { class: 'btn primary', disabled: true }, 'Save') };
  form.changedRows = () => form.rows.filter((r) => r.value() !== r.read);
  form.dirty = () => form.changedRows().length > 0;
  form.update = () => {
    form.save.disabled = !form.dirty();
    for (const r of form.rows) if (r.onInput) r.onInput();
  };
  return form;
}

// The input of a setting row and how its value reads: a tick box says "true" or "false", text is
// compared trimmed on both sides, since what the file holds with blanks around it is no change.
function settingInput(label, read, opts, update) {
  if (opts.check) {
    const input = el('input', { type: 'checkbox', 'aria-label': label });
    input.checked = !!read;
    input.addEventListener('change', update);
    return { input, value: () => (input.checked ? 'true' : 'false'), read: read ? 'true' : 'false' };
  }
  const input = el('input', { type: 'text', class: opts.mono ? 'mono' : null, placeholder: opts.placeholder || null,
    spellcheck: 'false', autocomplete: 'off', 'aria-label': label });
  input.value = read || '';
  input.addEventListener('input', update);
  return { input, value: () => input.value.trim(), read: String(read || '').trim() };
}

// A setting row: label, input, help line, and the "new savegame only" tag where it applies.
function settingRow(form, key, field, label, read, opts = {}) {
  const { input, value, read: readValue } = settingInput(label, read, opts, form.update);
  const r = { key, field, value, read: readValue, newSave: !!opts.newSave, input, onInput: null };
  form.rows.push(r);
  // Marked with the name the program gives a refusal of this setting: its key and field.
  const node = el('div', { class: 'md-row', 'data-key': key, 'data-field': field, 'data-error-field': key + '/' + field },
    el('div', { class: 'md-row-label' }, el('label', {}, label),
      opts.newSave ? el('span', { class: 'tag warn', title: NEW_SAVEGAME_TIP }, 'new savegame only') : null),
    el('div', { class: 'md-row-input' }, input, opts.extra || null),
    opts.help ? el('div', { class: 'md-help' }, opts.help) : null);
  r.node = node;
  input.id = 'md-' + key.replace(/:/g, '-') + '-' + field;
  node.querySelector('label').setAttribute('for', input.id);
  return r;
}

// A setting row naming a picture, with the picture's field under it.
function pictureRow(form, key, field, kind, label, read, help) {
  const r = settingRow(form, key, field, label, read, { mono: true, help });
  const pic = pictureField(form.id, kind, key, r, form);
  r.node.append(pic.node);
  form.pictures.push(pic);
  return r.node;
}

// The descVersion row, with "Use <current>" and a warning while it holds another number.
function descVersionRow(form, read, n) {
  const descUse = el('button', { class: 'btn small' }, 'Use ' + n);
  const descRow = settingRow(form, 'mod', 'descVersion', 'descVersion', read, {
    mono: true, extra: descUse,
    help: 'Which game version modDesc.xml is written for. The current game takes ' + n +
      ', which the TestRunner asks for; a number the game does not know yet stops the mod from loading.',
  });
  descUse.addEventListener('click', () => { descRow.input.value = String(n); form.update(); });
  const descWarn = el('div', { class: 'md-note warn' }, 'The TestRunner asks for ' + n + '.');
  descRow.node.append(descWarn);
  descRow.onInput = () => { descWarn.hidden = descRow.value() === String(n); };
  return descRow;
}

// The card "The mod". The descVersion row is made before it, so it comes first among the rows.
function modSettingsCard(form, settings, descRow) {
  return el('div', { class: 'card md-card', 'data-key': 'mod' },
    el('h3', { class: 'md-card-head' }, 'The mod'),
    settingRow(form, 'mod', 'version', 'Version', settings.version, { mono: true,
      help: 'Four numbers, like 1.0.0.0. Raise it with every release, so players and ModHub see an update.' }).node,
    settingRow(form, 'mod', 'author', 'Author', settings.author, { help: "Shown in the game's list of mods and on ModHub." }).node,
    descRow.node,
    settingRow(form, 'mod', 'multiplayer', 'Can be played in multiplayer', settings.multiplayer, { check: true,
      help: 'Writes <multiplayer supported="true"/>. Without it the map is not offered on servers. Only zipped mods are offered in multiplayer.' }).node,
    pictureRow(form, 'mod', 'iconFilename', 'icon', 'Mod icon', settings.icon,
      "The picture in the game's list of mods and on ModHub. ModHub wants it named icon_<mod name>.dds."));
}

// The rows of a map entry's map.xml: its size, compared with the terrain, and its overview picture.
function mapXmlRows(form, m) {
  const x = m.map_xml;
  const width = settingRow(form, m.key, 'width', 'Width (m)', x.width, { mono: true, newSave: true,
    help: 'How wide the map is in metres, for the PDA map and positions on it.' });
  const height = settingRow(form, m.key, 'height', 'Height (m)', x.height, { mono: true, newSave: true,
    help: 'How long the map is in metres; the same as the width for a square map.' });
  return [
    el('h4', { class: 'md-subhead' }, 'map.xml ', el('span', { class: 'mono' }, x.file)),
    width.node, height.node, terrainNote(x.terrain, width, height, form.update),
    pictureRow(form, m.key, 'imageFilename', 'overview', 'Overview picture', x.overview,
      'The map picture of the PDA and the in-game map (imageFilename). It shows the map and the land around it.'),
  ];
}

// The card of one map entry: its preview, its attributes and what its map.xml says.
function mapEntryCard(form, m, i, count) {
  const head = (count > 1 ? 'Map ' + (i + 1) : 'The map') + (m.title ? ' - ' + m.title : '');
  const parts = [
    el('h3', { class: 'md-card-head' }, head, m.id ? el('span', { class: 'tag', title: MAP_ID_TIP }, m.id) : null),
    pictureRow(form, m.key, 'iconFilename', 'preview', 'Map preview', m.icon,
      'The picture shown where the player picks a map for a new savegame.'),
  ];
  for (const a of m.attrs || []) {
    const [label, help, placeholder, newSave] = ENTRY_ATTRS[a.name] || [a.name, '', '', false];
    parts.push(settingRow(form, m.key, a.name, label, a.value, { mono: true, help, placeholder, newSave }).node);
  }
  if (m.map_xml) parts.push(...mapXmlRows(form, m));
  else if (m.problem) parts.push(el('div', { class: 'md-problem' }, m.problem));
  return el('div', { class: 'card md-card', 'data-key': m.key }, parts);
}

function showModSettings(id, settings) {
  const form = settingsForm(id);
  const descRow = descVersionRow(form, settings.desc_version, settings.current_desc_version);
  const modCard = modSettingsCard(form, settings, descRow);
  const maps = settings.maps || [];
  const mapCards = maps.map((m, i) => mapEntryCard(form, m, i, maps.length));

  const textsButton = el('button', { class: 'btn', title: TEXTS_BUTTON_TIP }, 'Edit titles & descriptions…');
  const cancel = el('button', { class: 'btn' }, 'Cancel');
  const box = el('div', { class: 'dialog md-dialog md-settings', role: 'dialog', 'aria-modal': 'true' },
    el('h2', {}, 'Mod settings'),
    el('p', { class: 'muted' }, 'What modDesc.xml and map.xml say about the mod and its maps. Pictures you choose are written at once; ' +
      'the rest when you press Save. Everything is backed up first.'),
    modCard, mapCards,
    el('div', { class: 'card md-card' },
      el('p', {}, 'The titles and descriptions of the mod and its maps are in their own editor. ', textsButton)),
    el('div', { class: 'dialog-buttons' }, cancel, form.save));

  const modal = settingsModal(form, box);
  cancel.addEventListener('click', () => modal.tryClose());
  textsButton.addEventListener('click', async () => {
    if (!(await modal.tryClose())) return;
    if (form.reloading) await form.reloading;
    openModTexts();
  });
  form.save.addEventListener('click', () => saveModSettings(form, settings, descRow, modal));

  form.update();
  for (const p of form.pictures) p.read();
  modCard.querySelector('input').focus();
}

// A picture written from the dialog changed the map: closing without a save shows it.
function settingsModal(form, box) {
  const closed = () => {
    if (form.wrotePicture && !form.saved && mapId() === form.id) form.reloading = afterChange();
  };
  return modalForm(box, form.dirty, closed);
}

// Sends the rows that changed, after asking about a current descVersion on an earlier game's files.
async function saveModSettings(form, settings, descRow, modal) {
  const { id } = form;
  const n = settings.current_desc_version;
  const changed = form.changedRows();
  if (!changed.length) return;
  const changes = changed.map((r) => ({ key: r.key, field: r.field, value: r.value() }));
  if (changed.includes(descRow) && descRow.value() === String(n) && settings.older_files &&
    !(await ask(olderFilesQuestion(settings.older_files, n), 'Set descVersion ' + n + '?', { okLabel: 'Set ' + n }))) return;
  const sizes = sizesOffTheTerrain(form, settings, changed);
  if (sizes.length && !(await ask(sizes.join('\n') + '\n\nThe PDA map, hotspots and field positions do not line up with the ground.',
    'Save a map size that does not match the terrain?', { okLabel: 'Save anyway' }))) return;
  const res = await busy('Saving…', () => invoke('mod_settings_save', { id, changes }));
  if (res === undefined) return; // the error toast is shown; the edits stay
  form.saved = true;
  modal.close();
  const list = Array.isArray(res.files) ? res.files : [];
  const warning = res.warning ? '\n' + res.warning : '';
  if (list.includes('modDesc.xml')) await loadLibrary(false);
  if (mapId() !== id) return;
  if (!list.length) {
    await afterChange('Nothing changed.');
    return;
  }
  const newSave = changed.some((r) => r.newSave);
  await afterChange('Saved ' + list.join(' and ') + '. The Backups tab can undo it.' +
    (newSave ? ' Start a new savegame to see the new map size or starting lists: savegames that exist keep theirs.' : '') + warning);
}

// The changed map sizes that differ from their terrain's, each naming both: asked before saving,
// since the dialog knows what the map check would only warn of afterwards.
function sizesOffTheTerrain(form, settings, changed) {
  const maps = settings.maps || [];
  const lines = [];
  for (const m of maps) {
    const t = m.map_xml ? Number(m.map_xml.terrain) : NaN;
    if (m.map_xml?.terrain === null || !Number.isFinite(t)) continue;
    const rows = form.rows.filter((r) => r.key === m.key && (r.field === 'width' || r.field === 'height'));
    if (!rows.some((r) => changed.includes(r))) continue;
    const [w, h] = ['width', 'height'].map((f) => (rows.find((r) => r.field === f) || { value: () => '' }).value());
    const off = [w, h].some((v) => v !== '' && Number.isFinite(Number(v)) && Math.abs(Number(v) - t) > 1);
    if (!off) continue;
    const which = maps.length > 1 ? ' of ' + (m.title || m.key) : '';
    lines.push('map.xml' + which + ' would say the map is ' + fmtSides(w, h) + ' m, but the terrain is ' +
      fmtSides(t, t) + ' m.');
  }
  return lines;
}

// The note under the height row comparing width and height with the terrain's edge length.
function terrainNote(terrain, width, height, update) {
  const note = el('div', { class: 'md-note' });
  if (terrain === null || terrain === undefined || !Number.isFinite(Number(terrain))) {
    note.className = 'md-note muted';
    note.textContent = 'The terrain size could not be read, so it is not compared.';
    return note;
  }
  const t = Number(terrain);
  // An empty or non-numeric field matches nothing.
  const off = (r) => {
    const v = r.value() === '' ? NaN : Number(r.value());
    return !Number.isFinite(v) || Math.abs(v - t) > 1;
  };
  const draw = () => {
    if (off(width) || off(height)) {
      note.className = 'md-note warn';
      note.replaceChildren('The terrain is ' + fmtSides(t, t) +
        ' m. Width and height must match it, or the PDA map, hotspots and fields do not line up with the ground. ',
      el('button', { class: 'btn small', onclick: () => {
        width.input.value = String(t);
        height.input.value = String(t);
        update();
      } }, 'Match the terrain'));
    } else {
      note.className = 'md-note good';
      note.replaceChildren('Matches the terrain (' + fmtSides(t, t) + ' m).');
    }
  };
  height.onInput = draw;
  draw();
  return note;
}

// The picture field under a picture row: what the reference names, what the TestRunner thinks of
// it, and "Choose a picture…" that writes a chosen picture at once.
function pictureField(id, kind, key, r, form) {
  // asked counts the reads, so that only the answer to the latest one is drawn; lastRead is the
  // reference that read asked about.
  const pic = { id, kind, key, r, form, word: PICTURE_WORDS[kind], asked: 0, lastRead: null,
    image: el('img', { class: 'md-pic-img', alt: '', hidden: true }), info: el('div', { class: 'md-pic-info' }) };
  const choose = el('button', { class: 'btn small', title: PICTURE_TIP }, 'Choose a picture…');
  // The frame and the button keep their places while the report below the button changes, so a
  // press right after editing the name (which reads the picture again) still lands.
  const node = el('div', { class: 'md-pic', 'data-kind': kind }, el('div', { class: 'md-pic-frame' }, pic.image),
    el('div', { class: 'md-pic-side' }, choose, pic.info));
  // Read again when the user leaves an input whose text changed.
  r.input.addEventListener('change', () => { if (r.input.value.trim() !== pic.lastRead) readPicture(pic); });
  choose.addEventListener('click', () => choosePicture(pic));
  return { node, read: () => readPicture(pic) };
}

// The report beside the picture: its size and format, what the TestRunner wants and its problems.
function pictureReport(view) {
  const lines = [];
  if (view.file) {
    const size = el('b', {}, fmtSides(view.width, view.height) + ' pixels');
    lines.push(el('div', { class: 'md-pic-size' }, size,
      view.format ? ', ' + view.format : '',
      view.levels > 1 ? ', ' + view.levels + ' mip levels' : '',
      ' · ', el('span', { class: 'muted mono' }, view.file)));
  }
  lines.push(el('div', { class: 'muted' }, 'The TestRunner wants: ' + view.wanted + '.'));
  for (const p of view.problems || []) lines.push(el('div', { class: 'md-pic-problem warn' }, p));
  if (view.file && view.in_map && !(view.problems || []).length) {
    lines.push(el('div', { class: 'md-pic-ok good' }, 'Right for the TestRunner.'));
  }
  return lines;
}

function hidePicture(image) {
  image.removeAttribute('src');
  image.hidden = true;
}

function drawPicture(pic, view) {
  pic.info.replaceChildren(...pictureReport(view));
  if (view.preview && view.preview.url) {
    pic.image.src = view.preview.url;
    pic.image.hidden = false;
  } else {
    hidePicture(pic.image);
  }
}

// Reads the picture the row names now; an answer that a later read overtook is dropped.
async function readPicture(pic) {
  const reference = pic.r.input.value.trim();
  pic.lastRead = reference;
  const mine = ++pic.asked;
  pic.info.replaceChildren(el('div', { class: 'muted' }, 'Reading the picture…'));
  let view;
  try {
    view = await invoke('mod_picture', { id: pic.id, kind: pic.kind, reference });
  } catch (e) {
    if (mine !== pic.asked) return;
    pic.info.replaceChildren(el('div', { class: 'md-pic-problem warn' }, errText(e)));
    hidePicture(pic.image);
    return;
  }
  if (mine === pic.asked) drawPicture(pic, view);
}

// Writes a chosen picture to the file the row names, which must be the saved name.
async function choosePicture(pic) {
  const { id, kind, key, r, word } = pic;
  if (r.value() !== r.read) {
    toast('Save the new file name of the ' + word + ' first, or put the old one back: the picture is written to the file the XML names now.', true);
    return;
  }
  const picked = await dialog.open({ title: 'Choose a picture for the ' + word,
    filters: [{ name: 'Picture', extensions: ['png', 'jpg', 'jpeg', 'dds'] }] });
  const source = Array.isArray(picked) ? picked[0] : picked;
  if (!source) return;
  const res = await busy('Writing the ' + word + '…', () => invoke('mod_picture_import', { id, kind, key, source }));
  if (!res) return;
  r.input.value = res.reference;
  r.read = String(res.reference).trim();
  pic.form.wrotePicture = true;
  toast('The ' + word + ' is now ' + res.file + ' (' + groupNumbers(res.note) + '). The Backups tab can undo it.');
  pic.form.update();
  readPicture(pic);
}

contribute('mod-buttons', 10, modDescButtons);
