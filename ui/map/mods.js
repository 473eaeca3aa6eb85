// The "Required mods" tab (other mods the map needs: list, declare, remove), the Overview's
// required-mods card and the "Map options" dialog (the maps a mod offers: work on, add, remove).

import { $, el, plural, fmtCount, fmtBytes, toast, busy, tableBox } from '../core/dom.js';
import { askDelete, choose, menu, modalForm } from '../core/dialogs.js';
import { invoke } from '../core/shell.js';
import { registerTab, registerDrop, contribute } from '../core/registry.js';
import { mapId, mapDetail, setBadge, showTab, selectMap, afterChange, workOnMap } from '../core/frame.js';
import { loadLibrary } from '../library/library.js';

// "3 mods", "1 mod": a count followed by the word, without the final "s" for one.
const countOf = plural;

// ---- Required mods ----

// The list of the open map and the ticked names: {list, selected: Set of names}; null until read.
let held = null;

async function loadRequiredMods() {
  if (held) { renderRequiredMods(); return; }
  const id = mapId();
  const list = await busy('Looking for other mods this map needs…', () => invoke('mods_list', { id }));
  if (!list || mapId() !== id) return;
  held = { list, selected: new Set() };
  renderRequiredMods();
}

// Any change can add or take away a mod the map needs (a revert too); deleting a backup cannot.
registerDrop(({ reason }) => {
  if (reason !== 'backup-deleted') held = null;
});

function addDependencyRow() {
  const input = el('input', { type: 'text', class: 'mono', placeholder: 'FS25_ModName', spellcheck: 'false',
    autocomplete: 'off', autocapitalize: 'off', 'aria-label': 'Name of the mod to list as a dependency' });
  const button = el('button', { class: 'btn', disabled: true }, 'List as dependency');
  const value = () => input.value.trim().replace(/\.zip$/i, '');
  const go = () => { if (input.value.trim()) declareMods([value()]); };
  input.addEventListener('input', () => { button.disabled = !input.value.trim(); });
  input.addEventListener('keydown', (e) => { if (e.key === 'Enter' && input.value.trim()) { e.preventDefault(); go(); } });
  button.addEventListener('click', go);
  return el('div', { class: 'rm-add' }, el('label', {}, 'Needs another mod?'), input, button,
    el('span', { class: 'muted small' }, 'Type its name as its zip is called, without .zip.'));
}

function renderRequiredMods() {
  const view = $('tab-mods');
  if (!held) { view.replaceChildren(); return; }
  const { list } = held;
  if (!list.length) {
    view.replaceChildren(el('div', { class: 'card' }, el('h2', {}, 'Required mods'),
      el('p', { class: 'muted' }, 'This map does not need any other mod.'), addDependencyRow()));
    return;
  }
  const picks = modPicks(held);
  const rows = list.map((m) => requiredModRow(m, picks));
  view.replaceChildren(requiredModsList(list, picks, rows));
  picks.refresh();
}

// The ticks of the list and the two buttons that act on them, whose words say what they would do.
function modPicks({ list, selected }) {
  const picks = { selected, boxes: [] }; // boxes: [tick box, mod]
  picks.chosen = () => list.filter((m) => selected.has(m.name));
  picks.declareButton = el('button', { class: 'btn primary',
    title: 'Add the selected mods to <dependencies> in modDesc.xml, so players are told to get them' });
  picks.removeButton = el('button', { class: 'btn danger' });
  picks.refresh = () => {
    for (const [box, m] of picks.boxes) box.checked = selected.has(m.name);
    const undeclared = picks.chosen().filter((m) => !m.declared);
    picks.declareButton.textContent = undeclared.length
      ? 'List ' + countOf(undeclared.length, 'mod') + (undeclared.length === 1 ? ' as a dependency' : ' as dependencies')
      : 'List as dependencies';
    picks.declareButton.disabled = !undeclared.length;
    const sel = picks.chosen();
    const objects = sel.reduce((a, m) => a + (m.entries || 0), 0);
    picks.removeButton.textContent = !sel.length ? 'Remove selected'
      : 'Remove ' + countOf(sel.length, 'mod') + (objects ? ' and ' + countOf(objects, 'object') : '');
    picks.removeButton.disabled = !sel.length;
  };
  picks.selectWhere = (pred) => { selected.clear(); for (const m of list) if (pred(m)) selected.add(m.name); picks.refresh(); };
  picks.declareButton.addEventListener('click', () => declareMods(picks.chosen().filter((m) => !m.declared).map((m) => m.name)));
  picks.removeButton.addEventListener('click', () => removeMods());
  return picks;
}

// A mod's row: its tick, name, how it is listed, what of the map comes from it and where.
function requiredModRow(m, picks) {
  const { selected } = picks;
  const box = el('input', { type: 'checkbox', 'aria-label': 'Select ' + m.name });
  box.addEventListener('change', () => { if (box.checked) selected.add(m.name); else selected.delete(m.name); picks.refresh(); });
  picks.boxes.push([box, m]);
  const objects = m.entries > 0 ? fmtCount(m.entries)
    : m.references > 0 ? '-'
      : el('span', { class: 'muted', title: 'Listed as a dependency but nothing in the map uses it' }, 'unused');
  const manual = (m.files || []).some((f) => !f.removable);
  const installed = m.installed === null || m.installed === undefined ? el('span', { class: 'tag' }, 'not checked')
    : m.installed ? el('span', { class: 'tag good' }, 'found') : el('span', { class: 'tag bad' }, 'not found');
  return el('tr', { oncontextmenu: (e) => requiredModMenu(e, m, picks) },
    el('td', {}, box),
    el('td', { class: 'mono' }, m.name),
    el('td', {}, m.declared ? el('span', { class: 'tag' }, 'dependency')
      : el('span', { class: 'tag warn', title: 'Used by the map but not listed under <dependencies> in modDesc.xml' }, 'not declared')),
    el('td', {}, objects),
    el('td', { class: 'small' }, (m.files || []).map((f) => f.file).join(', '),
      manual ? [' ', el('span', { class: 'tag warn', title: 'References in these files are not simple entries and are left in place' }, 'needs manual edit')] : null),
    el('td', {}, installed));
}

function requiredModMenu(e, m, picks) {
  const { selected } = picks;
  return menu(e, [
    [selected.has(m.name) ? 'Untick' : 'Tick', () => {
      if (selected.has(m.name)) selected.delete(m.name); else selected.add(m.name);
      picks.refresh();
    }],
    ['Tick only this one', () => picks.selectWhere((x) => x === m)],
    '-',
    ['Copy name', async () => {
      try { await navigator.clipboard.writeText(m.name); toast('Name copied.'); } catch { /* silent */ }
    }],
    ['Remove this mod from the map…', () => { picks.selectWhere((x) => x === m); removeMods(); }, { danger: true }],
  ]);
}

// The tab's card: what the list means, the selection buttons, the table and the row to add one.
function requiredModsList(list, picks, rows) {
  const { selectWhere } = picks;
  return el('div', { class: 'card' },
    el('h2', {}, 'Required mods (' + fmtCount(list.length) + ')'),
    el('p', {}, 'Other mods this map needs: the ones listed as dependencies in modDesc.xml and the ones its starting objects come from. Players without them get missing buildings or cannot start the map at all.'),
    el('p', { class: 'muted small' }, 'A mod marked "not declared" is used but missing from <dependencies>: select it and click "List as dependencies", or remove what comes from it. Removing a mod here takes out its dependency line and every placeable, vehicle, item and store entry of the map that comes from it. The other mod itself is not touched. "In your mods folders" needs a mods folder set in Settings.'),
    el('div', { class: 'rm-toolbar' },
      el('button', { class: 'btn small', onclick: () => selectWhere(() => true) }, 'Select all'),
      el('button', { class: 'btn small', onclick: () => selectWhere((m) => m.installed === false) }, 'Select not installed'),
      el('button', { class: 'btn small', onclick: () => selectWhere((m) => !m.declared) }, 'Select not declared'),
      el('button', { class: 'btn small', onclick: () => selectWhere(() => false) }, 'Select none'),
      el('span', { class: 'grow' }), picks.declareButton, picks.removeButton),
    tableBox(el('table', { class: 'rm-table' },
      el('thead', {}, el('tr', {}, el('th', {}, ''), el('th', {}, 'Mod'), el('th', {}, 'Listed as'), el('th', {}, 'Objects in map'),
        el('th', {}, 'Used in'), el('th', {}, 'In your mods folders'))),
      el('tbody', {}, rows))),
    addDependencyRow());
}

async function declareMods(names) {
  if (!names.length) return;
  const id = mapId();
  const n = await busy('Listing dependencies…', () => invoke('mods_declare', { id, names }));
  if (n === undefined || n === null) return;
  await afterChange(n > 0 ? countOf(n, 'mod') + ' listed under <dependencies> in modDesc.xml.' : 'Those mods were listed already.');
}

async function removeMods() {
  if (!held) return;
  const sel = held.list.filter((m) => held.selected.has(m.name));
  if (!sel.length) return;
  const names = sel.map((m) => m.name);
  const objects = sel.reduce((a, m) => a + (m.entries || 0), 0);
  const shown = names.slice(0, 12).join('\n') + (names.length > 12 ? '\n…' : '');
  const ok = await askDelete('Remove ' + countOf(sel.length, 'required mod') + ' from this map?\n\n' + shown + '\n\n' +
    removalText(sel.length, objects) + emptiedText(sel) + ' Existing savegames are not changed.\n\n' +
    'The files are backed up first and the change can be reverted on the Backups tab.', 'Remove required mods', 'Remove');
  if (!ok) return;
  const id = mapId();
  const res = await busy('Removing mod references…', () => invoke('mods_remove', { id, names }));
  if (!res) return;
  let message = plural(res.dependencies, 'dependency', 'dependencies') +
    (res.entries ? ' and ' + countOf(res.entries, 'object') : '') + ' removed.';
  if ((res.left || []).length) message += '\nLeft in place: ' + res.left.join('; ');
  await afterChange(message);
}

// What removing the mods takes out, in words that fit one mod or several, with or without objects.
function removalText(mods, objects) {
  const lines = mods === 1 ? 'Its <dependency> line is' : 'Their <dependency> lines are';
  const from = mods === 1 ? 'it' : 'them';
  if (!objects) return lines + " removed from modDesc.xml; none of the map's starting placeables, vehicles, items or store entries comes from " + from + '.';
  const taken = objects === 1 ? 'the object that comes from ' + from + ' is' : 'the ' + countOf(objects, 'object') + ' that come from ' + from + ' are';
  return lines + ' removed from modDesc.xml, and ' + taken + " removed from the map's starting placeables, vehicles, items and store.";
}

// Taking out the last declared mods empties <dependencies>: say what becomes of it.
function emptiedText(sel) {
  const declared = held.list.filter((m) => m.declared);
  if (!declared.length || !declared.every((m) => held.selected.has(m.name))) return '';
  return ' This empties <dependencies>: it is removed too, unless it still holds comments, which stay.';
}

// The Overview's card for a map that needs other mods; null when it needs none.
function requiredModsCard(detail) {
  const n = (detail && detail.required_mods) || 0;
  if (n <= 0) return null;
  return el('div', { class: 'card' },
    el('h2', {}, 'Requires ' + countOf(n, 'other mod')),
    el('p', {}, 'Players need these mods installed for the map to load completely. You can remove them, together with the objects that come from them.'),
    el('button', { class: 'btn', onclick: () => showTab('mods') }, 'Review required mods'));
}

registerTab({
  key: 'mods', label: 'Required mods', order: 120,
  badge: { id: 'modCount', class: 'badge warn' },
  render: loadRequiredMods,
  // Listing, removing and declaring mods read the map's XML and i3d files as files, not the scene.
  withoutI3d: true,
  showDetail: (detail) => setBadge('modCount', detail.required_mods || 0),
});
contribute('overview-card', 20, requiredModsCard);

// ---- Map options ----

// The "Map options…" button for the Overview's Mod card.
function mapOptionsButton() {
  return el('button', { class: 'btn', onclick: () => openMapOptions(),
    title: 'Add or remove the maps this mod offers for a new savegame, in the game and on a server' }, 'Map options…');
}

async function openMapOptions() {
  const id = mapId();
  let options = await busy('Reading modDesc.xml…', () => invoke('map_options_get', { id }));
  if (!options || mapId() !== id) return;
  let changed = false;
  const body = el('div', {});
  const box = el('div', { class: 'dialog md-dialog mo-dialog', role: 'dialog', 'aria-modal': 'true' },
    el('h2', {}, 'Map options'),
    el('p', { class: 'muted' }, 'A mod can hold more than one map. Each one is listed on its own where a savegame is started, in the game and in a dedicated server\'s map list, and each has its own savegames. They share the mod\'s files, apart from what a map was given for itself.'),
    body,
    el('div', { class: 'dialog-buttons' }, el('button', { class: 'btn', onclick: () => dialog.close() }, 'Close')));
  const dialog = modalForm(box, () => false, async () => {
    if (!changed) return;
    await loadLibrary(false);
    await selectMap(id);
  });

  const reread = async () => {
    changed = true;
    const again = await busy('Reading modDesc.xml…', () => invoke('map_options_get', { id }));
    if (again) options = again;
    draw();
  };
  const workOn = async (optionId) => {
    changed = false;
    dialog.close();
    await workOnMap(optionId);
  };
  const draw = () => {
    const detail = mapDetail();
    const openId = (detail && detail.info && detail.info.map_id) || '';
    const active = options.find((o) => o.map_id === openId) || options[0];
    const several = options.length >= 2;
    const rows = options.map((o) => el('div', { class: 'mo-row' },
      el('div', { class: 'grow' },
        el('div', {}, el('b', {}, o.title), ' ', el('span', { class: 'tag', title: "The map's id in modDesc.xml. Savegames are tied to it." }, o.map_id),
          several && o === active ? [' ', el('span', { class: 'tag good' }, 'working on this')] : null),
        el('div', { class: 'mono small' }, o.config + (o.i3d ? ' → ' + o.i3d : '') + (o.shares_i3d ? ' (shared scene)' : ''))),
      several && o !== active ? el('button', { class: 'btn small', onclick: () => workOn(o.map_id) }, 'Work on this') : null,
      el('button', { class: 'btn small danger', disabled: !several,
        title: several ? 'Remove this map and the files only it uses' : 'A map mod needs at least one map',
        onclick: () => removeMapOption(o, reread) }, 'Remove…')));
    body.replaceChildren(...rows, addMapOptionForm(options, reread));
  };
  draw();
}

function addMapOptionForm(options, reread) {
  const from = el('select', { 'aria-label': 'Copy of' }, options.map((o) => el('option', { value: o.index }, o.title + ' (' + o.map_id + ')')));
  const title = el('input', { type: 'text', placeholder: 'e.g. My Map - spring', 'aria-label': 'Title' });
  const mapIdField = el('input', { type: 'text', class: 'mono', placeholder: 'MapMyMapB', spellcheck: 'false', 'aria-label': 'Map id',
    title: 'Letters, digits and underscores. Savegames are tied to it, so pick it once.' });
  const folder = el('input', { type: 'text', class: 'mono', placeholder: 'optionB', spellcheck: 'false', 'aria-label': 'Folder for its own files',
    title: 'Letters, digits and underscores. A folder inside the mod for the files that belong to the new map alone.' });
  const ownScene = el('input', { type: 'checkbox', checked: true });
  const preview = el('p', { class: 'muted small' });
  const add = el('button', { class: 'btn primary' }, 'Add map option');
  const plain = (t) => /^[A-Za-z][A-Za-z0-9_]{0,39}$/.test(t);
  const update = () => {
    const source = options.find((o) => String(o.index) === from.value) || options[0];
    const f = folder.value.trim() || 'folder';
    const configName = String(source.config || '').split('/').pop();
    let text = 'Creates ' + f + '/config/' + configName;
    const withScene = ownScene.checked && source.i3d;
    if (withScene) text += ' and ' + source.i3d.replace(/\.i3d$/i, '') + '_' + f + '.i3d (with its .shapes, .anim and cache files)';
    text += ', and adds a <map> entry to modDesc.xml. ';
    text += withScene ? 'Copying the scene can take a moment and adds its size to the mod.'
      : 'The new map uses the same scene as the one it is copied from, so both always have the same terrain, crops and objects.';
    preview.textContent = text;
    add.disabled = !(title.value.trim() && plain(mapIdField.value.trim()) && plain(folder.value.trim()));
  };
  for (const input of [from, title, mapIdField, folder, ownScene]) {
    input.addEventListener('input', update);
    input.addEventListener('change', update);
  }
  add.addEventListener('click', async () => {
    const request = { from: Number(from.value), map_id: mapIdField.value.trim(), title: title.value.trim(),
      folder: folder.value.trim(), own_scene: ownScene.checked };
    const res = await busy(request.own_scene ? 'Copying the map and its scene…' : 'Copying the map…',
      () => invoke('map_option_add', { id: mapId(), request }));
    if (!res) return;
    await reread();
    await mapOptionAdded(res);
  });
  update();
  return el('div', { class: 'card mo-add' },
    el('h3', {}, 'Add a map option'),
    el('p', { class: 'muted small' }, 'The new map starts as a copy of an existing one. Only its map.xml (and its scene, if you tick the box) are copied; everything else is shared until you give it a file of its own.'),
    el('label', { class: 'field' }, 'Copy of ', from),
    el('label', { class: 'field' }, 'Title ', title),
    el('label', { class: 'field' }, 'Map id ', mapIdField),
    el('label', { class: 'field' }, 'Folder for its own files ', folder),
    el('label', {}, ownScene, ' Give it its own scene (i3d)',
      el('span', { class: 'muted' }, ' - needed when the terrain, the density maps, the crops (the row crop system, for one) or the objects standing on the map should differ. Leave it off when only settings in map.xml differ.')),
    preview, add);
}

function mapOptionAdded(res) {
  const created = res.created || [];
  const lines = [
    countOf(created.length, 'new file') + ' (' + fmtBytes(res.bytes || 0) + '). The Backups tab can undo it.',
    'The new map is listed on its own when a savegame is started; savegames of the two maps never mix.',
    'Its settings are in ' + res.config + ', which still names the same files as the map it was copied from.',
    res.own_scene ? 'Its scene is ' + res.i3d + ': change it in GIANTS Editor. The files it names are still shared.'
      : 'It uses the same scene ' + res.i3d + ' as the map it was copied from.',
    'To make a file different for the new map, copy it into its folder and point the new map at the copy. The default lists of the <map> entry (vehicles, placeables, items) are shared too.',
    'The tabs work on one map at a time: pick it in the title line or with "Work on this". Removing a map option deletes only files nothing else uses.',
  ];
  return choose(lines, res.map_id + ' was added', [[true, 'Got it', 'primary']], { tell: true });
}

async function removeMapOption(option, reread) {
  const id = mapId();
  const plan = await busy('Looking up which files only this map uses…', () => invoke('map_option_removal', { id, index: option.index }));
  if (!plan) return;
  const files = plan.files || [];
  const paras = ['Remove "' + plan.title + '" (' + plan.map_id + ') from this mod?',
    'Its <map> entry is taken out of modDesc.xml, so it is no longer offered for a new savegame. Savegames that were started on it can no longer be loaded.'];
  if (files.length) {
    const shown = files.slice(0, 14).map(([p, size]) => p + '  (' + fmtBytes(size) + ')');
    if (files.length > 14) shown.push('… and ' + fmtCount(files.length - 14) + ' more');
    paras.push(countOf(files.length, 'file') + ' (' + fmtBytes(plan.bytes || 0) + ') that only this map uses ' +
      (files.length === 1 ? 'is' : 'are') + ' deleted with it:\n' + shown.join('\n'));
  } else {
    paras.push('No file is deleted: everything this map uses is used by something else too.');
  }
  paras.push(countOf(plan.shared || 0, 'file') + ' it shares with the rest of the mod ' + (plan.shared === 1 ? 'stays' : 'stay') + ' untouched.');
  paras.push('Everything is backed up first and the change can be reverted on the Backups tab.');
  const ok = await askDelete(paras.join('\n\n'), 'Remove map option', 'Remove');
  if (!ok) return;
  const res = await busy('Removing the map option…', () => invoke('map_option_remove', { id, index: plan.index, mapId: plan.map_id }));
  if (!res) return;
  toast('Removed ' + res.map_id + (files.length ? ' and ' + countOf((res.files || []).length, 'file') + ' only it used' : '') +
    '. The Backups tab can undo it.' + (res.warning ? '\n' + res.warning : ''));
  await reread();
}

contribute('mod-buttons', 20, () => [mapOptionsButton()]);
