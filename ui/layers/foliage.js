// The "Foliage layers" tab: one card per foliage multi-layer of the map i3d (channels, types,
// pixel statistics, expand / reduce / repair, adding a foliage type), the heap layer card with
// its widening, and the savegame conversion after a re-pack. Drawn from open_map's answer.

import { $, el, plural, fmtCount, fmtBytes, toast, busy, tableBox, groupNumbers } from '../core/dom.js';
import { ask, openModal } from '../core/dialogs.js';
import { invoke, dialog } from '../core/shell.js';
import { registerTab, registerDrop } from '../core/registry.js';
import { mapId, mapDetail, mapArgs, afterChange, autoRefreshCaches } from '../core/frame.js';
import { gameDir } from '../library/settings.js';

// Of the open map: pixel statistics per density map id, and the last re-pack (its card offers to
// convert savegame copies): { mapId, result, lines }, the map and layer it was made on, the re-pack's
// answer and the lines of the savegame conversion.
let pixelStats = {};
let lastConversion = null;

function rememberConversion(result) {
  lastConversion = { mapId: mapId(), result, lines: null };
}

// The tab's own changes keep the statistics of the layers they did not touch; any other change
// may have rewritten a density map. A revert or another map leaves nothing of it valid.
registerDrop(({ reason, from }) => {
  if (reason === 'backup-deleted') return;
  if (reason === 'change' && from === 'layers') return;
  pixelStats = {};
  if (reason === 'change') return;
  lastConversion = null;
});

// The tab's changes: the tab keeps its statistics up to date itself.
const changed = (message) => afterChange(message, { from: 'layers' });

const CLOSE_EDITOR = 'Close GIANTS Editor first. The current files are backed up and the change can be reverted on the Backups tab.';

// The layer's density map name as the user knows it: a ".png" reference is stored as ".gdm".
function gdmName(fileRef) {
  const last = String(fileRef || '').split('/').pop();
  return last.replace(/\.png$/i, '.gdm');
}

function chip(label, value, title) {
  return el('span', { class: 'chip', title }, el('span', { class: 'chip-label' }, label), ' ', el('b', {}, typeof value === 'number' ? fmtCount(value) : String(value)));
}

function usageBar(used, capacity) {
  const pct = capacity > 0 ? Math.min(100, Math.round((used / capacity) * 100)) : 100;
  return el('div', { class: 'fl-bar' + (used >= capacity ? ' full' : '') }, el('div', { class: 'fl-bar-fill', style: 'width:' + pct + '%' }));
}

const layerStats = () => pixelStats;

const refreshEditorCaches = () => autoRefreshCaches();

// ---- panels ----

function panel(title, body, onClose) {
  let close = null;
  const done = () => { close(); if (onClose) onClose(); };
  const box = el('div', { class: 'dialog fl-panel', role: 'dialog', 'aria-modal': 'true' },
    el('h2', {}, title), body, el('div', { class: 'dialog-buttons' }, el('button', { class: 'btn', onclick: done }, 'Close')));
  close = openModal(box, done, 'panel-layer');
  return () => close();
}

function optionsPanel(layer, expand) {
  const options = expand ? layer.expand_options : layer.reduce_options;
  const select = el('select', { 'aria-label': 'Target layout' }, options.map((o) =>
    el('option', { value: String(o.type_bits) }, o.type_bits + ' type-index channels - ' + fmtCount(o.capacity) + ' foliage types (numChannels ' + o.num_channels + ')')));
  let close = null;
  const go = async () => {
    const typeBits = Number(select.value);
    const ok = await ask('Re-pack ' + gdmName(layer.file_ref) + ' to ' + typeBits + ' type-index channels and update the i3d?\n\n' + CLOSE_EDITOR,
      expand ? 'Expand foliage layer' : 'Reduce foliage layer', { okLabel: expand ? 'Expand' : 'Reduce' });
    if (!ok) return;
    const res = await busy('Re-packing every pixel and verifying…',
      () => invoke(expand ? 'expand_layer' : 'reduce_layer', mapArgs({ densityMapId: layer.density_map_id, typeBits })));
    if (!res) return;
    close();
    delete layerStats()[layer.density_map_id];
    rememberConversion(res);
    await changed('Converted. Every pixel keeps its foliage type: ' + plural(res.pixels_verified, 'pixel') + ' of ' + plural(res.types_verified, 'foliage type') + ' checked.');
    refreshEditorCaches();
  };
  close = panel(expand ? 'Expand capacity' : 'Reduce channels', [
    el('label', { class: 'field' }, el('span', {}, 'Target'), select),
    el('button', { class: 'btn primary', onclick: go }, 'Convert GDM + i3d'),
  ]);
}

async function repairLayer(layer) {
  const ok = await ask('The GDM file is still packed with ' + layer.repair_from.type_bits + ' type-index channels while the i3d declares ' +
    layer.type_bits + '.\n\nRe-pack the GDM to match the i3d? Close GIANTS Editor first. The current file is backed up.',
  'Repair foliage layer', { okLabel: 'Repair' });
  if (!ok) return;
  const res = await busy('Re-packing every pixel and verifying…', () => invoke('repair_layer', mapArgs({ densityMapId: layer.density_map_id })));
  if (!res) return;
  delete layerStats()[layer.density_map_id];
  rememberConversion(res);
  await changed('Repaired. ' + plural(res.pixels_verified, 'pixel') + ' verified. Run "Scan pixels" to confirm every index lines up with a foliage type.');
  refreshEditorCaches();
}

async function scanLayer(layer) {
  const res = await busy('Scanning every pixel…', () => invoke('layer_stats', mapArgs({ densityMapId: layer.density_map_id })));
  if (!res) return;
  layerStats()[layer.density_map_id] = res;
  drawLayers(mapDetail());
}

// A path the foliage definition field accepts for a picked file: relative to the i3d's folder, or
// "$data/..." below the game's data folder; null for anything else.
function definitionRef(picked) {
  const norm = (p) => String(p || '').replace(/\\/g, '/').replace(/\/+$/, '');
  const file = norm(picked);
  const info = mapDetail().info;
  const i3dDir = norm(info.root) + '/' + info.i3d.split('/').slice(0, -1).join('/');
  const base = i3dDir.replace(/\/$/, '');
  if (file.toLowerCase().startsWith(base.toLowerCase() + '/')) return file.slice(base.length + 1);
  const game = norm(gameDir());
  if (game && file.toLowerCase().startsWith(game.toLowerCase() + '/data/')) return '$data/' + file.slice(game.length + 6);
  return null;
}

function addTypePanel(layer) {
  const name = el('input', { type: 'text', placeholder: 'e.g. alfalfa', 'aria-label': 'Name', spellcheck: 'false' });
  const xml = el('input', { type: 'text', placeholder: 'foliage/alfalfa/alfalfa.xml  or  $data/foliage/…', 'aria-label': 'Foliage XML', spellcheck: 'false' });
  const register = el('input', { type: 'checkbox', checked: false });
  let close = null;
  const browse = async () => {
    const picked = await dialog.open({ title: 'Foliage XML', filters: [{ name: 'Foliage XML', extensions: ['xml'] }] });
    if (!picked) return;
    const ref = definitionRef(picked);
    if (!ref) { toast('Pick a file inside the folder of the map i3d or below the game\'s data folder.', true); return; }
    xml.value = ref;
    if (!name.value.trim()) name.value = ref.split('/').pop().replace(/\.xml$/i, '');
  };
  const add = async () => {
    const note = await busy('Updating i3d…', () => invoke('add_foliage_type',
      mapArgs({ densityMapId: layer.density_map_id, name: name.value, xml: xml.value, registerFruit: register.checked })));
    if (note === undefined) return;
    close();
    await changed(note);
    refreshEditorCaches();
  };
  const detail = mapDetail();
  const isFolder = detail.entry && detail.entry.kind === 'folder';
  close = panel('Add foliage type', [
    el('p', {}, 'The new type is appended as type index ' + (layer.types.length + 1) + ', so nothing already painted changes.'),
    el('label', { class: 'field' }, el('span', {}, 'Name'), name),
    el('label', { class: 'field' }, el('span', {}, 'Foliage XML'), xml,
      isFolder ? el('button', { class: 'btn small', onclick: browse }, 'Browse…') : null),
    el('p', { class: 'hint' }, 'A path from the mod\'s folder (maps/foliage/…), one relative to the map i3d (foliage/…), ' +
      'or one below the game\'s data folder ($data/foliage/…). The map i3d is given it relative to itself.'),
    el('label', { class: 'field check' }, register, ' Also list it under <fruitTypes> in map.xml (for harvestable crops)'),
    el('button', { class: 'btn primary', onclick: add }, 'Add to layer'),
  ]);
  name.focus();
}

// ---- cards ----

function typesTable(layer) {
  const stats = layerStats()[layer.density_map_id];
  const byIndex = new Map(((stats && stats.types) || []).map((t) => [t.type_index, t]));
  const multi = layer.type_bits > 0;
  const head = el('tr', {}, multi ? el('th', {}, 'Index') : null, el('th', {}, 'Foliage type'), el('th', {}, 'Definition'),
    el('th', { title: 'State channels the foliage XML needs (needs the game folder for $data files)' }, 'State ch.'),
    stats ? [el('th', {}, 'Pixels'), el('th', {}, 'Max state')] : null);
  const statCells = (i) => {
    if (!stats) return null;
    const s = byIndex.get(i);
    return [el('td', {}, s ? fmtCount(s.pixels) : '0'), el('td', {}, s ? String(s.max_state) : '-')];
  };
  const rows = [];
  if (stats && byIndex.has(0)) rows.push(el('tr', { class: 'dim' }, multi ? el('td', {}, '0') : null, el('td', {}, '(nothing painted)'), el('td'), el('td'), statCells(0)));
  for (const t of layer.types) {
    rows.push(el('tr', {}, multi ? el('td', {}, fmtCount(t.type_index)) : null, el('td', {}, t.name), el('td', { class: 'path' }, t.xml),
      el('td', {}, t.state_channels === null || t.state_channels === undefined ? '-' : fmtCount(t.state_channels)), statCells(t.type_index)));
  }
  if (stats) {
    for (const s of stats.types) {
      if (s.type_index === 0 || s.type_index <= layer.types.length) continue;
      rows.push(el('tr', { class: 'problem' }, multi ? el('td', {}, fmtCount(s.type_index)) : null,
        el('td', {}, 'no foliage type at this index'), el('td', {}, plural(s.pixels, 'pixel') + ' point' + (s.pixels === 1 ? 's' : '') + ' at a type that is not in the i3d'), el('td'), statCells(s.type_index)));
    }
  }
  const table = tableBox(el('table', { class: 'fl-types' }, el('thead', {}, head), el('tbody', {}, rows)));
  if (layer.types.length > 6) return el('details', {}, el('summary', {}, fmtCount(layer.types.length) + ' foliage types'), table);
  return table;
}

function layerCard(layer) {
  const multi = layer.type_bits > 0;
  const full = layer.types.length >= layer.capacity;
  const scanned = !!layerStats()[layer.density_map_id];
  const buttons = [el('button', { class: 'btn', disabled: !layer.gdm, onclick: () => scanLayer(layer) }, scanned ? 'Rescan pixels' : 'Scan pixels')];
  if (multi) {
    buttons.push(el('button', { class: 'btn', disabled: full || !!layer.repair_from, title: full ? 'Layer is full - expand capacity first' : null,
      onclick: () => addTypePanel(layer) }, 'Add foliage type…'));
    if (layer.expand_options.length) {
      buttons.push(el('button', { class: 'btn' + (full ? ' primary' : ''), onclick: () => optionsPanel(layer, true) }, 'Expand capacity…'));
    }
  }
  if (layer.reduce_options.length) {
    buttons.push(el('button', { class: 'btn' + (layer.type_bits > 6 ? ' primary' : ''), title: 'Use fewer type-index channels. The density map gets smaller.',
      onclick: () => optionsPanel(layer, false) }, 'Reduce channels…'));
  }
  if (layer.repair_from) buttons.push(el('button', { class: 'btn danger', onclick: () => repairLayer(layer) }, 'Repair'));
  const chips = [chip('Channels', layer.num_channels), multi ? chip('Type index', layer.type_bits) : null, chip('State', layer.state_bits)];
  if (layer.gdm) chips.push(chip('Resolution', fmtCount(layer.gdm.dimension) + ' px'), chip('File', fmtBytes(layer.gdm.file_size)));
  const usage = multi ? el('div', { class: 'fl-usage' },
    el('div', {}, fmtCount(layer.types.length) + ' of ' + fmtCount(layer.capacity) + ' foliage types used · ', full ? el('b', {}, 'Full') : fmtCount(layer.capacity - layer.types.length) + ' free'),
    usageBar(layer.types.length, layer.capacity)) : null;
  const atLimit = multi && !layer.expand_options.length && !layer.repair_from && !layer.problems.length
    ? el('p', { class: 'muted' }, 'This layer is at the game\'s limit (6 type-index channels, 63 types) and cannot be expanded further.') : null;
  return el('div', { class: 'card fl-card', 'data-layer': layer.density_map_id },
    el('h2', {}, gdmName(layer.file_ref)),
    el('div', { class: 'chips' }, chips),
    el('div', { class: 'fl-buttons' }, buttons),
    usage, atLimit,
    layer.problems.map((p) => el('p', { class: 'problem' }, groupNumbers(p))),
    typesTable(layer));
}

function heapCard(heaps) {
  const name = String(heaps.gdm).split('/').pop();
  const full = heaps.types >= heaps.capacity;
  const chips = [chip('Channels', heaps.num_channels), chip('Heap type', heaps.type_bits), chip('Height', heaps.height_bits),
    chip('List numChannels', heaps.list_bits, 'densityMapHeightTypes numChannels: the game registers 2^n - 1 heap types')];
  if (heaps.dimension !== null && heaps.dimension !== undefined) chips.push(chip('Resolution', fmtCount(heaps.dimension) + ' px'));
  if (heaps.file_size !== null && heaps.file_size !== undefined) chips.push(chip('File', fmtBytes(heaps.file_size)));
  const whose = (heaps.types_known ? "the game's" : 'about 48 from the game') + (heaps.map_types ? ' + ' + heaps.map_types + " of the map's own" : '');
  const buttons = heaps.expand_options.length
    ? el('div', { class: 'fl-buttons' }, el('button', { class: 'btn' + (full || heaps.problems.length ? ' primary' : ''), onclick: () => widenPanel(heaps) }, 'Widen…'))
    : null;
  return el('div', { class: 'card fl-card fl-heaps' },
    el('h2', {}, 'Heaps (tip-on-ground) - ' + name),
    el('div', { class: 'chips' }, chips),
    buttons,
    el('div', { class: 'fl-usage' },
      el('div', {}, fmtCount(heaps.types) + ' of ' + fmtCount(heaps.capacity) + ' heap types used (' + whose + ') · ', full ? el('b', {}, 'Full') : fmtCount(heaps.capacity - heaps.types) + ' free'),
      usageBar(heaps.types, heaps.capacity)),
    heaps.problems.map((p) => el('p', { class: 'problem' }, groupNumbers(p))),
    !heaps.expand_options.length && !heaps.problems.length
      ? el('p', { class: 'muted' }, "This layer is at the app's limit (8 heap type channels, 255 heap types).") : null);
}

function widenPanel(heaps) {
  const select = el('select', { 'aria-label': 'Widen to' }, heaps.expand_options.map((o) =>
    el('option', { value: String(o.type_bits) }, o.type_bits + ' heap type channels - ' + fmtCount(o.capacity) + ' heap types (' + o.num_channels + ' channels)')));
  let close = null;
  const go = async () => {
    const typeBits = Number(select.value);
    const question = typeBits > heaps.type_bits
      ? 'Re-pack ' + String(heaps.gdm).split('/').pop() + ' to ' + typeBits + ' heap type + ' + heaps.height_bits +
        ' height channels, update terrainDetailHeight in the i3d and set numChannels="' + typeBits + '" on the heap type list?'
      : 'Set numChannels="' + typeBits + '" on the heap type list?';
    if (!(await ask(question + '\n\n' + CLOSE_EDITOR, 'Widen heap layer', { okLabel: 'Widen' }))) return;
    const res = await busy('Re-packing every pixel and verifying…', () => invoke('expand_heaps', mapArgs({ typeBits })));
    if (!res) return;
    close();
    if (res.convert) rememberConversion(res.convert);
    await changed('Heap layer widened: room for ' + fmtCount(res.capacity) + ' heap types. ' + res.changes.map((c) => c[0]).join(', ') + ' changed.');
    refreshEditorCaches();
  };
  close = panel('Widen heap layer', [
    el('label', { class: 'field' }, el('span', {}, 'Widen to'), select),
    el('p', { class: 'muted' }, 'The ' + heaps.height_bits + ' height channels stay as they are, so every heap keeps its height. The heap type list ' +
      (heaps.list_file ? '(' + heaps.list_file + ')' : "(a new file of the map's own, which map.xml is pointed at)") +
      ' gets the same numChannels; the game loads its own heap types first either way.'),
    el('button', { class: 'btn primary', onclick: go }, 'Widen'),
  ]);
}

function conversionCard(card) {
  const conv = card.result;
  const convertCopies = async () => {
    const paths = await dialog.open({ multiple: true, title: 'Select the savegame copies of this density map',
      filters: [{ name: 'GIANTS density map', extensions: ['gdm'] }] });
    if (!paths || !paths.length || lastConversion !== card) return;
    // The copies are converted for the map the re-pack was made on.
    const lines = await busy('Converting savegame density maps…', () => invoke('convert_savegame_gdms',
      { id: card.mapId, paths: Array.isArray(paths) ? paths : [paths], from: conv.from, to: conv.to }));
    if (!lines) return;
    card.lines = lines;
    if (mapId() !== card.mapId) return;
    // The map is read again for its count of backups; the card shows the lines either way.
    await changed(null);
    drawLayers(mapDetail());
  };
  const lines = card.lines || [];
  return el('div', { class: 'card fl-conversion' },
    el('h2', {}, 'Conversion complete'),
    el('p', {}, conv.gdm + ': ' + conv.from.type_bits + '+' + conv.from.state_bits + ' → ' + conv.to.type_bits + '+' + conv.to.state_bits +
      ' channels (' + fmtBytes(conv.old_size) + ' → ' + fmtBytes(conv.new_size) + ').'),
    el('p', { class: 'muted' }, 'Existing savegames hold their own copy of this density map in the old packing. Convert those copies too, or start a new save. Only files that really are in the old layout are changed, and they are backed up as well.'),
    lines.map((l) => el('p', { class: l.status === 'skipped' ? 'problem' : 'done' }, l.text)),
    el('div', { class: 'fl-buttons' },
      el('button', { class: 'btn primary', onclick: convertCopies }, 'Convert savegame copies…'),
      el('button', { class: 'btn', onclick: () => { lastConversion = null; drawLayers(mapDetail()); } }, 'Dismiss')));
}

function drawLayers(detail) {
  const view = $('tab-layers');
  view.replaceChildren();
  if (!detail || !detail.info) return;
  const info = detail.info;
  const cards = [];
  if (lastConversion && lastConversion.mapId === mapId()) cards.push(conversionCard(lastConversion));
  for (const p of info.problems || []) cards.push(el('p', { class: 'problem' }, p));
  for (const layer of info.layers || []) cards.push(layerCard(layer));
  if (info.heaps) cards.push(heapCard(info.heaps));
  view.append(el('div', { class: 'fl-cards' }, cards));
}

registerTab({ key: 'layers', label: 'Foliage layers', order: 20, showDetail: drawLayers });
