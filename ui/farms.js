// The "Farms & placeables" tab: the map's starting equipment (the placeables, vehicles, items and
// hand tools every new savegame begins with), drawn on the map picture and listed with filters.
// Entries can be ticked and moved to another farm or removed, opened in the entry editor, and new
// ones added from the shop. Every change names the entries as the user saw them (the list file's
// stamp, and each entry's tag and unique id or file name), so a list changed meanwhile is refused
// instead of changing some other entry.

import { $, el, plural, busy, toast, errText } from './core/dom.js';
import { askDelete, modalForm } from './core/dialogs.js';
import { invoke } from './core/shell.js';
import { registerTab, registerDrop, provided } from './core/registry.js';
import { mapId, afterChange } from './core/frame.js';

const MAX_FARM = 8;
const KIND_WORDS = { placeables: 'placeables', vehicles: 'vehicles', items: 'items', handTools: 'hand tools' };
const ADDABLE = ['placeables', 'vehicles', 'handTools'];
const FARM_COLOURS = ['#9aa0a6', '#4e9a06', '#3465a4', '#cc0000', '#f57900', '#75507b', '#c4a000', '#06989a', '#8f5902'];

const TEXTS = {
  reading: 'Reading the starting equipment…',
  toolbar: 'What every new savegame on this map starts with, from the default lists modDesc.xml names. Changes are backed up first; the Backups tab can undo them.',
  none: 'modDesc.xml names no default placeables, vehicles, items or hand tools lists.',
  moving: 'Moving the entries…',
  removing: 'Removing the entries…',
  saving: 'Saving the entry…',
  adding: 'Adding the entry…',
  removeTitle: 'Remove starting entries',
  removeQuestion: (n) => `Remove ${plural(n, 'entry', 'entries')} from the default lists? New savegames start without them.\n\nThe lists are backed up first and the Backups tab can undo it.`,
  moved: (n, farm) => `${plural(n, 'entry', 'entries')} moved to ${farmName(farm)}.`,
  removed: (n) => `${plural(n, 'entry', 'entries')} removed.`,
  saved: 'The entry was saved.',
  unchanged: 'Nothing changed.',
  added: (name) => `${name} was added.`,
};

const farmName = (id) => (id === 0 ? 'no farm' : `farm ${id}`);

// The farm map as last read (size, lists, objects, farmlands, holders, notes), with the tab's own state.
const state = { id: '', map: null, ticked: new Set(), filter: { kind: '', farm: '', text: '' } };
const icons = new Map();  // `${mapId}\n${filename}` -> picture record or null (kept while the app runs)
const overviews = new Map();  // map id -> map_overview answer

registerDrop(({ reason }) => {
  state.map = null;
  state.ticked.clear();
  if (reason === 'other-map') state.filter = { kind: '', farm: '', text: '' };
});

// ---- loading ----

async function loadFarms(force = false) {
  const id = mapId();
  if (!id) return;
  if (force || !state.map || state.id !== id) {
    const map = await busy(TEXTS.reading, () => invoke('farm_map', { id, pictures: false }));
    if (!map || mapId() !== id) return;
    state.id = id;
    state.map = map;
    state.ticked.clear();
  }
  renderFarms();
  if (!overviews.has(id)) loadOverview(id);
}

async function loadOverview(id) {
  overviews.set(id, null);
  let answer = null;
  try { answer = await invoke('map_overview', { id }); } catch { answer = null; }
  overviews.set(id, answer);
  if (mapId() === id && !$('tab-farms').hidden) renderFarms();
}

// ---- entries ----

const entryKey = (kind, index) => `${kind}\n${index}`;
const seenKey = (e) => e.unique_id || e.filename;

const allEntries = () => (state.map ? state.map.objects : []);

const entryPos = (e) => (e.pos ? { x: e.pos[0], z: e.pos[2] } : null);

function matches(e) {
  const f = state.filter;
  if (f.kind && e.kind !== f.kind) return false;
  if (f.farm !== '' && String(e.farm_id ?? 'none') !== f.farm) return false;
  if (f.text) {
    const t = f.text.toLowerCase();
    if (![e.name, e.filename, e.unique_id].some((s) => String(s || '').toLowerCase().includes(t))) return false;
  }
  return true;
}

// What the user saw of the list of `kind`: its stamp and the named entries.
function seenOf(kind, indices) {
  const list = state.map.files.find((l) => l.kind === kind);
  const entries = indices.map((i) => {
    const e = state.map.objects.find((o) => o.kind === kind && o.index === i);
    return { index: i, tag: e.tag, key: seenKey(e) };
  });
  return { stamp: list ? list.stamp : '', entries };
}

function tickedByKind() {
  const groups = new Map();
  for (const key of state.ticked) {
    const [kind, index] = key.split('\n');
    if (!groups.has(kind)) groups.set(kind, []);
    groups.get(kind).push(Number(index));
  }
  return groups;
}

// ---- changes ----

// Runs one change per kind, stopping at the first failure; the map counts as changed when any ran.
async function changeTicked(text, run) {
  let done = 0;
  let warning = null;
  const ok = await busy(text, async () => {
    for (const [kind, indices] of tickedByKind()) {
      const answer = await run(kind, indices);
      done += answer.count;
      if (answer.warning) warning = answer.warning;
    }
    return true;
  });
  if (done || ok) {
    await afterChange(null, { from: 'farms' });
    if (warning) toast(warning, true);
    await loadFarms(true);
  }
  return ok ? done : null;
}

async function moveTicked(farmId) {
  const id = state.id;
  const n = await changeTicked(TEXTS.moving, (kind, indices) =>
    invoke('farm_set', { id, kind, indices, farmId, seen: seenOf(kind, indices) }));
  if (n !== null) toast(TEXTS.moved(n, farmId));
}

async function removeTicked() {
  const id = state.id;
  const total = state.ticked.size;
  if (!(await askDelete(TEXTS.removeQuestion(total), TEXTS.removeTitle, 'Remove'))) return;
  const n = await changeTicked(TEXTS.removing, (kind, indices) =>
    invoke('farm_remove', { id, kind, indices, label: `Remove ${plural(indices.length, 'default ' + KIND_WORDS[kind].replace(/s$/, ''), 'default ' + KIND_WORDS[kind])}`, seen: seenOf(kind, indices) }));
  if (n !== null) toast(TEXTS.removed(n));
}

// ---- icons ----

const iconObserver = new IntersectionObserver((seen) => {
  for (const item of seen) {
    if (!item.isIntersecting) continue;
    iconObserver.unobserve(item.target);
    fillIcon(item.target);
  }
}, { rootMargin: '200px' });

async function fillIcon(box) {
  const id = state.id;
  const filename = box.dataset.filename;
  const key = `${id}\n${filename}`;
  if (!icons.has(key)) {
    icons.set(key, null);
    try { icons.set(key, await invoke('object_icon', { id, filename })); } catch { icons.set(key, null); }
  }
  const pic = icons.get(key);
  if (pic) box.replaceChildren(el('img', { src: pic.url, alt: '' }));
}

function iconBox(e) {
  const box = el('span', { class: 'fm-icon' });
  if (e.filename) {
    box.dataset.filename = e.filename;
    iconObserver.observe(box);
  }
  return box;
}

// ---- the map ----

function mapBox(entries) {
  const view = overviews.get(state.id);
  const size = state.map.size;
  const box = el('div', { class: 'fm-map' });
  if (view && view.overview) box.append(el('img', { class: 'fm-map-pic', src: view.overview.url, alt: '' }));
  for (const e of entries) {
    const pos = entryPos(e);
    if (!pos) continue;
    const left = ((pos.x + size[0] / 2) / size[0]) * 100;
    const top = ((pos.z + size[1] / 2) / size[1]) * 100;
    if (left < 0 || left > 100 || top < 0 || top > 100) continue;
    const key = entryKey(e.kind, e.index);
    if (e.holder_name) continue;  // drawn with its rack
    box.append(el('button', {
      class: 'fm-marker' + (state.ticked.has(key) ? ' ticked' : ''),
      style: `left:${left}%;top:${top}%;background:${FARM_COLOURS[e.farm_id ?? 0] || FARM_COLOURS[0]}`,
      title: `${e.name} (${KIND_WORDS[e.kind]}, ${e.farm_id == null ? 'no farm id' : farmName(e.farm_id)})`,
      onclick: () => { toggle(key); renderFarms(); },
    }));
  }
  for (const land of state.map.farmlands) {
    const left = ((land.label[0] + size[0] / 2) / size[0]) * 100;
    const top = ((land.label[1] + size[1] / 2) / size[1]) * 100;
    box.append(el('span', { class: 'fm-land', style: `left:${left}%;top:${top}%`,
      title: `Farmland ${land.id}: ${land.area_ha.toFixed(2)} ha, ${Math.round(land.price).toLocaleString('en-US')}${land.npc ? ', sold by ' + land.npc : ''}` }, String(land.id)));
  }
  let zoom = 1;
  box.addEventListener('wheel', (ev) => {
    ev.preventDefault();
    zoom = Math.min(8, Math.max(1, zoom * (ev.deltaY < 0 ? 1.25 : 0.8)));
    box.style.setProperty('--fm-zoom', zoom);
  }, { passive: false });
  const legend = el('div', { class: 'fm-legend' },
    FARM_COLOURS.map((c, i) => el('span', { class: 'fm-legend-item' }, el('i', { style: `background:${c}` }), farmName(i))));
  return el('div', { class: 'fm-map-wrap' }, el('div', { class: 'fm-map-scroll' }, box), legend);
}

// ---- rendering ----

function toggle(key) {
  if (state.ticked.has(key)) state.ticked.delete(key);
  else state.ticked.add(key);
}

function filterBar() {
  const kinds = el('select', { onchange: (e) => { state.filter.kind = e.target.value; renderFarms(); } },
    el('option', { value: '' }, 'All lists'),
    (state.map ? state.map.files : []).map((l) => el('option', { value: l.kind, selected: state.filter.kind === l.kind }, KIND_WORDS[l.kind] || l.kind)));
  const farms = el('select', { onchange: (e) => { state.filter.farm = e.target.value; renderFarms(); } },
    el('option', { value: '' }, 'All farms'),
    el('option', { value: 'none', selected: state.filter.farm === 'none' }, 'No farm id'),
    Array.from({ length: MAX_FARM + 1 }, (_, i) => el('option', { value: String(i), selected: state.filter.farm === String(i) }, farmName(i))));
  const text = el('input', { type: 'search', placeholder: 'Find by name, file or id', value: state.filter.text });
  text.addEventListener('input', () => { state.filter.text = text.value; renderList(); });
  return el('div', { class: 'fm-filters' }, kinds, farms, text,
    el('button', { class: 'btn small', onclick: () => openAddDialog() }, 'Add…'),
    el('button', { class: 'btn small ghost', onclick: () => loadFarms(true) }, 'Read again'));
}

function tickBar() {
  const n = state.ticked.size;
  const target = el('select', {}, Array.from({ length: MAX_FARM + 1 }, (_, i) => el('option', { value: String(i) }, farmName(i))));
  return el('div', { class: 'fm-tickbar', hidden: n === 0 },
    el('span', {}, `${plural(n, 'entry', 'entries')} ticked`),
    el('span', {}, ' Move to '), target,
    el('button', { class: 'btn small', onclick: () => moveTicked(Number(target.value)) }, 'Move'),
    el('button', { class: 'btn small danger', onclick: () => removeTicked() }, 'Remove'),
    el('button', { class: 'btn small ghost', onclick: () => { state.ticked.clear(); renderFarms(); } }, 'Clear'));
}

function entryRow(e) {
  const key = entryKey(e.kind, e.index);
  const tick = el('input', { type: 'checkbox', checked: state.ticked.has(key), 'aria-label': `Tick ${e.name}` });
  tick.addEventListener('change', () => { toggle(key); renderFarms(); });
  return el('tr', { class: state.ticked.has(key) ? 'ticked' : null },
    el('td', {}, tick), el('td', {}, iconBox(e)),
    el('td', {}, el('div', {}, e.name || '(unnamed)'), el('div', { class: 'muted small' }, e.filename || e.unique_id),
      e.suggest ? el('button', { class: 'btn small', title: `${e.source} is not installed; the map has its own copy`, onclick: () => useMapCopy(e) }, "Use the map's copy") : null,
      e.holder_name ? el('div', { class: 'muted small' }, `on ${e.holder_name}`) : null),
    el('td', {}, KIND_WORDS[e.kind] || e.kind),
    el('td', {}, e.farm_id == null ? '–' : farmName(e.farm_id)),
    el('td', {}, e.farmland == null ? '' : `farmland ${e.farmland}`, e.preplaced ? ' · preplaced' : '', e.starter ? ' · new farmer' : ''),
    el('td', {}, el('button', { class: 'btn small', onclick: () => openEntryEditor(e) }, 'Edit…')));
}

function renderList() {
  const holder = $('fm-list');
  if (!holder) return;
  const rows = allEntries().filter(matches).map(entryRow);
  holder.replaceChildren(rows.length
    ? el('table', { class: 'fm-table' },
      el('thead', {}, el('tr', {}, el('th', {}), el('th', {}), el('th', {}, 'Entry'), el('th', {}, 'List'), el('th', {}, 'Farm'), el('th', {}), el('th', {}))),
      el('tbody', {}, rows))
    : el('p', { class: 'muted' }, 'No entry matches.'));
}

function listNotes() {
  const files = state.map.files.map((l) => {
    if (l.error) return el('p', { class: 'error small' }, l.error);
    if (!l.exists) return el('p', { class: 'muted small' }, `${l.path}: not there yet`);
    return null;
  });
  return [files, state.map.notes.map((n) => el('p', { class: 'muted small' }, n))];
}

function renderFarms() {
  const view = $('tab-farms');
  if (!view) return;
  if (!state.map) { view.replaceChildren(); return; }
  if (!state.map.files.length) { view.replaceChildren(el('p', { class: 'muted' }, TEXTS.none)); return; }
  view.replaceChildren(
    el('p', { class: 'muted small' }, TEXTS.toolbar),
    filterBar(), tickBar(), listNotes(),
    el('div', { class: 'fm-body' }, mapBox(allEntries().filter(matches)), el('div', { id: 'fm-list', class: 'fm-list' })));
  renderList();
}

// Points an entry that loads its XML from a mod that is not installed at the map's own copy.
async function useMapCopy(e) {
  const id = state.id;
  const answer = await busy(TEXTS.saving, () => invoke('farm_edit', { id, kind: e.kind,
    edits: [[e.index, [['filename', e.suggest], ['modName', null]]]], label: `Use the map's copy for ${e.name}`, seen: seenOf(e.kind, [e.index]) }));
  if (!answer) return;
  await afterChange(null, { from: 'farms' });
  if (answer.warning) toast(answer.warning, true);
  toast(TEXTS.saved);
  await loadFarms(true);
}

// ---- entry editor ----

async function openEntryEditor(e) {
  const id = state.id;
  const view = await busy(TEXTS.reading, () => invoke('farm_entry', { id, kind: e.kind, index: e.index }));
  if (!view) return;
  const seen = seenOf(e.kind, [e.index]);
  const original = new Map(view.attrs);
  const rows = el('tbody');
  const addRow = (name, value) => {
    const nameBox = el('input', { type: 'text', value: name, 'aria-label': 'Attribute name' });
    const valueBox = el('input', { type: 'text', value, 'aria-label': 'Value' });
    const row = el('tr', {}, el('td', {}, nameBox), el('td', {}, valueBox),
      el('td', {}, el('button', { class: 'btn small ghost', title: 'Remove this attribute', onclick: () => row.remove() }, '×')));
    rows.append(row);
  };
  for (const [name, value] of view.attrs) addRow(name, value);
  const current = () => {
    const now = new Map();
    for (const row of rows.children) {
      const [name, value] = row.querySelectorAll('input');
      if (name.value.trim()) now.set(name.value.trim(), value.value);
    }
    return now;
  };
  const changes = () => {
    const now = current();
    const out = [];
    for (const [name, value] of now) if (original.get(name) !== value) out.push([name, value]);
    for (const name of original.keys()) if (!now.has(name)) out.push([name, null]);
    return out;
  };
  const save = async () => {
    const edit = changes();
    if (!edit.length) { form.close(); return; }
    const answer = await busy(TEXTS.saving, () => invoke('farm_edit', { id, kind: e.kind, edits: [[e.index, edit]], label: `Edit default ${e.name}`, seen }));
    if (!answer) return;
    form.close();
    await afterChange(null, { from: 'farms' });
    if (answer.warning) toast(answer.warning, true);
    toast(answer.count ? TEXTS.saved : TEXTS.unchanged);
    await loadFarms(true);
  };
  const editor = provided('xmlEditor');
  const box = el('div', { class: 'dialog fm-dialog', role: 'dialog', 'aria-modal': 'true' },
    el('h3', {}, `${e.name} (${view.tag})`),
    el('p', { class: 'muted small' }, `${view.file}, line ${view.line}${view.children ? `, ${plural(view.children, 'child element')}` : ''}`),
    el('table', { class: 'fm-attrs' }, rows),
    el('button', { class: 'btn small', onclick: () => addRow('', '') }, 'Add attribute'),
    el('div', { class: 'dialog-buttons' },
      editor ? el('button', { class: 'btn ghost', onclick: () => { form.close(); editor.open(view.file, view.line); } }, 'Show in file') : null,
      el('button', { class: 'btn', onclick: () => form.tryClose() }, 'Cancel'),
      el('button', { class: 'btn primary', onclick: save }, 'Save')));
  const form = modalForm(box, () => changes().length > 0);
}

// ---- add dialog ----

async function openAddDialog() {
  const id = state.id;
  const items = await busy('Reading the shop…', () => invoke('farm_store', { id }));
  if (!items) return;
  let chosen = null;
  const find = el('input', { type: 'search', placeholder: 'Find in the shop' });
  const list = el('div', { class: 'fm-shop' });
  const drawShop = () => {
    const t = find.value.toLowerCase();
    const shown = items.filter((it) => !t || it.name.toLowerCase().includes(t) || it.filename.toLowerCase().includes(t)).slice(0, 300);
    list.replaceChildren(...shown.map((it) => el('button', {
      class: 'fm-shop-item' + (chosen === it ? ' chosen' : ''),
      onclick: () => { chosen = it; drawShop(); },
    }, el('span', {}, it.name), el('span', { class: 'muted small' }, ` ${KIND_WORDS[it.kind]} · ${it.source}${it.in_shop ? '' : ' · not in the shop'}`))));
  };
  find.addEventListener('input', drawShop);
  drawShop();
  const num = (label, value = '') => {
    const input = el('input', { type: 'number', step: 'any', value, 'aria-label': label });
    return { input, row: el('label', {}, label, ' ', input) };
  };
  const farm = el('select', {}, Array.from({ length: MAX_FARM + 1 }, (_, i) => el('option', { value: String(i), selected: i === 1 }, farmName(i))));
  const x = num('x', '0');
  const z = num('z', '0');
  const rot = num('Heading (degrees)', '0');
  const y = num('Height (empty: on the terrain)');
  const starter = el('input', { type: 'checkbox' });
  const add = async () => {
    if (!chosen || !ADDABLE.includes(chosen.kind)) { toast('Pick what to add first.', true); return; }
    const entry = {
      kind: chosen.kind, filename: chosen.filename, farm_id: Number(farm.value),
      x: Number(x.input.value) || 0, z: Number(z.input.value) || 0, rot_y: Number(rot.input.value) || 0,
      y: y.input.value === '' ? null : Number(y.input.value), starter: starter.checked,
    };
    const answer = await busy(TEXTS.adding, () => invoke('farm_add', { id, entry, label: `Add default ${KIND_WORDS[chosen.kind]} ${chosen.name}` }));
    if (!answer) return;
    form.close();
    await afterChange(null, { from: 'farms' });
    if (answer.warning) toast(answer.warning, true);
    toast(TEXTS.added(chosen.name));
    await loadFarms(true);
  };
  const box = el('div', { class: 'dialog fm-dialog', role: 'dialog', 'aria-modal': 'true' },
    el('h3', {}, 'Add starting equipment'), find, list,
    el('div', { class: 'fm-add-fields' }, el('label', {}, 'Farm ', farm), x.row, z.row, rot.row, y.row,
      el('label', {}, starter, ' Only in the "New farmer" start')),
    el('div', { class: 'dialog-buttons' },
      el('button', { class: 'btn', onclick: () => form.tryClose() }, 'Cancel'),
      el('button', { class: 'btn primary', onclick: add }, 'Add')));
  const form = modalForm(box, () => chosen !== null);
}

registerTab({ key: 'farms', label: 'Farms & placeables', order: 70, render: () => loadFarms().catch((e) => toast(errText(e), true)) });
