// What the Farms & placeables tab knows of the farm map it holds (farms/state.js): what an entry and a
// farm are called, how they are found and how they are drawn.

import { el, plural, fmtCount } from '../core/dom.js';
import { state } from './state.js';

const MAX_FARM = 8;
const KIND_WORDS = { placeables: 'placeables', vehicles: 'vehicles', items: 'items', handTools: 'hand tools' };

const KIND_ONE = { placeables: 'placeable', vehicles: 'vehicle', items: 'item', handTools: 'hand tool' };
export const KIND_ORDER = ['placeables', 'vehicles', 'items', 'handTools'];
export const kindOne = (kind) => KIND_ONE[kind] || kind;
export const kindMany = (kind) => KIND_WORDS[kind] || kind;
export const capital = (text) => text.charAt(0).toUpperCase() + text.slice(1);
export const entries = (n) => plural(n, 'entry', 'entries');

export const TEXTS = {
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

export const entryKey = (kind, index) => `${kind}|${index}`;
export const entryIdentity = (e) => (e ? [e.tag, e.unique_id || '', e.filename || '', e.farm_id].join('\n') : '');
const seenKey = (e) => e.unique_id || e.filename;

export const allEntries = () => (state.map ? state.map.objects : []);

// Loads its XML through a mod that is not installed, and the map holds no copy of the file.
export const needsMod = (e) => !!e.filename && !e.found && !e.suggest && String(e.source || '').startsWith('mod ');

export function matches(e) {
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
export function seenOf(kind, indices) {
  const list = state.map.files.find((l) => l.kind === kind);
  const entries = indices.map((i) => {
    const e = state.map.objects.find((o) => o.kind === kind && o.index === i);
    return { index: i, tag: e.tag, key: seenKey(e) };
  });
  return { stamp: list ? list.stamp : '', entries };
}

// ---- farms, kinds and how they are drawn ----

const SVG = 'http://www.w3.org/2000/svg';
export const MARKER_R = 6;
const FARM_COLOURS_BY_ID = ['#f1f5f7', '#a0c213', '#4fb3ff', '#ff9f43', '#e86bd0', '#ffd84d', '#36d6c3', '#b48cff', '#ff6b6b'];
const NO_FARM = { short: 'No farm id', title: 'No farm id', colour: '#7f909a',
  explain: 'Entries that name no farm. Preplaced objects usually have none; the game normally treats them like farm 0.' };

export function svgEl(tag, attrs = {}, ...children) {
  const node = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) if (v !== null && v !== undefined) node.setAttribute(k, String(v));
  for (const c of children.flat()) if (c) node.append(c);
  return node;
}

// Short name, title and colour of a farm id (null: no farm id).
export function farmInfo(id) {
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
export const farmKey = (e) => (e.farm_id === null || e.farm_id === undefined ? 'none' : String(e.farm_id));

// "sellingStation" reads "selling station".
export const inWords = (name) => String(name || '').replace(/([a-z])([A-Z0-9])/g, '$1 $2').replace(/[_-]+/g, ' ').toLowerCase();
export const modOf = (ref) => { const m = /^\$moddir\$([^/\\]*)/i.exec(ref || ''); return m ? m[1] : ''; };
export const grouped = (n) => fmtCount(Math.round(n));

export function shapePath(kind, r) {
  if (kind === 'vehicles') return `M0 ${-(r + 1)}L${r + 1} 0L0 ${r + 1}L${-(r + 1)} 0Z`;
  if (kind === 'items') { const h = r - 1; return `M${-h} ${-h}H${h}V${h}H${-h}Z`; }
  if (kind === 'handTools') return `M0 ${-(r + 1)}L${r + 1} ${r}H${-(r + 1)}Z`;
  return `M${-r} 0A${r} ${r} 0 1 0 ${r} 0A${r} ${r} 0 1 0 ${-r} 0Z`;
}

export function farmlandById(id) { return state.map.farmlands.find((l) => l.id === id) || null; }

export function describeFarmland(land) {
  return `Farmland ${land.id} · ${fmtCount(land.area_ha, 2)} ha · price ${grouped(land.price)}` +
    (land.npc ? ` · ${land.npc}` : '') + (land.default_owned ? ' · owned at the start' : '');
}

// A game entry is looked for in the game folder: without one it is not missing, only unchecked.
export const gameDirUnset = (e) => e.source === 'game' && !state.map.game_dir_set;
export const GAME_DIR_UNSET_TIP = 'The game folder is not set, so the game\'s own files are not looked for. ' +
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
export const tagChips = (e) => entryTags(e).map(([text, tip]) => el('span', { class: 'fm-tag', title: tip }, text));

export const entryByKey = (key) => allEntries().find((e) => entryKey(e.kind, e.index) === key) || null;

// The farmland id under a world point from the grid, or null.
export function farmlandAt(x, z) {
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

export function toggle(key) {
  if (state.ticked.has(key)) state.ticked.delete(key);
  else state.ticked.add(key);
}

// Farm keys present among the entries: numeric order, "No farm id" last.
export function farmKeys() {
  const keys = [...new Set(allEntries().map(farmKey))];
  return keys.sort((a, b) => (a === 'none') - (b === 'none') || Number(a) - Number(b));
}
export const farmIdOf = (key) => (key === 'none' ? null : Number(key));

export const farmChoices = (except = null, selected = null, name = 'title') =>
  Array.from({ length: MAX_FARM + 1 }, (_, i) => i).filter((i) => i !== except)
    .map((i) => el('option', { value: String(i), selected: i === selected }, farmInfo(i)[name]));

export const lastParts = (file) => String(file || '').replace(/\\/g, '/').split('/').slice(-2).join('/');
