// The "Farms & placeables" tab: the map's starting equipment (the placeables, vehicles, items and
// hand tools every new savegame begins with), drawn on the map picture and listed with filters.
// Entries can be ticked and moved to another farm or removed, opened in the entry editor, and new
// ones added from the shop. Every change names the entries as the user saw them (the list file's
// stamp, and each entry's tag and unique id or file name), so a list changed meanwhile is refused
// instead of changing some other entry.

import { $, el, fill, plural, fmtCount, busy, toast, errText } from './core/dom.js';
import { ask, askDelete, menu } from './core/dialogs.js';
import { invoke, dialog, mapPictureUrl } from './core/shell.js';
import { registerTab, registerDrop, provided } from './core/registry.js';
import { mapId, mapDetail, afterChange } from './core/frame.js';
import { gameDir } from './settings.js';

const MAX_FARM = 8;
const KIND_WORDS = { placeables: 'placeables', vehicles: 'vehicles', items: 'items', handTools: 'hand tools' };

const KIND_ONE = { placeables: 'placeable', vehicles: 'vehicle', items: 'item', handTools: 'hand tool' };
const KIND_ORDER = ['placeables', 'vehicles', 'items', 'handTools'];
const kindOne = (kind) => KIND_ONE[kind] || kind;
const kindMany = (kind) => KIND_WORDS[kind] || kind;
const capital = (text) => text.charAt(0).toUpperCase() + text.slice(1);
const entries = (n) => plural(n, 'entry', 'entries');

const TEXTS = {
  reading: 'Reading default placeables, vehicles and items…',
  readingAll: 'Reading the map, its farmlands and its default placeables, vehicles and items…',
  readingEntry: 'Reading the entry…',
  readingShop: 'Reading what the map and the game have in the shop…',
  toolbar: 'What a new savegame on this map starts with, by the farm that owns it. Changes here do not touch savegames that already exist.',
  addHint: 'Add a placeable, vehicle or hand tool to a farm. Or right-click the map to add one at that spot.',
  noEntries: 'This map has no default placeables, vehicles or items.',
  updating: 'Updating…',
  adding: 'Adding…',
  removeTitle: 'Remove default entries',
  removeAfter: 'New savegames start without them. The files are backed up first and the change can be reverted on the Backups tab.',
  moved: (n, farm) => `${entries(n)} moved to ${farmInfo(farm).title}.`,
  removed: (n) => `${entries(n)} removed from the map's default files.`,
  repointed: (n) => `${entries(n)} now point at this map's own files ($mapdir$/…).`,
  unchanged: 'Nothing changed.',
};

// The farm map as last read (size, lists, objects, farmlands, holders, notes), with the tab's own
// state. The pictures (overview, outline, grid, fields) are read once per map and kept across the
// tab's own changes, which set keepPictures before the reload.
const state = {
  id: '', map: null, ticked: new Set(), filter: { kinds: new Set(), missing: false, text: '' },
  pictures: null, keepPictures: false, overview: null,
  hiddenFarms: new Set(), switches: { lands: true, numbers: true, objects: true, fields: false },
  view: null, focus: null, popup: null, pick: null, cards: {}, tickedAs: null,
};
const icons = new Map();  // `${mapId}\n${filename}` -> picture record or null (kept while the app runs)

// Ticks outlive a reload of the same map. An entry is named by its list and index, so a change
// (a move, its revert, an edit in the XML editor) can put another entry under a ticked key or
// give the entry another farm: the ticked entries are remembered as they were and a tick whose
// entry changed is dropped, so a tick never stands for a state the map no longer has.
registerDrop(({ reason }) => {
  if (state.map) state.tickedAs = new Map([...state.ticked].map((key) => [key, entryIdentity(entryByKey(key))]));
  state.map = null;
  if (!(reason === 'change' && state.keepPictures)) {
    state.pictures = null;
    if (state.overview && state.overview.url) URL.revokeObjectURL(state.overview.url);
    state.overview = null;
  }
  state.keepPictures = false;
  if (reason === 'other-map') state.filter = { kinds: new Set(), missing: false, text: '' };
});

// Reloads the map after a change made here, keeping the map pictures.
function reloadAfterChange() {
  state.keepPictures = true;
  return afterChange(null, { from: 'farms' });
}

// ---- loading ----

async function loadFarms(force = false) {
  const id = mapId();
  if (!id) return;
  if (force || !state.map || state.id !== id) {
    const held = state.pictures && state.pictures.id === id;
    if (!(state.overview && state.overview.id === id)) readOverview(id);
    const map = await busy(held ? TEXTS.reading : TEXTS.readingAll, () => invoke('farm_map', { id, pictures: !held }));
    if (!map || mapId() !== id) return;
    if (state.id !== id) resetForMap();
    state.id = id;
    state.map = map;
    if (map.pictures) state.pictures = picturesOf(id, map);
    const was = state.tickedAs || new Map();
    for (const key of [...state.ticked]) {
      const now = entryByKey(key);
      if (!now || (was.has(key) && was.get(key) !== entryIdentity(now))) state.ticked.delete(key);
    }
    state.tickedAs = null;
  }
  renderFarms();
}

// The map picture travels apart and comes when it comes: the list does not wait for it.
async function readOverview(id) {
  const overview = { id, url: null, note: null };
  state.overview = overview;
  try {
    overview.url = await mapPictureUrl(id);
  } catch (e) {
    overview.note = errText(e);
  }
  if (state.overview !== overview) {
    if (overview.url) URL.revokeObjectURL(overview.url);
    return;
  }
  if (state.map && mapId() === id) renderFarms();
}

// Another map: filters, ticks, hidden farms, the view, focus and popup start afresh; the map
// switches keep their values.
function resetForMap() {
  state.filter = { kinds: new Set(), missing: false, text: '' };
  state.ticked.clear();
  state.hiddenFarms.clear();
  state.view = null;
  state.focus = null;
  state.popup = null;
}

function picturesOf(id, map) {
  const p = map.pictures;
  let grid = null;
  if (p.grid) {
    const raw = atob(p.grid);
    grid = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i += 1) grid[i] = raw.charCodeAt(i);
  }
  return { id, outline: p.outline, grid, gridSize: p.grid_size, fields: map.fields };
}

// ---- entries ----

const entryKey = (kind, index) => `${kind}|${index}`;
const entryIdentity = (e) => (e ? [e.tag, e.unique_id || '', e.filename || '', e.farm_id].join('\n') : '');
const seenKey = (e) => e.unique_id || e.filename;

const allEntries = () => (state.map ? state.map.objects : []);

// Loads its XML through a mod that is not installed, and the map holds no copy of the file.
const needsMod = (e) => !!e.filename && !e.found && !e.suggest && String(e.source || '').startsWith('mod ');

function matches(e) {
  const f = state.filter;
  if (f.kinds.size && !f.kinds.has(e.kind)) return false;
  if (f.missing && !needsMod(e)) return false;
  const t = f.text.trim().toLowerCase();
  if (t) {
    const words = [e.name, e.type_name, inWords(e.type_name), e.filename, e.unique_id, e.source,
      e.farmland === null || e.farmland === undefined ? '' : `farmland ${e.farmland}`, e.holder_name || ''];
    if (!words.join(' ').toLowerCase().includes(t)) return false;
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


// ---- changes ----

// The keys grouped by kind, the kinds in the order of their first key.
function byKind(keys) {
  const groups = new Map();
  for (const key of keys) {
    const [kind, index] = key.split('|');
    if (!groups.has(kind)) groups.set(kind, []);
    groups.get(kind).push(Number(index));
  }
  return groups;
}

// Runs one command per kind, stopping at the first failure (its error toast shows). Whatever the
// calls before it changed is reloaded and reported; a run that changed nothing reloads nothing.
async function changeEntries(keys, run, report) {
  let done = 0;
  let warning = null;
  await busy(TEXTS.updating, async () => {
    for (const [kind, indices] of byKind(keys)) {
      const answer = await run(kind, indices);
      done += answer.count;
      if (answer.warning) warning = answer.warning;
    }
  });
  if (!done) return;
  await reloadAfterChange();
  if (warning) toast(warning, true);
  toast(report(done));
  await loadFarms(true);
}

function moveEntries(keys, farmId) {
  const id = state.id;
  return changeEntries(keys, (kind, indices) =>
    invoke('farm_set', { id, kind, indices, farmId, seen: seenOf(kind, indices) }), (n) => TEXTS.moved(n, farmId));
}

function removeQuestion(keys) {
  const n = keys.length;
  const lines = keys.slice(0, 12).map((key) => {
    const e = entryByKey(key);
    return `• ${e.name || e.tag} (${farmInfo(e.farm_id).short})`;
  });
  if (n > 12) lines.push(`… and ${grouped(n - 12)} more`);
  const head = n === 1 ? "Remove this entry from the map's default files?" : `Remove these ${grouped(n)} entries from the map's default files?`;
  return `${head}\n\n${lines.join('\n')}\n\n${TEXTS.removeAfter}`;
}

async function removeTicked() {
  const id = state.id;
  const keys = [...state.ticked].filter((key) => entryByKey(key));
  if (!keys.length) return;
  const label = keys.length === 1 ? 'Remove' : `Remove ${grouped(keys.length)}`;
  if (!(await askDelete(removeQuestion(keys), TEXTS.removeTitle, label))) return;
  state.ticked.clear();
  await changeEntries(keys, (kind, indices) =>
    invoke('farm_remove', { id, kind, indices, label: `Remove ${indices.length} default ${kind}`, seen: seenOf(kind, indices) }),
  TEXTS.removed);
  renderFarms();
}

function removeOne(e) {
  state.ticked.clear();
  state.ticked.add(entryKey(e.kind, e.index));
  renderFarms();
  return removeTicked();
}

// Points entries that load their XML through a mod that is not installed at the map's own copy,
// and drops their modName: it names the mod the file no longer comes from, and the game skips an
// item whose modName is not loaded.
function useMapCopy(entries) {
  const id = state.id;
  const suggested = entries.filter((e) => e.suggest);
  const keys = suggested.map((e) => entryKey(e.kind, e.index));
  return changeEntries(keys, (kind, indices) => invoke('farm_edit', {
    id, kind, label: `Point ${indices.length} default ${kind} at the map's own files`, seen: seenOf(kind, indices),
    edits: indices.map((i) => [i, [['filename', entryByKey(entryKey(kind, i)).suggest], ['modName', null]]]),
  }), TEXTS.repointed);
}

async function showInListFile(e) {
  const editor = provided('xmlEditor');
  const view = await busy(TEXTS.readingEntry, () => invoke('farm_entry', { id: state.id, kind: e.kind, index: e.index }));
  if (view && editor) editor.open(view.file, view.line);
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

function iconBox(e, size = 40) {
  const box = el('span', { class: 'fm-icon', style: `width:${size}px;height:${size}px` });
  if (e.filename) {
    box.dataset.filename = e.filename;
    iconObserver.observe(box);
  }
  return box;
}

// ---- the map ----
// A canvas 1000 px wide (and 1000 × H / W high) shown with an offset and a scale: the overview
// picture, the farmland outline and a vector layer in world metres (fields, farmland numbers,
// markers). Markers and numbers keep their size on screen; they are re-scaled on every zoom.

const SVG = 'http://www.w3.org/2000/svg';
const CANVAS_W = 1000;
const MARKER_R = 6;
const FARM_COLOURS_BY_ID = ['#f1f5f7', '#a0c213', '#4fb3ff', '#ff9f43', '#e86bd0', '#ffd84d', '#36d6c3', '#b48cff', '#ff6b6b'];
const NO_FARM = { short: 'No farm id', title: 'No farm id', colour: '#7f909a',
  explain: 'Entries that name no farm. Preplaced objects usually have none; the game normally treats them like farm 0.' };

function svgEl(tag, attrs = {}, ...children) {
  const node = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) if (v !== null && v !== undefined) node.setAttribute(k, String(v));
  for (const c of children.flat()) if (c) node.append(c);
  return node;
}

// Short name, title and colour of a farm id (null: no farm id).
function farmInfo(id) {
  if (id === null || id === undefined) return NO_FARM;
  if (id === 0) {
    return { short: 'Farm 0', title: 'Farm 0 · Common ground', colour: FARM_COLOURS_BY_ID[0],
      explain: 'Owned by nobody and open to everyone: sell points, shops, production points and other public places.' };
  }
  if (id === 1) {
    return { short: 'Farm 1', title: 'Farm 1 · Player farm', colour: FARM_COLOURS_BY_ID[1],
      explain: 'The single-player farm, and the first farm of a multiplayer game. What is listed here is what a new player starts with.' };
  }
  if (id <= MAX_FARM) {
    return { short: `Farm ${id}`, title: `Farm ${id} · Multiplayer farm`, colour: FARM_COLOURS_BY_ID[id],
      explain: `Only used when a multiplayer game has a farm ${id}. In single player nobody owns these.` };
  }
  return { short: `Farm ${id}`, title: `Farm ${id} · Not a farm the game accepts`, colour: '#ff6b6b', invalid: true,
    explain: 'Farm ids run from 0 to 8. Move these to a valid farm.' };
}
const farmKey = (e) => (e.farm_id === null || e.farm_id === undefined ? 'none' : String(e.farm_id));

// "sellingStation" reads "selling station".
const inWords = (name) => String(name || '').replace(/([a-z])([A-Z0-9])/g, '$1 $2').replace(/[_-]+/g, ' ').toLowerCase();
const modOf = (ref) => { const m = /^\$moddir\$([^/\\]*)/i.exec(ref || ''); return m ? m[1] : ''; };
const grouped = (n) => fmtCount(Math.round(n));

function shapePath(kind, r) {
  if (kind === 'vehicles') return `M0 ${-(r + 1)}L${r + 1} 0L0 ${r + 1}L${-(r + 1)} 0Z`;
  if (kind === 'items') { const h = r - 1; return `M${-h} ${-h}H${h}V${h}H${-h}Z`; }
  if (kind === 'handTools') return `M0 ${-(r + 1)}L${r + 1} ${r}H${-(r + 1)}Z`;
  return `M${-r} 0A${r} ${r} 0 1 0 ${r} 0A${r} ${r} 0 1 0 ${-r} 0Z`;
}

function farmlandById(id) { return state.map.farmlands.find((l) => l.id === id) || null; }

function describeFarmland(land) {
  return `Farmland ${land.id} · ${fmtCount(land.area_ha, 2)} ha · price ${grouped(land.price)}` +
    (land.npc ? ` · ${land.npc}` : '') + (land.default_owned ? ' · owned at the start' : '');
}

// A game entry is looked for in the game folder: without one it is not missing, only unchecked.
const gameDirUnset = (e) => e.source === 'game' && !state.map.game_dir_set;
const GAME_DIR_UNSET_TIP = 'The game folder is not set, so the game\'s own files are not looked for. ' +
  'Set the Farming Simulator 25 install folder in Settings… (bottom left), then reload the map.';

// The tag of an entry whose file was not found: [text, tooltip].
function missingFileTag(e) {
  if (e.source.startsWith('mod ')) return ['mod not installed', `Needs the mod ${e.source.slice(4)}, which is not in your mods folders.`];
  if (gameDirUnset(e)) return ['game folder not set', GAME_DIR_UNSET_TIP];
  return ['file not found', 'Its file was not found. Check the game folder in Settings.'];
}

// The tags of an entry: [text, tooltip].
function entryTags(e) {
  const tags = [];
  if (e.type_name) tags.push([inWords(e.type_name), `Type: ${e.type_name}` + (e.category ? `\nShop category: ${e.category}` : '')]);
  if (e.preplaced) tags.push(['preplaced', 'Built into the map i3d. Removing this entry only drops its settings; the object itself stays in the i3d.']);
  if (e.starter) tags.push(['starter', 'Given to the starting farm in the "New farmer" mode (defaultFarmProperty).']);
  if (e.suggest) {
    tags.push(['wrong mod path', `Names the mod ${modOf(e.filename)}, which is not installed, but this map has the file (${e.map_file}).\nRight-click to point it at the map's own copy.`]);
  } else if (e.filename && !e.found) {
    tags.push(missingFileTag(e));
  }
  if (e.holder_name) tags.push([`on ${e.holder_name}`, `Hangs on a rack or toolbox of ${e.holder_name}, so the map shows it there.`]);
  else if (e.kind === 'handTools') {
    tags.push(e.holder
      ? ['holder not on the map', `Its holder (${e.holder}) is no rack or toolbox of the default placeables or vehicles. It may be a player's: the farm still owns the tool.`]
      : ['no holder', 'Hangs on nothing: the farm owns it, but it has no place on the map.']);
  }
  if (e.kind !== 'handTools' && !e.pos) tags.push(['no fixed place', 'Listed with position 0 0 0: it has no single place, like a train system.']);
  return tags;
}
const tagChips = (e) => entryTags(e).map(([text, tip]) => el('span', { class: 'fm-tag', title: tip }, text));

// Map geometry: world metres to canvas pixels and the screen.
function geometry() {
  const [W, H] = state.map.size;
  return { W, H, ch: (CANVAS_W * H) / W };
}
function toScreen(x, z) {
  const { W, H, ch } = geometry();
  const v = state.view;
  return [v.x + v.k * ((x + W / 2) / W) * CANVAS_W, v.y + v.k * ((z + H / 2) / H) * ch];
}
function toWorld(sx, sy) {
  const { W, H, ch } = geometry();
  const v = state.view;
  return [((sx - v.x) / v.k / CANVAS_W) * W - W / 2, ((sy - v.y) / v.k / ch) * H - H / 2];
}

function fittedK(box) {
  const { ch } = geometry();
  const k = Math.min(box.clientWidth / CANVAS_W, box.clientHeight / ch);
  return k > 0 ? k : 0.5;
}

function fitView(box) {
  const { ch } = geometry();
  const k = fittedK(box);
  state.view = { k, x: (box.clientWidth - CANVAS_W * k) / 2, y: (box.clientHeight - ch * k) / 2, fitted: true,
    w: box.clientWidth, h: box.clientHeight };
}

function zoomAt(box, factor, sx, sy) {
  const v = state.view;
  const k = Math.min(60, Math.max(0.6 * fittedK(box), v.k * factor));
  v.x = sx - ((sx - v.x) * k) / v.k;
  v.y = sy - ((sy - v.y) * k) / v.k;
  v.k = k;
  v.fitted = false;
  applyView();
}

// Brings the world rectangle into view with the scale at most `maxK`.
function showArea(x0, z0, x1, z1, maxK = 60) {
  const box = mapParts && mapParts.view;
  if (!box) return;
  const { W, H, ch } = geometry();
  const cw = (Math.max(1e-6, x1 - x0) / W) * CANVAS_W;
  const chh = (Math.max(1e-6, z1 - z0) / H) * ch;
  const k = Math.min(maxK, (box.clientWidth - 60) / cw, (box.clientHeight - 60) / chh);
  const cx = (((x0 + x1) / 2 + W / 2) / W) * CANVAS_W;
  const cy = (((z0 + z1) / 2 + H / 2) / H) * ch;
  state.view = { k: Math.max(k, 0.01), x: box.clientWidth / 2 - cx * Math.max(k, 0.01),
    y: box.clientHeight / 2 - cy * Math.max(k, 0.01), fitted: false, w: box.clientWidth, h: box.clientHeight };
  applyView();
}

function focusEntry(key, move) {
  state.focus = key;
  const e = entryByKey(key);
  if (move && e && e.pos && mapParts) {
    const d = Math.max(60, state.map.size[0] / 14);
    const limit = Math.max(6, state.view.k);
    showArea(e.pos[0] - d, e.pos[2] - d, e.pos[0] + d, e.pos[2] + d, limit);
  }
  drawMarkers();
  renderList();
}

function showFarmland(id) {
  const land = farmlandById(id);
  if (!land) return;
  state.switches.lands = true;
  const [x0, z0, x1, z1] = land.bounds;
  const m = Math.max(20, (x1 - x0) / 4);
  renderFarms();
  showArea(x0 - m, z0 - m, x1 + m, z1 + m);
}

function showField(field) {
  state.switches.fields = true;
  renderFarms();
  const xs = field.points.map((p) => p[0]);
  const zs = field.points.map((p) => p[1]);
  if (!xs.length) return;
  showArea(Math.min(...xs) - 30, Math.min(...zs) - 30, Math.max(...xs) + 30, Math.max(...zs) + 30);
}

const entryByKey = (key) => allEntries().find((e) => entryKey(e.kind, e.index) === key) || null;

// The farmland id under a world point from the grid, or null.
function farmlandAt(x, z) {
  const pics = state.pictures;
  if (!pics || !pics.grid) return null;
  const [W, H] = state.map.size;
  const u = (x + W / 2) / W;
  const v = (z + H / 2) / H;
  if (u < 0 || v < 0 || u >= 1 || v >= 1) return null;
  const [gw, gh] = pics.gridSize;
  const id = pics.grid[Math.floor(v * gh) * gw + Math.floor(u * gw)];
  return farmlandById(id) ? id : null;
}

let mapParts = null;  // the elements of the drawn map: view, canvas, svg groups, popup, read-out
let resizeWatch = null;

function markerShown(e) {
  return state.switches.objects && e.pos && matches(e) && !state.hiddenFarms.has(farmKey(e));
}

// Markers and numbers keep their size on screen: the scale of one marker unit in metres.
function markerScale() {
  const [W] = state.map.size;
  const px = W / (CANVAS_W * state.view.k);
  const fk = mapParts ? fittedK(mapParts.view) : state.view.k;
  return { px, marker: px * Math.min(1, 0.55 + 0.2 * Math.log2(Math.max(1, state.view.k / fk))) };
}

function drawMarkers() {
  if (!mapParts) return;
  const { marker } = markerScale();
  const group = mapParts.markers;
  group.replaceChildren();
  for (const e of allEntries()) {
    if (!markerShown(e)) continue;
    const key = entryKey(e.kind, e.index);
    const info = farmInfo(e.farm_id);
    let [x, , z] = e.pos;
    if (e.kind === 'handTools') { x += 9 * marker; z -= 9 * marker; }
    const land = e.farmland === null || e.farmland === undefined ? '' : ` · farmland ${e.farmland}`;
    const g = svgEl('g', {
      class: 'fm-marker' + (state.ticked.has(key) ? ' ticked' : '') + (state.focus === key ? ' focused' : ''),
      transform: `translate(${x} ${z}) scale(${marker})`, 'data-key': key,
    }, svgEl('title', {}, `${e.name} · ${info.short}${land}`),
    svgEl('path', { d: shapePath(e.kind, MARKER_R), fill: info.colour }));
    g.addEventListener('pointerdown', (ev) => ev.stopPropagation());
    g.addEventListener('click', (ev) => { ev.stopPropagation(); state.popup = key; focusEntry(key, false); scrollRowIntoView(key); drawPopup(); });
    g.addEventListener('contextmenu', (ev) => { ev.stopPropagation(); entryMenu(ev, e); });
    g.addEventListener('mouseenter', () => { if (group.lastChild !== g) group.append(g); g.classList.add('hover'); hoverRow(key, true); });
    g.addEventListener('mouseleave', () => { g.classList.remove('hover'); hoverRow(key, false); });
    group.append(g);
  }
  drawPopup();
}

function drawNumbers() {
  if (!mapParts) return;
  const { px } = markerScale();
  const fields = mapParts.fields;
  fields.replaceChildren();
  const list = state.pictures && state.pictures.fields ? state.pictures.fields.list : [];
  if (state.switches.fields) {
    for (const f of list) {
      const bad = f.problems.length > 0;
      const xs = f.points.map((p) => p[0]);
      const zs = f.points.map((p) => p[1]);
      const side = xs.length ? Math.min(Math.max(...xs) - Math.min(...xs), Math.max(...zs) - Math.min(...zs)) / px : 0;
      const tip = `Field ${f.number} ("${f.name}")\n` + (bad ? f.problems.join('\n') : 'The game ties it to its farmland without a complaint.');
      const poly = svgEl('polygon', { class: 'fm-field' + (bad ? ' problem' : ''), points: f.points.map((p) => p.join(',')).join(' ') },
        svgEl('title', {}, tip));
      poly.addEventListener('click', () => showField(f));
      fields.append(poly);
      if (bad || side > 18) {
        fields.append(svgEl('text', { class: 'fm-field-no' + (bad ? ' problem' : ''), transform: `translate(${f.centre[0]} ${f.centre[1]}) scale(${px})` },
          svgEl('title', {}, tip), bad ? `${f.number} !` : String(f.number)));
      }
    }
  }
  const numbers = mapParts.numbers;
  numbers.replaceChildren();
  if (!(state.switches.lands && state.switches.numbers && state.pictures && state.pictures.outline)) return;
  for (const land of state.map.farmlands) {
    const [x0, z0, x1, z1] = land.bounds;
    if (Math.min(x1 - x0, z1 - z0) / px <= 22) continue;
    numbers.append(svgEl('text', { class: 'fm-land-no' + (land.default_owned ? ' owned' : ''),
      transform: `translate(${land.label[0]} ${land.label[1]}) scale(${px})` }, svgEl('title', {}, describeFarmland(land)), String(land.id)));
  }
}

function applyView() {
  if (!mapParts) return;
  const v = state.view;
  mapParts.canvas.style.transform = `translate(${v.x}px, ${v.y}px) scale(${v.k})`;
  drawNumbers();
  drawMarkers();
}

function popupRows(e) {
  const info = farmInfo(e.farm_id);
  let land = '';
  if (e.farmland !== null && e.farmland !== undefined) {
    const found = farmlandById(e.farmland);
    land = found ? describeFarmland(found).replace(/^Farmland /, '') : String(e.farmland);
  } else if (e.pos) land = 'none (ground that cannot be bought)';
  const pos = e.pos ? `x ${fmtCount(e.pos[0], 1)} · z ${fmtCount(e.pos[2], 1)} · height ${fmtCount(e.pos[1], 1)}` +
    (e.rot_y !== null && e.rot_y !== undefined ? ` · heading ${Math.round(e.rot_y)}°` : '') : '';
  const rows = [
    ['Farm', el('span', {}, el('i', { class: 'fm-dot', style: `background:${info.colour}` }), info.title)],
    ['Hangs on', e.holder_name || ''],
    ['Farmland', land],
    ['Position', pos],
    ['Price', e.price === null || e.price === undefined ? '' : grouped(e.price)],
    ['Category', inWords(e.category)],
    ['From', e.source],
    ['File', (e.filename || e.unique_id).replace(/\\/g, '/')],
  ];
  return rows.filter(([, v]) => v !== '' && v !== null);
}

function drawPopup() {
  if (!mapParts) return;
  const box = mapParts.popup;
  const e = state.popup ? entryByKey(state.popup) : null;
  if (!e || !markerShown(e)) { box.hidden = true; box.replaceChildren(); return; }
  const key = entryKey(e.kind, e.index);
  if (box.dataset.key !== key || !box.childElementCount) {
    box.dataset.key = key;
    const ticked = state.ticked.has(key);
    box.replaceChildren(
      el('div', { class: 'fm-popup-head' }, iconBox(e, 64),
        el('div', {}, el('strong', {}, e.name || e.tag), el('div', { class: 'fm-tags' }, tagChips(e)))),
      el('table', { class: 'fm-popup-rows' }, popupRows(e).map(([k, v]) => el('tr', {}, el('th', {}, k), el('td', {}, v)))),
      el('div', { class: 'fm-popup-buttons' },
        el('button', { class: 'btn small', onclick: () => { toggle(key); box.dataset.key = ''; renderFarms(); } }, ticked ? 'Untick' : 'Tick to move or remove'),
        el('button', { class: 'btn small', onclick: () => focusEntry(key, true) }, 'Zoom to it'),
        el('button', { class: 'btn small', onclick: () => openEntryEditor(e) }, 'Edit…')));
  }
  const view = mapParts.view;
  let [x, , z] = e.pos;
  const { marker } = markerScale();
  if (e.kind === 'handTools') { x += 9 * marker; z -= 9 * marker; }
  const [sx, sy] = toScreen(x, z);
  if (sx < 0 || sy < 0 || sx > view.clientWidth || sy > view.clientHeight) { box.hidden = true; return; }
  box.hidden = false;
  const w = box.offsetWidth;
  const h = box.offsetHeight;
  let top = sy - 14 - h;
  if (top < 6) top = sy + 14;
  top = Math.max(6, Math.min(view.clientHeight - h - 6, top));
  const left = Math.max(6, Math.min(view.clientWidth - w - 6, sx - w / 2));
  box.style.left = `${left}px`;
  box.style.top = `${top}px`;
}

function closePopup() {
  state.popup = null;
  drawPopup();
}

function readout(sx, sy) {
  const [W, H] = state.map.size;
  const [x, z] = toWorld(sx, sy);
  if (Math.abs(x) > W / 2 || Math.abs(z) > H / 2) return '';
  const id = farmlandAt(x, z);
  let where = '';
  if (id !== null) where = describeFarmland(farmlandById(id));
  else if (state.pictures && state.pictures.grid) where = 'no farmland (cannot be bought)';
  return `x ${grouped(x)} · z ${grouped(z)} · ${where}`;
}

// Pan by dragging; a press that moves less than 4 px is a click.
function wirePointer(view) {
  let press = null;
  view.addEventListener('pointerdown', (ev) => {
    if (ev.button !== 0 || mapParts.popup.contains(ev.target)) return;
    press = { sx: ev.clientX, sy: ev.clientY, x: state.view.x, y: state.view.y, moved: false };
    view.setPointerCapture(ev.pointerId);
  });
  view.addEventListener('pointermove', (ev) => {
    const r = view.getBoundingClientRect();
    mapParts.readout.textContent = readout(ev.clientX - r.left, ev.clientY - r.top);
    if (!press) return;
    const dx = ev.clientX - press.sx;
    const dy = ev.clientY - press.sy;
    if (!press.moved && Math.hypot(dx, dy) < 4) return;
    press.moved = true;
    state.view.x = press.x + dx;
    state.view.y = press.y + dy;
    state.view.fitted = false;
    mapParts.canvas.style.transform = `translate(${state.view.x}px, ${state.view.y}px) scale(${state.view.k})`;
    drawPopup();
  });
  view.addEventListener('pointerup', (ev) => {
    if (!press) return;
    const moved = press.moved;
    press = null;
    if (moved) return;
    const r = view.getBoundingClientRect();
    mapClick(ev.clientX - r.left, ev.clientY - r.top);
  });
  view.addEventListener('pointerleave', () => { mapParts.readout.textContent = ''; });
  view.addEventListener('wheel', (ev) => {
    ev.preventDefault();
    const r = view.getBoundingClientRect();
    zoomAt(view, ev.deltaY < 0 ? 1.25 : 0.8, ev.clientX - r.left, ev.clientY - r.top);
  }, { passive: false });
  view.addEventListener('contextmenu', (ev) => {
    const r = view.getBoundingClientRect();
    const [x, z] = toWorld(ev.clientX - r.left, ev.clientY - r.top);
    const [W, H] = state.map.size;
    if (Math.abs(x) > W / 2 || Math.abs(z) > H / 2) return;
    menu(ev, [
      ['Add a placeable here…', () => openAddDialog('placeables', [x, z])],
      ['Add a vehicle here…', () => openAddDialog('vehicles', [x, z])],
    ]);
  });
  view.addEventListener('keydown', (ev) => {
    if (ev.target.closest('input, select, textarea')) return;
    const c = [view.clientWidth / 2, view.clientHeight / 2];
    const moves = { ArrowLeft: [60, 0], ArrowRight: [-60, 0], ArrowUp: [0, 60], ArrowDown: [0, -60] };
    if (ev.key === 'Escape') { if (state.pick) endPick(null); else closePopup(); }
    else if (ev.key === '0') { fitView(view); applyView(); }
    else if (ev.key === '+' || ev.key === '=') zoomAt(view, 1.25, ...c);
    else if (ev.key === '-') zoomAt(view, 0.8, ...c);
    else if (moves[ev.key]) { state.view.x += moves[ev.key][0]; state.view.y += moves[ev.key][1]; state.view.fitted = false; applyView(); }
    else return;
    ev.preventDefault();
  });
  if (resizeWatch) resizeWatch.disconnect();
  resizeWatch = new ResizeObserver(() => {
    const v = state.view;
    // The map may have been dropped (another map opening) while the old view still sits in the page.
    if (!v || !state.map || !view.isConnected || !view.clientWidth) return;
    if (v.fitted || !v.w) fitView(view);
    else { v.x += (view.clientWidth - v.w) / 2; v.y += (view.clientHeight - v.h) / 2; v.w = view.clientWidth; v.h = view.clientHeight; }
    applyView();
  });
  resizeWatch.observe(view);
}

function mapClick(sx, sy) {
  const [W, H] = state.map.size;
  const [x, z] = toWorld(sx, sy);
  if (state.pick) {
    if (Math.abs(x) <= W / 2 && Math.abs(z) <= H / 2) endPick([x, z]);
    return;
  }
  closePopup();
}

// Picking a spot: the callback gets [x, z], or nothing when cancelled.
function startPick(callback) {
  closePopup();
  state.pick = callback;
  if (mapParts) mapParts.pickNote.hidden = false;
}
function endPick(spot) {
  const callback = state.pick;
  state.pick = null;
  if (mapParts) mapParts.pickNote.hidden = true;
  if (callback) callback(spot);
}

function switchBox(key, label, tip) {
  const box = el('input', { type: 'checkbox', checked: state.switches[key] });
  box.addEventListener('change', () => { state.switches[key] = box.checked; renderFarms(); });
  return el('label', { class: 'fm-switch', title: tip || null }, box, ' ', label);
}

function mapBar() {
  const pics = state.pictures;
  const hasFields = pics && pics.fields && (pics.fields.list.length > 0);
  const key = ['placeables', 'vehicles', 'items', 'handTools'].map((kind) => el('span', { class: 'fm-key' },
    svgEl('svg', { width: 16, height: 16, viewBox: '-8 -8 16 16' }, svgEl('path', { d: shapePath(kind, MARKER_R), class: 'fm-key-shape' })),
    ' ', KIND_WORDS[kind]));
  const view = () => mapParts && mapParts.view;
  return el('div', { class: 'fm-mapbar' },
    el('button', { class: 'btn small', onclick: () => { fitView(view()); applyView(); } }, 'Fit'),
    el('button', { class: 'btn small', onclick: () => zoomAt(view(), 0.8, view().clientWidth / 2, view().clientHeight / 2) }, '−'),
    el('button', { class: 'btn small', onclick: () => zoomAt(view(), 1.25, view().clientWidth / 2, view().clientHeight / 2) }, '+'),
    pics && pics.outline ? switchBox('lands', 'Farmlands') : null,
    pics && pics.outline ? switchBox('numbers', 'Numbers', 'Write each farmland\'s number on it. Lime numbers are farmlands a new farm owns from the start.') : null,
    switchBox('objects', 'Objects'),
    hasFields ? switchBox('fields', 'Fields') : null,
    el('span', { class: 'fm-keys' }, key));
}

// Each farm's entries, as many as its lists hold, and how many of them have a place on the map.
function legend() {
  const counts = new Map();
  const placed = new Map();
  for (const e of allEntries()) {
    const k = farmKey(e);
    counts.set(k, (counts.get(k) || 0) + 1);
    placed.set(k, (placed.get(k) || 0) + (e.pos ? 1 : 0));
  }
  const keys = [...counts.keys()].sort((a, b) => (a === 'none') - (b === 'none') || Number(a) - Number(b));
  return el('div', { class: 'fm-legend' }, keys.map((k) => {
    const info = farmInfo(k === 'none' ? null : Number(k));
    const hidden = state.hiddenFarms.has(k);
    return el('button', { class: 'fm-legend-item' + (hidden ? ' off' : ''), 'aria-pressed': String(!hidden),
      title: hidden ? 'Show on map' : 'Hide on map',
      onclick: () => { if (hidden) state.hiddenFarms.delete(k); else state.hiddenFarms.add(k); renderFarms(); } },
    el('i', { style: `background:${info.colour}` }), `${info.short}: ${grouped(counts.get(k))}` +
      (placed.get(k) !== counts.get(k) ? ` (${grouped(placed.get(k))} on the map)` : ''));
  }));
}

function mapBox() {
  const { W, H, ch } = geometry();
  const pics = state.pictures;
  const markers = svgEl('g', { class: 'fm-markers' });
  const numbers = svgEl('g', { class: 'fm-numbers' });
  const fields = svgEl('g', { class: 'fm-fields' });
  const svg = svgEl('svg', { class: 'fm-vector', viewBox: `${-W / 2} ${-H / 2} ${W} ${H}`, preserveAspectRatio: 'none' },
    fields, numbers, markers);
  const canvas = el('div', { class: 'fm-canvas', style: `width:${CANVAS_W}px;height:${ch}px` },
    state.overview && state.overview.url ? el('img', { class: 'fm-map-pic', src: state.overview.url, alt: '' }) : null,
    pics && pics.outline && state.switches.lands ? el('img', { class: 'fm-map-pic fm-outline', src: pics.outline, alt: '' }) : null,
    svg);
  const popup = el('div', { class: 'fm-popup', hidden: true });
  const read = el('div', { class: 'fm-readout' });
  const pickNote = el('div', { class: 'fm-picknote', hidden: !state.pick }, 'Click the map where it should stand · Esc cancels');
  const view = el('div', { class: 'fm-view', tabindex: '0' }, canvas, popup, read, pickNote);
  mapParts = { view, canvas, markers, numbers, fields, popup, readout: read, pickNote };
  wirePointer(view);
  return el('div', { class: 'fm-map-wrap' }, mapBar(), view, legend());
}

function hoverRow(key, on) {
  const row = document.querySelector(`#fm-list .fm-row[data-key="${CSS.escape(key)}"]`);
  if (row) row.classList.toggle('hover', on);
}

function scrollRowIntoView(key) {
  const row = document.querySelector(`#fm-list .fm-row[data-key="${CSS.escape(key)}"]`);
  if (row) row.scrollIntoView({ block: 'nearest' });
}

function entryMenu(ev, e) {
  const key = entryKey(e.kind, e.index);
  const editor = provided('xmlEditor');
  menu(ev, [
    ['Edit details…', () => openEntryEditor(e)],
    e.suggest ? ["Point it at this map's own copy", () => useMapCopy([e]), { title: e.suggest }] : null,
    ['Edit its XML file', () => editor.open(e.map_file), e.map_file && editor ? {} :
      { disabled: true, title: 'Its XML is not a file of this map (it comes from the game or another mod).' }],
    ['Show the entry in the default file', () => showInListFile(e), editor ? {} : { disabled: true }],
    '-',
    [state.ticked.has(key) ? 'Untick' : 'Tick', () => { toggle(key); renderFarms(); }],
    ['Copy file name', () => { navigator.clipboard.writeText(e.filename); toast('File name copied.'); }, e.filename ? {} : { disabled: true }],
    '-',
    ['Remove…', () => removeOne(e), { danger: true }],
  ]);
}

// ---- the list ----

function toggle(key) {
  if (state.ticked.has(key)) state.ticked.delete(key);
  else state.ticked.add(key);
}

// Farm keys present among the entries: numeric order, "No farm id" last.
function farmKeys() {
  const keys = [...new Set(allEntries().map(farmKey))];
  return keys.sort((a, b) => (a === 'none') - (b === 'none') || Number(a) - Number(b));
}
const farmIdOf = (key) => (key === 'none' ? null : Number(key));

function refilter() {
  renderFarms();
}

function kindButton(label, on, onclick, title = null) {
  return el('button', { class: 'btn small fm-kind' + (on ? ' on' : ''), 'aria-pressed': String(on), title, onclick }, label);
}

function filterBar() {
  const f = state.filter;
  const all = allEntries();
  const missing = all.filter(needsMod);
  if (!missing.length) f.missing = false;
  const text = el('input', { type: 'search', placeholder: 'Search by name, type, file or "farmland 12"…', value: f.text, 'aria-label': 'Search' });
  text.addEventListener('input', () => { f.text = text.value; renderList(); drawMarkers(); });
  const kinds = state.map.files.filter((l) => all.some((e) => e.kind === l.kind)).map((l) => {
    const n = all.filter((e) => e.kind === l.kind).length;
    return kindButton(`${capital(kindMany(l.kind))} ${grouped(n)}`, f.kinds.has(l.kind), () => {
      if (f.kinds.has(l.kind)) f.kinds.delete(l.kind); else f.kinds.add(l.kind);
      refilter();
    }, l.path);
  });
  const shownMissing = f.missing ? all.filter(matches) : [];
  return el('div', { class: 'fm-filters' }, text,
    kindButton(`All ${grouped(all.length)}`, !f.kinds.size && !f.missing, () => { f.kinds.clear(); f.missing = false; refilter(); }),
    kinds,
    missing.length ? kindButton(`Mod not installed ${grouped(missing.length)}`, f.missing, () => { f.missing = !f.missing; refilter(); }) : null,
    f.missing ? el('button', { class: 'btn small', onclick: () => { for (const e of shownMissing) state.ticked.add(entryKey(e.kind, e.index)); renderFarms(); } },
      `Tick all ${grouped(shownMissing.length)}`) : null);
}

const farmChoices = (except = null, selected = null, name = 'title') =>
  Array.from({ length: MAX_FARM + 1 }, (_, i) => i).filter((i) => i !== except)
    .map((i) => el('option', { value: String(i), selected: i === selected }, farmInfo(i)[name]));

function tickBar() {
  const n = state.ticked.size;
  if (!n) return null;
  const target = el('select', { 'aria-label': 'Farm' }, farmChoices(null, 0));
  return el('div', { class: 'fm-tickbar' },
    el('span', {}, `${grouped(n)} selected`),
    el('button', { class: 'btn small ghost', onclick: () => { state.ticked.clear(); renderFarms(); } }, 'Clear'),
    target,
    el('button', { class: 'btn small', onclick: () => moveEntries([...state.ticked], Number(target.value)) }, 'Move to farm'),
    el('button', { class: 'btn small danger', onclick: () => removeTicked() }, n === 1 ? 'Remove…' : `Remove ${grouped(n)}…`));
}

function farmlandChip(e) {
  if (e.farmland === null || e.farmland === undefined) {
    return e.pos ? el('span', { class: 'fm-chip', title: 'Stands on ground that is no farmland: nobody can buy it.' }, 'no farmland') : null;
  }
  const land = farmlandById(e.farmland);
  const notOwned = e.farm_id > 0 && !(land && land.default_owned);
  return el('button', { class: 'fm-chip', title: notOwned ? 'This farm does not own the farmland at the start of a new game.' : null,
    onclick: () => showFarmland(e.farmland) }, `Farmland ${e.farmland}` + (notOwned ? ' · not owned' : ''));
}

function positionText(e) {
  if (!e.pos) return null;
  const [x, y, z] = e.pos;
  const tip = `x ${fmtCount(x, 2)} · height ${fmtCount(y, 2)} · z ${fmtCount(z, 2)}` +
    (e.rot_y !== null && e.rot_y !== undefined ? ` · heading ${Math.round(e.rot_y)}°` : '');
  return el('span', { class: 'fm-pos', title: tip }, `${grouped(x)}, ${grouped(z)}`);
}

const lastParts = (file) => String(file || '').replace(/\\/g, '/').split('/').slice(-2).join('/');

function markerIcon(e) {
  return svgEl('svg', { class: 'fm-row-shape', width: 16, height: 16, viewBox: '-8 -8 16 16' },
    svgEl('path', { d: shapePath(e.kind, MARKER_R), fill: farmInfo(e.farm_id).colour }));
}

// The map marker of an entry, highlighted together with its row.
function hoverMarker(key, on) {
  if (!mapParts) return;
  const g = mapParts.markers.querySelector(`[data-key="${CSS.escape(key)}"]`);
  if (!g) return;
  if (on && mapParts.markers.lastChild !== g) mapParts.markers.append(g);
  g.classList.toggle('hover', on);
}

function entryRow(e) {
  const key = entryKey(e.kind, e.index);
  const tick = el('input', { type: 'checkbox', checked: state.ticked.has(key), 'aria-label': `Tick ${e.name || e.tag}` });
  tick.addEventListener('change', () => { toggle(key); renderFarms(); });
  const cls = ['fm-row', state.ticked.has(key) ? 'ticked' : '', state.focus === key ? 'focused' : '', e.pos ? '' : 'placeless'].join(' ').trim();
  const where = [e.source, lastParts(e.filename || e.unique_id)].filter(Boolean).join(' · ');
  const row = el('div', { class: cls, 'data-key': key, title: e.pos ? null : 'This entry has no place of its own on the map',
    onclick: (ev) => { if (!ev.target.closest('input, button')) focusEntry(key, true); },
    ondblclick: (ev) => { if (!ev.target.closest('input, button')) openEntryEditor(e); } },
  tick, markerIcon(e), iconBox(e, 36),
  el('div', { class: 'fm-row-main' },
    el('div', {}, el('span', { class: 'fm-row-name' }, e.name || e.tag), ' ', tagChips(e)),
    el('div', { class: 'muted small' }, where)),
  el('div', { class: 'fm-row-where' }, farmlandChip(e), positionText(e)));
  row.addEventListener('contextmenu', (ev) => entryMenu(ev, e));
  row.addEventListener('mouseenter', () => hoverMarker(key, true));
  row.addEventListener('mouseleave', () => hoverMarker(key, false));
  return row;
}

function sectionHead(fk, all) {
  const info = farmInfo(farmIdOf(fk));
  const counts = KIND_ORDER.map((kind) => [kind, all.filter((e) => e.kind === kind).length]).filter(([, n]) => n);
  const preplaced = all.filter((e) => e.preplaced).length;
  let start = null;
  if (fk === '1') {
    const owned = state.map.farmlands.filter((l) => l.default_owned);
    const area = owned.reduce((sum, l) => sum + l.area_ha, 0);
    start = el('div', { class: 'small' }, `Starts with ${plural(owned.length, 'farmland')} (${fmtCount(area, 2)} ha): `,
      owned.map((l) => el('button', { class: 'fm-chip', onclick: () => showFarmland(l.id) }, String(l.id))));
  }
  return el('div', { class: 'fm-section-head' },
    el('div', {}, el('i', { class: 'fm-dot', style: `background:${info.colour}` }), el('strong', {}, info.title),
      info.invalid ? el('span', { class: 'fm-tag invalid' }, 'invalid') : null),
    el('div', { class: 'muted small' }, info.explain),
    el('div', { class: 'fm-counts' }, counts.map(([kind, n]) => el('span', { class: 'fm-tag' }, plural(n, kindOne(kind), kindMany(kind)))),
      preplaced ? el('span', { class: 'fm-tag', title: 'Built into the map itself' }, `${grouped(preplaced)} preplaced`) : null),
    start);
}

function sectionTools(fk, shown) {
  const keys = shown.map((e) => entryKey(e.kind, e.index));
  const own = farmIdOf(fk);
  const allTicked = keys.length > 0 && keys.every((k) => state.ticked.has(k));
  const hidden = state.hiddenFarms.has(fk);
  let move = null;
  if (keys.length) {
    const target = el('select', { 'aria-label': 'Move to' }, farmChoices(own, fk === '1' ? 0 : 1, 'short'));
    move = el('span', { class: 'fm-move' },
      el('button', { class: 'btn small' + (farmInfo(own).invalid ? ' primary' : ''), onclick: () => moveEntries(keys, Number(target.value)) },
        `Move ${grouped(keys.length)} to`), target);
  }
  return el('div', { class: 'fm-section-tools' }, move,
    keys.length ? el('button', { class: 'btn small ghost', onclick: () => {
      for (const k of keys) { if (allTicked) state.ticked.delete(k); else state.ticked.add(k); }
      renderFarms();
    } }, allTicked ? 'Untick all' : 'Tick all') : null,
    el('button', { class: 'btn small ghost', onclick: () => {
      if (hidden) state.hiddenFarms.delete(fk); else state.hiddenFarms.add(fk);
      renderFarms();
    } }, hidden ? 'Show on map' : 'Hide on map'));
}

function farmSection(fk) {
  const all = allEntries().filter((e) => farmKey(e) === fk);
  const shown = all.filter(matches);
  const kinds = KIND_ORDER.filter((kind) => all.some((e) => e.kind === kind));
  const rows = kinds.flatMap((kind) => {
    const of = shown.filter((e) => e.kind === kind);
    if (!of.length) return [];
    return [kinds.length > 1 ? el('div', { class: 'fm-kind-head' }, capital(kindMany(kind))) : null, ...of.map(entryRow)];
  });
  return el('section', { class: 'fm-section', 'data-farm': fk, style: `--farm:${farmInfo(farmIdOf(fk)).colour}` },
    sectionHead(fk, all), sectionTools(fk, shown),
    rows.length ? rows : el('p', { class: 'muted small' }, all.length ? 'Nothing here matches the filter.' : 'No entries.'));
}

function renderList() {
  const holder = $('fm-list');
  if (!holder) return;
  const keys = farmKeys();
  holder.replaceChildren(...(keys.length ? keys.map(farmSection) : [el('p', { class: 'muted' }, TEXTS.noEntries)]));
}

function fileNotes() {
  return state.map.files.map((l) => {
    const word = kindMany(l.kind);
    if (l.error) return el('p', { class: 'error small' }, `${l.path}: ${l.error}`);
    if (!l.exists && l.path.startsWith('$')) {
      return el('p', { class: 'muted small' }, `Default ${word}: the map uses the game's own list (${l.path}), so there is nothing of the map's own to show here. To change it, copy that list into the map and point modDesc.xml at the copy.`);
    }
    if (!l.exists) return el('p', { class: 'muted small' }, `Default ${word}: ${l.path} does not exist in the map.`);
    return null;
  });
}

// Entries that name a mod that is not installed although the map holds the file: one fix for all.
function wrongModWarning() {
  const wrong = allEntries().filter((e) => e.suggest);
  if (!wrong.length) return null;
  const mods = [...new Set(wrong.map((e) => modOf(e.filename)))];
  const through = mods.length === 1 ? `the mod ${mods[0]}` : `the mods ${mods.join(', ')}`;
  return el('div', { class: 'warn small fm-wrongmod' },
    `${entries(wrong.length)} load their XML through ${through}, which is not installed, so the game cannot find them. The files are in this map: pointing them at $mapdir$/… makes them load whatever the map's folder is called.`,
    ' ', el('button', { class: 'btn small', onclick: () => useMapCopy(wrong) }, wrong.length === 1 ? 'Fix it' : `Fix all ${grouped(wrong.length)}`));
}

function listNotes() {
  const notes = [...state.map.notes];
  if (state.overview && state.overview.note) notes.push(state.overview.note);
  return [fileNotes(), wrongModWarning(), notes.map((n) => el('p', { class: 'muted small' }, n))];
}

function sideTop() {
  return el('div', { class: 'fm-side-top' },
    el('p', { class: 'muted small' }, TEXTS.toolbar),
    el('div', { class: 'fm-add' },
      el('button', { class: 'btn small primary', title: 'Give a farm a placeable, vehicle or hand tool from the shop', onclick: () => openAddDialog() }, '+ Add…'),
      el('span', { class: 'muted small' }, TEXTS.addHint)),
    filterBar());
}

function renderFarms() {
  const view = $('tab-farms');
  if (!view) return;
  if (!state.map) { view.replaceChildren(); return; }
  const scroll = $('fm-list') ? $('fm-list').scrollTop : 0;
  view.replaceChildren(
    el('div', { class: 'fm-body' }, mapBox(),
      el('div', { id: 'fm-side', class: 'fm-side' }, sideTop(),
        el('div', { class: 'fm-notes' }, listNotes()),
        el('div', { id: 'fm-list', class: 'fm-list' }), tickBar(), farmlandsCard(), fieldsCard())));
  renderList();
  $('fm-list').scrollTop = scroll;
  const box = mapParts.view;
  if (!state.view || (state.view.fitted && box.clientWidth)) fitView(box);
  applyView();
}

// A card that remembers being opened or closed by the user.
function card(key, openByDefault, summary, body) {
  const remembered = state.cards[key];
  const box = el('details', { class: 'fm-card', open: remembered === undefined ? openByDefault : remembered }, el('summary', {}, summary), body);
  box.addEventListener('toggle', () => { state.cards[key] = box.open; });
  return box;
}

function farmlandsCard() {
  const lands = state.map.farmlands;
  if (!lands.length) return null;
  const total = lands.reduce((sum, l) => sum + l.area_ha, 0);
  const on = (id) => allEntries().filter((e) => e.farmland === id).length;
  const rows = lands.map((l) => el('tr', { onclick: () => showFarmland(l.id) },
    el('td', {}, String(l.id), l.default_owned ? el('span', { class: 'fm-tag' }, 'owned at start') : null),
    el('td', {}, `${fmtCount(l.area_ha, 2)} ha`),
    el('td', {}, grouped(l.price), l.price_scale !== 1 ? el('span', { class: 'muted small' }, ` ×${l.price_scale}`) : null),
    el('td', {}, l.npc), el('td', {}, grouped(on(l.id)))));
  return card('lands', false,
    `Farmlands (${grouped(lands.length)}) · ${fmtCount(total, 1)} ha in total · ${grouped(state.map.price_per_ha)} per ha`,
    el('table', { class: 'fm-cardtable' }, el('thead', {}, el('tr', {}, ['Farmland', 'Area', 'Price', 'Seller', 'Objects'].map((h) => el('th', {}, h)))),
      el('tbody', {}, rows)));
}

function fieldsCard() {
  const fields = state.pictures && state.pictures.fields;
  if (!fields || (!fields.list.length && !fields.notes.length)) return null;
  const bad = fields.list.filter((f) => f.problems.length);
  const sorted = [...bad, ...fields.list.filter((f) => !f.problems.length)];
  const summary = `Fields (${grouped(fields.list.length)})` +
    (bad.length ? ` · ${plural(bad.length, 'field')} with a problem` : ' · each tied to its own farmland');
  return card('fields', bad.length > 0, summary, el('div', {},
    el('p', { class: 'muted small' }, 'Numbered the way the game numbers them. A field with a problem is not tied to a farmland: the game logs an error and the field cannot be bought with its land. Click a field to see it on the map.'),
    fields.notes.map((n) => el('p', { class: 'warn small' }, n)),
    el('table', { class: 'fm-cardtable' }, el('thead', {}, el('tr', {}, ['Field', 'Name in the i3d', 'What the game says'].map((h) => el('th', {}, h)))),
      el('tbody', {}, sorted.map((f) => el('tr', { class: f.problems.length ? 'problem' : null, onclick: () => showField(f) },
        el('td', {}, String(f.number)), el('td', {}, f.name), el('td', {}, f.problems.length ? f.problems.join(' ') : 'Fine')))))));
}

// ---- dialogs ----

// A dialog of this tab on the dialog layer. Escape (while it is topmost and no question is open)
// and a press on the backdrop call `leave`; Ctrl+Enter (Cmd+Enter) calls `submit`.
function dialogLayer(box, { leave, submit }) {
  const overlay = el('div', { class: 'overlay md-overlay' }, box);
  const topmost = () => {
    const open = [...document.querySelectorAll('.overlay')].filter((o) => !o.hidden);
    return open[open.length - 1] === overlay && $('busy').hidden;
  };
  const key = (ev) => {
    if (overlay.hidden || !topmost()) return;
    if (ev.key === 'Escape') { ev.preventDefault(); ev.stopImmediatePropagation(); leave(); }
    else if (ev.key === 'Enter' && (ev.ctrlKey || ev.metaKey)) { ev.preventDefault(); submit(); }
  };
  window.addEventListener('keydown', key, true);
  overlay.addEventListener('mousedown', (ev) => { if (ev.target === overlay) leave(); });
  document.body.append(overlay);
  return {
    overlay,
    close: () => { window.removeEventListener('keydown', key, true); overlay.remove(); },
  };
}

const section = (title, ...body) => el('div', { class: 'fm-dsection' }, el('h4', {}, title), ...body);
const note = (text) => el('p', { class: 'muted small' }, text);
const VALID_NAME = /^[A-Za-z_][\w.\-:]*$/;

// A file the user picked, as a reference the game resolves: inside the map folder "$mapdir$/…",
// inside the game's data folder "$data/…", else null.
function referenceOf(picked) {
  const path = String(picked).replace(/\\/g, '/');
  const inside = (folder) => {
    const base = folder.replace(/\\/g, '/').replace(/\/+$/, '');
    return base && path.toLowerCase().startsWith(base.toLowerCase() + '/') ? path.slice(base.length + 1) : null;
  };
  const detail = mapDetail() || {};
  const inMap = inside((detail.entry && detail.entry.path) || '');
  if (inMap !== null) return `$mapdir$/${inMap}`;
  const game = gameDir();
  const inData = game ? inside(`${game}/data`) : null;
  return inData !== null ? `$data/${inData}` : null;
}

const mapIsZip = () => { const d = mapDetail() || {}; return !!(d.entry && d.entry.kind === 'zip'); };

// ---- entry editor ----

let editorOpen = false;

async function openEntryEditor(e) {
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
    await loadFarms(true);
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

// ---- add dialog ----

const ADD_KINDS = [
  ['placeables', 'Placeable', 'A building, silo, sell point and the like. It stands where you put it.'],
  ['vehicles', 'Vehicle', 'A tractor, trailer, tool or pallet. It is parked where you put it.'],
  ['handTools', 'Hand tool', 'A chainsaw, brush or the like. It hangs on a rack or toolbox of a placeable, or the farm just owns it.'],
];
const SHOP_SHOWN = 150;
let shop = { id: '', items: null };
let addOpen = false;

async function shopItems(id) {
  if (shop.id !== id || !shop.items) {
    const items = await busy(TEXTS.readingShop, () => invoke('farm_store', { id }));
    if (!items) return null;
    shop = { id, items };
  }
  return shop.items;
}

// The first thing that keeps the entry from being added, or null.
function addProblem(f, size) {
  if (!f.item) return 'Pick something from the list.';
  if (f.kind === 'handTools') return null;
  const blank = (v) => v.trim() === '';
  const num = (v) => Number.isFinite(Number(v.trim()));
  if (blank(f.x) || blank(f.z) || !num(f.x) || !num(f.z)) return 'Pick where it should stand.';
  const [W, H] = size;
  if (Math.abs(Number(f.x)) > W / 2 || Math.abs(Number(f.z)) > H / 2) return `That is off the map (it runs from ${fmtCount(-W / 2)} to ${fmtCount(W / 2)}).`;
  if (!num(f.rot || '0') || (!blank(f.y) && !num(f.y))) return 'Heading and height must be numbers.';
  return null;
}

function newEntry(f) {
  const n = (v) => (v.trim() === '' ? 0 : Number(v));
  const placed = f.kind !== 'handTools';
  return {
    kind: f.kind, filename: f.item.filename, farm_id: f.farm, price: f.item.price ?? null,
    x: n(f.x), z: n(f.z), rot_y: n(f.rot), y: f.y.trim() === '' ? null : Number(f.y),
    starter: placed && f.starter, with_farmland: f.kind === 'placeables' && f.withLand,
    holder: f.kind === 'handTools' && f.holder ? f.holder : null,
  };
}

function holderLabel(h) {
  const tool = allEntries().find((e) => e.kind === 'handTools' && e.holder === h.unique_id);
  return [h.name || h.unique_id, h.slot !== null && h.slot !== undefined ? `holder ${h.slot}` : '',
    h.farm_id !== null && h.farm_id !== undefined ? farmInfo(h.farm_id).short : '', tool ? `has ${tool.name || tool.tag}` : '']
    .filter(Boolean).join(' · ');
}

function shopRow(it, chosen, choose) {
  const tags = [it.source === 'map' ? el('span', { class: 'fm-tag', title: 'A store item of this map' }, 'map') : null,
    it.in_shop ? null : el('span', { class: 'fm-tag', title: 'The shop does not show it (showInStore is false), like selling stations and other map objects.' }, 'not in the shop')];
  const line = [inWords(it.category), it.price === null || it.price === undefined ? '' : grouped(it.price), lastParts(it.filename)].filter(Boolean).join(' · ');
  return el('button', { class: 'fm-shop-item' + (chosen ? ' chosen' : ''), title: it.filename, onclick: choose },
    el('span', {}, it.name, ' ', tags), el('span', { class: 'muted small' }, line));
}

function shopMatches(items, kind, text) {
  const t = text.trim().toLowerCase();
  return items.filter((it) => it.kind === kind && (!t ||
    [it.name, it.category, inWords(it.category), it.type_name, it.filename].join(' ').toLowerCase().includes(t)));
}

async function openAddDialog(kind = null, spot = null, farmId = 1) {
  if (addOpen || !state.map) return;
  const id = state.id;
  addOpen = true;
  const items = await shopItems(id);
  if (!items || state.id !== id) { addOpen = false; return; }
  const f = { kind: ADD_KINDS.some(([k]) => k === kind) ? kind : 'placeables', item: null, farm: farmId, holder: '',
    x: spot ? spot[0].toFixed(1) : '', z: spot ? spot[1].toFixed(1) : '', rot: '0', y: '', starter: kind === 'vehicles', withLand: false };
  const ui = addFields(f, items);
  let layer = null;
  const close = () => { if (state.pick) endPick(null); layer.close(); addOpen = false; };
  const add = async () => {
    if (ui.check()) return;
    const entry = newEntry(f);
    const answer = await busy(TEXTS.adding, () => invoke('farm_add', { id, entry, label: `Add default ${kindOne(f.kind)} ${f.item.name}` }));
    if (!answer) return;
    close();
    state.focus = entryKey(answer.kind, answer.index);
    state.hiddenFarms.delete(String(entry.farm_id));
    await reloadAfterChange();
    toast(`${f.item.name} added to ${farmInfo(entry.farm_id).short} in ${answer.file}` + (answer.created ? ' (the file was made for it)' : '') +
      (answer.y !== null && answer.y !== undefined ? `, at height ${fmtCount(answer.y, 2)}` : '') + '.');
    await loadFarms(true);
  };
  const pickSpot = () => {
    layer.overlay.hidden = true;
    if (mapParts) mapParts.view.focus();
    startPick((where) => {
      layer.overlay.hidden = false;
      if (where) { ui.setSpot(where); ui.rot.focus(); } else ui.pickButton.focus();
    });
  };
  const addButton = el('button', { class: 'btn primary', title: 'Add it (Ctrl+Enter). The file is backed up first.', onclick: add }, 'Add');
  const box = el('div', { class: 'dialog fm-dialog', role: 'dialog', 'aria-modal': 'true' },
    el('h3', {}, 'Add to a farm'),
    note("A new savegame starts with it. It goes at the end of the map's default list, written the way the game's own maps write it."),
    ui.body(pickSpot),
    el('div', { class: 'dialog-buttons' }, ui.problem,
      el('button', { class: 'btn', onclick: close }, 'Cancel'), addButton));
  ui.bindAdd(addButton);
  layer = dialogLayer(box, { leave: close, submit: add });
  ui.find.focus();
}

// The add dialog's fields, bound to the record `f`; every change checks the dialog again.
function addFields(f, items) {
  const problem = el('span', { class: 'fm-problem small' });
  let addButton = null;
  const check = () => {
    const text = addProblem(f, state.map.size);
    problem.textContent = text || '';
    if (addButton) addButton.disabled = !!text;
    return text;
  };
  const find = el('input', { type: 'search', placeholder: 'Search by name, brand, category or file…', 'aria-label': 'Search the shop' });
  const list = el('div', { class: 'fm-shop' });
  const count = note('');
  const drawShop = () => {
    const all = shopMatches(items, f.kind, find.value);
    const shown = all.slice(0, SHOP_SHOWN);
    const empty = items.some((it) => it.kind === f.kind) ? 'Nothing matches the search.'
      : "Nothing of this kind found. Set the game folder in Settings to see the game's own items.";
    list.replaceChildren(...(shown.length ? shown.map((it) => shopRow(it, f.item === it, () => { f.item = it; drawShop(); check(); }))
      : [note(empty)]));
    count.textContent = all.length > SHOP_SHOWN
      ? `${grouped(all.length)} found; the first ${grouped(SHOP_SHOWN)} are shown. Search to narrow them down.`
      : `${grouped(all.length)} to choose from. The map's own store items come first, then the game's.`;
  };
  find.addEventListener('input', drawShop);
  const kinds = el('div', { class: 'fm-addkinds' });
  const rest = el('div');
  const numberBox = (key, label, attrs = {}) => {
    const input = el('input', { type: 'text', inputmode: 'decimal', value: f[key], 'aria-label': label, ...attrs });
    input.addEventListener('input', () => { f[key] = input.value; check(); });
    return input;
  };
  const x = numberBox('x', 'x');
  const z = numberBox('z', 'z');
  const rot = numberBox('rot', 'Heading');
  const y = numberBox('y', 'Height', { placeholder: 'terrain' });
  let pickButton = null;
  const farm = el('select', { 'aria-label': 'Farm' }, farmChoices(null, f.farm));
  farm.addEventListener('change', () => { f.farm = Number(farm.value); });
  const drawKind = (pickSpot) => {
    kinds.replaceChildren(...ADD_KINDS.map(([k, label, explain]) => el('button', {
      class: 'btn small fm-kind' + (f.kind === k ? ' on' : ''), 'aria-pressed': String(f.kind === k), title: explain,
      onclick: () => { if (f.kind === k) return; f.kind = k; f.item = null; f.starter = k === 'vehicles'; drawKind(pickSpot); } },
    svgEl('svg', { width: 14, height: 14, viewBox: '-8 -8 16 16' }, svgEl('path', { d: shapePath(k, MARKER_R), class: 'fm-key-shape' })), ' ', label)));
    pickButton = el('button', { class: 'btn small', title: 'Click the spot on the map', onclick: pickSpot }, 'Pick on the map');
    fill(rest,
      f.kind === 'handTools' ? null : section('Where',
        el('div', { class: 'fm-add-fields' }, el('label', {}, 'x ', x), el('label', {}, 'z ', z), pickButton,
          el('label', {}, 'Heading ', rot, ' °'), el('label', {}, 'Height ', y)),
        note('Metres from the middle of the map: x to the right, z down the map. Pick the spot on the map, or right-click the map to start from there.'),
        note('Heading: 0 faces down the map, 90 faces right. Height: leave it empty to use the terrain\'s height there (a vehicle gets 10 cm more). The game puts it exactly at that height and does not level the ground under it.')),
      f.kind === 'handTools' ? holderSection(f) : optionsSection(f));
    drawShop();
    check();
  };
  return {
    problem, find, rot, check,
    get pickButton() { return pickButton; },
    setSpot: ([sx, sz]) => { f.x = x.value = sx.toFixed(1); f.z = z.value = sz.toFixed(1); check(); },
    bindAdd: (button) => { addButton = button; check(); },
    body: (pickSpot) => {
      drawKind(pickSpot);
      // Marked with the entry's members, which the program names in a refusal of the entry.
      const what = section('What', el('div', { 'data-error-field': 'kind' }, kinds), el('div', { 'data-error-field': 'filename' }, find, list), count);
      return el('div', {}, what, el('div', { 'data-error-field': 'farm_id' }, section('Farm', farm)), rest);
    },
  };
}

function holderSection(f) {
  const holders = state.map.holders || [];
  const select = el('select', { 'aria-label': 'Hangs on' }, el('option', { value: '' }, 'No holder'),
    holders.map((h) => el('option', { value: h.unique_id, selected: f.holder === h.unique_id }, holderLabel(h))));
  select.addEventListener('change', () => { f.holder = select.value; });
  return section('Hangs on', select, note(holders.length
    ? 'A rack or toolbox of a default placeable or vehicle. Without one the farm owns the tool, but it hangs nowhere.'
    : 'None of the default placeables or vehicles has a rack or toolbox with an id yet, so the farm just owns the tool.'));
}

function optionsSection(f) {
  const option = (key, label, explain) => {
    const box = el('input', { type: 'checkbox', checked: f[key] });
    box.addEventListener('change', () => { f[key] = box.checked; });
    return el('div', {}, el('label', {}, box, ' ', label), note(explain));
  };
  return section('Options',
    f.kind === 'placeables' ? option('withLand', 'Goes with its farmland', 'Whoever owns the farmland under it owns it, and it is sold along with the land (boughtWithFarmlandOverwrite).') : null,
    option('starter', 'Only in the "New farmer" start', 'Other starts (Farm manager, Start from scratch) leave it out (defaultFarmProperty). The game\'s own maps do this for the starting vehicles.'));
}

// Farms, farmlands and the default lists are read from map.xml and the lists, the farmland layer
// as far as it can be: the tab works without the map i3d and says in its notes what it lacks.
registerTab({ key: 'farms', label: 'Farms & placeables', order: 70, render: () => loadFarms().catch((e) => toast(errText(e), true)),
  withoutI3d: true });
