// The Row crop tab: whether the open map is prepared for the TH Row Crop System mod, which crops
// are planted in rows and how far apart, and which density maps and field info layers change with
// the resolution. From here rows are added, their widths changed, or the system taken out again;
// every change is backed up.

import { $, el, fmtCount, plural, fmtBytes, busy, toast, tableBox, groupNumbers } from '../core/dom.js';
import { ask } from '../core/dialogs.js';
import { jobProgress } from '../core/jobs.js';
import { invoke } from '../core/shell.js';
import { registerTab, registerDrop } from '../core/registry.js';
import { mapArgs, mapDetail, afterChange } from '../core/frame.js';
import { changeResultCard } from '../core/changeresult.js';

// ---- state ----

// The status of the open map (`rowcrop`), whether every crop is listed (`rowcropAll`), and the
// last change's result with its `enable` (`rowcropResult`), which survives the reload after it.
const state = { rowcrop: null, rowcropAll: false, rowcropResult: null, resultFor: null };
// Ticks and widths by crop name, rebuilt at every drawing.
let picks = new Map();

registerDrop((why) => {
  state.rowcrop = null;
  if (why && (why.reason === 'other-map' || why.reason === 'revert')) state.rowcropResult = null;
});

// ---- helpers ----

const mapTitle = () => {
  const d = mapDetail();
  return (d && d.info && d.info.title) || 'this map';
};

// The width of one pixel of a side of d pixels, rounded to four decimals (halves up).
export function rcPixel(mapSize, d) {
  const v = Math.round((mapSize / d) * 10000) / 10000;
  return String(v) + ' m a pixel';
}

const readNumber = (text) => {
  if (text === null || text === undefined) return null;
  const t = String(text).trim();
  if (!/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(t)) return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
};

const usable = (crop, s) => crop.source === 'map' || (crop.source === 'game' && s.game_dir);
const isHigh = (s) => s.dimension !== null && s.dimension !== undefined && s.dimension > s.standard_dimension;
const known = (d) => d !== null && d !== undefined;

function buildPicks(s) {
  picks = new Map();
  for (const c of s.crops) {
    const ticked = usable(c, s) && (s.enabled ? !!c.tag : c.suggested !== null && c.suggested !== undefined);
    const width = readNumber(c.spacing_width) ?? c.suggested ?? 0.75;
    picks.set(c.name, { ticked, width });
  }
}

// ---- loading ----

export async function loadRowCrop() {
  if (!state.rowcrop) {
    const status = await busy("Looking at the map's crops and density maps…", () => invoke('rowcrop_status', mapArgs()));
    if (!status) return;
    state.rowcrop = status;
    state.rowcropAll = false;
  }
  renderRowCrop();
}

// ---- drawing ----

function resultCard() {
  const r = state.rowcropResult;
  // The card only stands while the map still is what it tells.
  if (!r || !state.rowcrop || r.enable !== !!state.rowcrop.enabled) return null;
  return changeResultCard({ cls: 'rc-result', id: 'rcResult', title: r.enable ? 'Row crop system added' : 'Row crop system removed',
    done: r.done.map((d) => groupNumbers(d)), notes: r.notes.map((n) => groupNumbers(n)), noteClass: 'rc-warning', small: true,
    barClass: 'rc-toolbar', onDismiss: () => { state.rowcropResult = null; renderRowCrop(); } });
}

function stateLine(s) {
  const rowed = s.crops.filter((c) => c.tag);
  if (s.enabled) {
    return el('div', { class: 'rc-success', id: 'rcState' },
      el('b', {}, 'This map has the row crop system: ' + plural(rowed.length, 'crop') + ' planted in rows.'),
      known(s.dimension) ? ' Its fruit density map is ' + fmtCount(s.dimension) + ' px a side, ' + rcPixel(s.map_size, s.dimension) + '.' : null);
  }
  return el('div', { class: 'rc-note', id: 'rcState' },
    el('b', {}, 'This map does not have the row crop system.'),
    known(s.dimension) ? ' Its fruit density map is ' + fmtCount(s.dimension) + ' px a side, ' + rcPixel(s.map_size, s.dimension) +
      (isHigh(s) ? ', already more than a standard map has' : '') + '.' : null);
}

function introCard(s) {
  return el('div', { class: 'card' },
    el('h2', {}, 'Row crop system'),
    el('p', { class: 'muted' }, 'With the TH Row Crop System mod, planters put crops like corn, soybeans and cotton in rows a set distance apart. A map is prepared for it in two ways: each row crop gets a row width in its foliage file, and the fruit and ground density maps get a finer resolution, so one pixel is narrow enough to be a single row. Add it to any map here, change the row widths, or take it out again.'),
    stateLine(s),
    s.notes.map((n) => el('p', { class: 'rc-note' }, n)));
}

function fileTags(c, s) {
  const tags = [];
  if (c.source === 'game') {
    tags.push(s.game_dir
      ? el('span', { class: 'tag', title: 'A base game file is never changed. Planting this crop in rows copies its files into the map first.' }, 'base game, copies ' + fmtBytes(c.copy_bytes || 0))
      : el('span', { class: 'tag warn', title: 'A base game file is never changed. Set the game folder in Settings, so the crop can be copied into the map.' }, 'base game, needs the game folder'));
  } else if (c.source === 'missing') {
    tags.push(el('span', { class: 'tag bad' }, 'file not found'));
  } else if (c.source === 'outside') {
    tags.push(el('span', { class: 'tag bad', title: 'The file lies outside the mod folder, so the app never changes it.' }, 'outside the mod folder'));
  }
  if (c.copied_from) tags.push(el('span', { class: 'tag', title: 'A copy of ' + c.copied_from + ' the app made. Removing the row crop system removes it again.' }, 'copied from the base game'));
  return tags.flatMap((t) => [' ', t]);
}

function cropRow(c, s) {
  const pick = picks.get(c.name);
  const width = el('input', {
    type: 'number', min: '0.05', max: '10', step: '0.005', style: 'width: 90px', 'aria-label': 'Row width of ' + c.name + ' in metres',
    disabled: !pick.ticked, 'data-crop': c.name,
  });
  width.value = String(pick.width);
  width.addEventListener('input', () => {
    const n = readNumber(width.value);
    if (n !== null) pick.width = n;
    refreshAdd(s);
  });
  const box = el('input', { type: 'checkbox', 'aria-label': 'Plant ' + c.name + ' in rows', disabled: !usable(c, s), 'data-crop': c.name });
  box.checked = pick.ticked;
  box.addEventListener('change', () => {
    pick.ticked = box.checked;
    width.disabled = !box.checked;
    refreshAdd(s);
  });
  const now = c.tag
    ? [el('span', { class: 'tag good', title: '<' + c.tag + '> in its foliage xml' }, 'rows ' + (c.spacing_width || '?') + ' m'),
      c.spacing_length ? [' ', el('span', { class: 'muted' }, 'plants ' + c.spacing_length + ' m')] : null]
    : el('span', { class: 'muted' }, 'closed stand');
  return el('tr', {},
    el('td', {}, box),
    el('td', {}, el('b', {}, c.name)),
    el('td', {}, now),
    el('td', {}, width, ' m'),
    el('td', {}, el('span', { class: 'rc-path' }, c.xml), fileTags(c, s)));
}

function resolutionSelect(id, label, options) {
  const select = el('select', { id, 'aria-label': label });
  for (const [value, text] of options) select.append(el('option', { value: String(value) }, text));
  return select;
}

function addCard(s) {
  const rowish = (c) => c.tag || (c.suggested !== null && c.suggested !== undefined);
  // Where no row crop can be planted, the crops that can are listed too rather than hidden.
  const rowishUsable = s.crops.some((c) => rowish(c) && usable(c, s));
  const listed = (c) => rowish(c) || (!rowishUsable && usable(c, s));
  const shown = state.rowcropAll ? s.crops : s.crops.filter(listed);
  const others = s.crops.some((c) => !listed(c));
  const options = [];
  for (const d of [s.row_crop_dimension, s.dimension]) {
    if (!known(d) || options.some(([v]) => v === d)) continue;
    options.push([d, (d === s.dimension ? 'Keep ' : 'Row crop: ') + fmtCount(d) + ' px (' + rcPixel(s.map_size, d) + ')']);
  }
  const select = known(s.dimension) ? resolutionSelect('rcAddSide', 'Density map resolution after adding', options) : null;
  if (select) select.addEventListener('change', () => refreshAdd(s));
  return el('div', { class: 'card' },
    el('h2', {}, s.enabled ? 'Crops and row widths' : 'Add it to this map'),
    el('p', { class: 'muted' }, 'Tick the crops to plant in rows and set how far apart the rows are (0.75 m is 30 inches, 0.5 m is 20 inches, 1 m is 40 inches). Crops left unticked stay as they are.'),
    tableBox(el('table', { class: 'table rc-crops', id: 'rcCrops' },
      el('tr', {}, ['', 'Crop', 'Now', 'Row width', 'Foliage file'].map((h) => el('th', {}, h))),
      shown.length ? shown.map((c) => cropRow(c, s))
        : el('tr', {}, el('td', { colspan: '5', class: 'muted' }, 'No crop of this map is usually planted in rows. Show all crops to pick one anyway.')))),
    others ? el('button', { class: 'btn small', onclick: () => { state.rowcropAll = !state.rowcropAll; renderRowCrop(); } },
      state.rowcropAll ? 'Show only row crops' : 'Show all ' + fmtCount(s.crops.length) + ' crops') : null,
    el('div', { class: 'rc-toolbar' },
      select ? [el('label', { for: 'rcAddSide' }, 'Density maps:'), select] : null,
      el('button', { class: 'btn primary', id: 'rcAdd', onclick: () => addRows(s) }, s.enabled ? 'Apply to this map' : 'Add row crop system'),
      el('span', { class: 'muted', id: 'rcCopyNote' })));
}

function removeCard(s) {
  if (!s.enabled && !isHigh(s)) return null;
  const options = [];
  if (known(s.dimension)) {
    if (isHigh(s)) options.push([s.standard_dimension, 'Standard: ' + fmtCount(s.standard_dimension) + ' px (' + rcPixel(s.map_size, s.standard_dimension) + ')']);
    options.push([s.dimension, 'Keep ' + fmtCount(s.dimension) + ' px (' + rcPixel(s.map_size, s.dimension) + ')']);
  }
  const select = known(s.dimension) ? resolutionSelect('rcRemoveSide', 'Density map resolution after removing', options) : null;
  return el('div', { class: 'card' },
    el('h2', {}, s.enabled ? 'Remove it from this map' : 'Density map resolution'),
    el('p', { class: 'muted' }, s.enabled
      ? "Takes the row element out of every crop of the map and gives the plants a normal spacing again: the one they had before when the app added the rows, else the base game's for that crop. The density maps can go back to the standard resolution, which makes the map and its savegames smaller."
      : 'No crop is planted in rows, but the density maps are finer than a standard map needs. They can go back to the standard resolution.'),
    el('div', { class: 'rc-toolbar' },
      select ? [el('label', { for: 'rcRemoveSide' }, 'Density maps:'), select] : null,
      el('button', { class: 'btn danger', id: 'rcRemove', onclick: () => removeRows(s) }, s.enabled ? 'Remove row crop system' : 'Back to the standard resolution')));
}

function gridsCard(s) {
  return el('div', { class: 'card' },
    el('h2', {}, 'Files that change with the resolution'),
    tableBox(el('table', { class: 'table rc-grids', id: 'rcGrids' },
      el('tr', {}, el('th', {}, 'Layer'), el('th', {}, 'File'), el('th', { class: 'rc-num' }, 'Size'), el('th', { class: 'rc-num' }, 'On disk')),
      s.grids.map((g) => el('tr', {},
        el('td', {}, g.name),
        el('td', {}, el('span', { class: 'rc-path' }, g.path),
          g.source === 'game' ? [' ', el('span', { class: 'tag' }, 'base game, stays as it is')] : null,
          g.source === 'missing' ? [' ', el('span', { class: 'tag bad' }, 'not found')] : null,
          g.source === 'outside' ? [' ', el('span', { class: 'tag bad' }, 'outside the mod folder')] : null),
        el('td', { class: 'rc-num' }, known(g.dimension) ? fmtCount(g.dimension) + ' px' : '-'),
        el('td', { class: 'rc-num' }, g.size ? fmtBytes(g.size) : '-'))))));
}

export function renderRowCrop() {
  const s = state.rowcrop;
  const panel = $('tab-rowcrop');
  if (!s) return;
  buildPicks(s);
  panel.replaceChildren(el('div', { id: 'rowcrop' }, resultCard(), introCard(s), addCard(s), removeCard(s), gridsCard(s)));
  refreshAdd(s);
}

// ---- adding ----

// The layers a new resolution rewrites, as the tab's list of them says: the base game's and those
// not found stay as they are.
const resizes = (g) => !['game', 'missing', 'outside'].includes(g.source);
function resizedText(s) {
  const names = s.grids.filter(resizes).map((g) => g.name);
  if (!names.length) return 'The density maps';
  return 'These layers of the map (' + names.join(', ') + ')';
}

// Why the add button cannot be used now, or null.
function addBlocked(chosen, change, resize) {
  if (!chosen.length) return 'Tick a crop to plant in rows first.';
  if (!change && !resize) return 'Nothing would change: the ticked crops have these row widths already and the resolution stays.';
  return null;
}

const chosenCrops = (s) => s.crops.filter((c) => picks.get(c.name) && picks.get(c.name).ticked);

function chosenSide(id) {
  const select = $(id);
  return select ? Number(select.value) : null;
}

function refreshAdd(s) {
  const button = $('rcAdd');
  if (!button) return;
  const chosen = chosenCrops(s);
  const change = chosen.some((c) => !c.tag || readNumber(c.spacing_width) !== picks.get(c.name).width);
  const side = chosenSide('rcAddSide');
  const resize = known(s.dimension) && side !== null && side !== s.dimension;
  const blocked = addBlocked(chosen, change, resize);
  button.disabled = !!blocked;
  button.title = blocked || '';
  const copies = chosen.filter((c) => c.source === 'game').reduce((sum, c) => sum + (c.copy_bytes || 0), 0);
  $('rcCopyNote').textContent = blocked || (copies ? 'Copies ' + fmtBytes(copies) + ' of base game crop files into the map.' : '');
}

// The warning the change would give about rows narrower than two pixels of the fruit density map
// at the side it will have, told in the question so that the resolution can still be chosen.
function narrowRowsNote(s, chosen, side) {
  if (!known(side) || !s.map_size) return null;
  const pitch = s.map_size / side;
  if (!chosen.some((c) => picks.get(c.name).width < 2 * pitch)) return null;
  return s.narrow_rows_note.replace('{}', String(Math.round(pitch * 10000) / 10000));
}

async function addRows(s) {
  const chosen = chosenCrops(s);
  const side = chosenSide('rcAddSide');
  const dimension = known(s.dimension) && side !== null && side !== s.dimension ? side : null;
  const games = chosen.filter((c) => c.source === 'game');
  const paras = [
    (s.enabled ? 'Set the rows of' : 'Plant') + ' ' + plural(chosen.length, 'crop') + ' ' + (s.enabled ? '' : 'in rows ') + 'on ' + mapTitle() + '?',
    chosen.map((c) => c.name + ': ' + String(picks.get(c.name).width) + ' m').join('\n'),
    narrowRowsNote(s, chosen, dimension !== null ? dimension : s.dimension),
    dimension !== null ? resizedText(s) + ' go from ' + fmtCount(s.dimension) + ' px to ' + fmtCount(dimension) + ' px. Savegames started before this no longer fit: start a new one afterwards.' : null,
    games.length ? games.map((c) => c.name).join(', ') + ' ' + (games.length === 1 ? 'is a base game crop' : 'are base game crops') + ': ' +
      (games.length === 1 ? 'its' : 'their') + ' files (' + fmtBytes(games.reduce((sum, c) => sum + (c.copy_bytes || 0), 0)) + ') are copied into the map.' : null,
    'Everything is backed up first and can be undone on the Backups tab.',
  ];
  const request = { enable: true, crops: chosen.map((c) => ({ name: c.name, spacing: picks.get(c.name).width })), dimension };
  await rowCropApply(request, paras, s.enabled ? 'Change the row crop setup' : 'Add the row crop system',
    { okLabel: s.enabled ? 'Apply' : 'Add row crop system' },
    dimension !== null ? 'Adding rows and resizing the density maps… this takes a moment.' : 'Adding rows…');
}

// ---- removing ----

async function removeRows(s) {
  const side = chosenSide('rcRemoveSide');
  const dimension = known(s.dimension) && side !== null && side !== s.dimension ? side : null;
  if (!s.enabled && dimension === null) {
    toast('The density maps already have that resolution.');
    return;
  }
  const rowed = s.crops.filter((c) => c.tag);
  const copied = rowed.filter((c) => c.copied_from);
  const paras = [
    s.enabled ? 'Take the row crop system out of ' + mapTitle() + '?' : 'Give ' + mapTitle() + ' the standard density map resolution?',
    rowed.length ? rowed.map((c) => c.name).join(', ') + ': the row element goes from the foliage xml and the plants get a spacing that works without it.' : null,
    copied.length ? copied.map((c) => c.name).join(', ') + ": the copy the app made of the base game crop is removed, and the map uses the base game's files again." : null,
    dimension !== null ? resizedText(s) + ' go from ' + fmtCount(s.dimension) + ' px to ' + fmtCount(dimension) + ' px. Fine detail smaller than a new pixel is lost, and savegames started before this no longer fit.' : null,
    'Everything is backed up first and can be undone on the Backups tab.',
  ];
  await rowCropApply({ enable: false, crops: [], dimension }, paras,
    s.enabled ? 'Remove the row crop system' : 'Standard resolution',
    { okLabel: s.enabled ? 'Remove' : 'Resize', danger: true },
    dimension !== null ? 'Removing rows and resizing the density maps… this takes a moment.' : 'Removing rows…');
}

// ---- the change ----

async function rowCropApply(request, paras, title, options, busyText) {
  const ok = await ask(paras.filter(Boolean).join('\n\n'), title, options);
  if (!ok) return;
  const result = await busy(busyText, () => invoke('rowcrop_apply', mapArgs({ request })), { progress: jobProgress });
  if (!result) return;
  state.rowcropResult = { enable: request.enable, done: result.done, notes: result.notes };
  await afterChange(request.enable ? 'Row crop system added. The Backups tab can undo it.' : 'Row crop system removed. The Backups tab can undo it.');
  // The change stands, but its backup could not be closed: say so after the reload's message.
  if (result.warning) toast(result.warning, true);
}

registerTab({
  key: 'rowcrop', label: 'Row crop', order: 40,
  render: () => loadRowCrop(),
});
