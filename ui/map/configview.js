// The "Map setup" tab: what the open map's config files set up, read the way the game reads them
// (weather and seasons, collectibles, hotspots, AI, field work directions and the other lists
// map.xml names), where each file comes from, the map picture with the collectibles and hotspots on
// it, and copying a game file into the map so that it can be edited.
//
// It hosts what other features draw: the collectibles editor's buttons ('setup-card' contributions:
// make(setup, pic) -> element|null) and the field work directions card of the data layers.

import { $, el, plural, fmtCount, busy, tableBox } from '../core/dom.js';
import { ask } from '../core/dialogs.js';
import { invoke } from '../core/shell.js';
import { registerTab, registerDrop, provide, provided, contributions } from '../core/registry.js';
import { mapId, mapArgs, afterChange } from '../core/frame.js';
import { fieldDirectionsCard } from '../datalayers/fielddirections.js';

// The summary (with the map id it belongs to) and the map picture.
const state = { setup: null };
const setupUi = { pic: null, picFor: '', show: { collectibles: true, stray: true, hotspots: true } };

registerDrop(({ reason }) => {
  state.setup = null;
  if (reason === 'other-map') {
    setupUi.pic = null;
    setupUi.picFor = '';
  }
});

const TEXTS = {
  reading: 'Reading the map setup…',
  toolbar: 'What this map\'s config files set up, read the way the game reads them. Edit opens a file in the XML editor. The buttons that change the map back it up first, and the Backups tab can undo them.',
  baseGame: 'Use base game settings…',
  baseGameTip: 'See what this map sets differently from the base game (crops, calendar, prices, animals, weather…) and switch it back',
  readAgain: 'Read again',
  copyTitle: 'Copy into the map',
  copyQuestion: (ref) => `Copy ${ref} from the game into the map, and point map.xml at the copy?\n\nFrom then on the map uses its own copy, which you can change. It no longer follows game updates of that file.\n\nmap.xml is backed up first and the change can be undone on the Backups tab.`,
  copying: 'Copying the file into the map…',
  copied: (rel) => `Copied to ${rel}. The Backups tab can undo it.`,
};

// ---- loading ----

async function loadSetup(force = false) {
  const id = mapId();
  if (!id) return;
  if (force || !state.setup || state.setup.id !== id) {
    const answer = await busy(TEXTS.reading, () => invoke('map_setup', { id }));
    if (!answer) return;
    if (mapId() !== id) return;
    state.setup = Object.assign(answer, { id });
  }
  renderSetup();
  if (setupUi.picFor !== id) loadPicture(id);
}

async function loadPicture(id) {
  setupUi.picFor = id;
  setupUi.pic = null;
  let answer = null;
  try { answer = await invoke('map_overview', { id }); } catch { answer = null; }
  if (mapId() !== id) return;
  setupUi.pic = answer || { size: null, overview: null };
  if (!$('tab-setup').hidden) renderSetup();
}

// ---- formatting ----

export function setupHour(hours) {
  const minutes = ((Math.round(hours * 60) % 1440) + 1440) % 1440;
  const two = (n) => String(n).padStart(2, '0');
  return two(Math.floor(minutes / 60)) + ':' + two(minutes % 60);
}

// A dash after a minus sign reads as a second minus: a range with a negative end says "to".
const setupRange = (a, b, unit) => (a === b ? a + unit : a + (a < 0 || b < 0 ? ' to ' : '–') + b + unit);
const setupText = (text) => (String(text).startsWith('$l10n_') ? String(text).slice(6) : String(text));

// The XML editor, where this build has one: without it no Edit button is offered.
const xmlEditor = () => provided('xmlEditor');

function openEditor(path, line) {
  const editor = xmlEditor();
  if (editor) editor.open(path, line || null);
}

// ---- where a config comes from ----

const SOURCE_KINDS = {
  map: { tone: 'good', label: 'from the map' },
  mapxml: { tone: 'good', label: 'in map.xml' },
  game: { tone: '', label: 'from the game' },
  packed: { tone: '', label: 'packed in the game', tip: "In the game's packed archives ($dataS, or a game folder that is not unpacked): it cannot be shown or copied here." },
  mod: { tone: 'warn', label: 'from another mod' },
  missing: { tone: 'bad', label: 'missing', tip: 'map.xml names this file, but it is not there: the game cannot load it.' },
  none: { tone: '', label: 'not set', tip: 'map.xml does not name a file for this.' },
};

function sourcePlace(src, d) {
  if (src.kind === 'map') return src.path;
  if (src.kind === 'mapxml') return src.line ? `${d.map_xml}, line ${fmtCount(src.line)}` : d.map_xml;
  if (src.kind === 'none') return null;
  return src.reference;
}

function setupSource(src) {
  const d = state.setup;
  const kind = SOURCE_KINDS[src.kind] || { tone: '', label: src.kind };
  const buttons = [];
  if (src.path && xmlEditor()) {
    buttons.push(el('button', { class: 'btn small', title: `Open ${src.path} in the XML editor`, onclick: () => openEditor(src.path, src.line) }, 'Edit'));
  }
  if (src.can_copy) {
    buttons.push(el('button', { class: 'btn small', title: "Copy the game's file into the map and point map.xml at the copy, so it can be edited", onclick: () => setupCopy(src) }, 'Copy into the map to edit'));
  }
  if (!src.path && src.map_line && xmlEditor()) {
    buttons.push(el('button', { class: 'btn small ghost', title: `Open map.xml at line ${fmtCount(src.map_line)}, where it is named`, onclick: () => openEditor(d.map_xml, src.map_line) }, 'map.xml'));
  }
  const place = sourcePlace(src, d);
  return el('span', { class: 'setup-source' },
    el('span', { class: 'tag ' + kind.tone, title: kind.tip || null }, kind.label),
    place ? el('span', { class: 'setup-place' }, ' ', place) : null, buttons.length ? ' ' : null, buttons);
}

async function setupCopy(src) {
  if (!(await ask(TEXTS.copyQuestion(src.reference), TEXTS.copyTitle, { okLabel: 'Copy' }))) return;
  const res = await busy(TEXTS.copying, () => invoke('map_setup_copy', mapArgs({ key: src.key })));
  if (!res) return;
  state.setup = null;
  await afterChange(TEXTS.copied(res.path) + (res.warning ? ' ' + res.warning : ''));
  openEditor(res.path, 1);
}

// ---- cards ----

function setupCard(title, source, intro, ...body) {
  return el('div', { class: 'card setup-card' },
    el('div', { class: 'setup-card-head' }, el('h2', {}, title), source ? setupSource(source) : null),
    intro ? el('p', { class: 'muted' }, intro) : null, body);
}

function toolbar() {
  const baseGame = provided('baseGame');
  return el('div', { class: 'setup-toolbar row' },
    el('span', { class: 'muted' }, TEXTS.toolbar),
    el('button', { class: 'btn', title: TEXTS.baseGameTip, disabled: !baseGame, onclick: () => baseGame && baseGame.open() }, TEXTS.baseGame),
    el('button', { class: 'btn ghost', onclick: () => loadSetup(true) }, TEXTS.readAgain));
}

function weatherFacts(w) {
  const facts = [`Latitude ${Math.abs(w.latitude)}° ${w.latitude < 0 ? 'S' : 'N'}: it sets how long the days are`,
    `a new game starts at ${setupHour(w.start_hour)}`,
    w.day_night_cycle ? `time runs ${w.night_time_scale}× faster at night` : 'no day and night cycle'];
  if (w.twister) facts.push('tornadoes are set up');
  return facts.join(' · ') + '.';
}

function seasonRows(s) {
  const name = s.name.charAt(0).toUpperCase() + s.name.slice(1);
  const first = el('td', { rowspan: Math.max(1, s.kinds.length), class: 'setup-season' }, el('b', {}, name),
    el('div', { title: 'Sunrise and sunset in the middle of the season, worked out from the latitude the way the game does' }, `Sun ${setupHour(s.sunrise)}–${setupHour(s.sunset)}`),
    el('div', { title: 'When it is fully dark: from the sun 14° below the horizon in the evening to 5° below in the morning' }, `Dark ${setupHour(s.dark_from)}–${setupHour(s.dark_until)}`));
  if (!s.kinds.length) return [el('tr', {}, first, el('td', { colspan: 5, class: 'muted' }, 'No weather set for this season.'))];
  return s.kinds.map((k, i) => {
    const usable = k.variations > 0;
    const presets = usable ? k.clouds.join(', ') + (k.rain.length ? ' · ' + k.rain.join(', ') : '') : 'no usable variation';
    return el('tr', {}, i === 0 ? first : null,
      el('td', {}, k.label,
        k.first ? [' ', el('span', { class: 'tag good', title: 'isFirstWeather: a new savegame starts with it' }, 'first')] : null,
        k.needs_disasters ? [' ', el('span', { class: 'tag', title: 'Only when disasters are on in the game settings' }, 'disasters only')] : null),
      el('td', { title: `weight ${k.weight}` }, Math.round(k.chance) + ' %'),
      el('td', {}, usable ? setupRange(k.min_hours, k.max_hours, ' h') : '–'),
      el('td', {}, usable ? setupRange(k.min_temp, k.max_temp, ' °C') : '–'),
      el('td', { class: usable ? null : 'muted' }, presets));
  });
}

function weatherCard(w) {
  if (w.problem && !w.seasons.length) {
    return setupCard('Weather and seasons', w.source, 'The weather, temperatures and length of the days, from the environment file.',
      el('p', { class: 'muted' }, w.problem));
  }
  const head = el('tr', {}, el('th', {}, 'Season'), el('th', {}, 'Weather'),
    el('th', { title: 'How often this weather is picked when the forecast is made' }, 'Chance'),
    el('th', { title: 'How long one spell of it lasts' }, 'Lasts'),
    el('th', { title: 'Coldest and warmest it gets in that weather' }, 'Temperature'), el('th', {}, 'Sky · rain presets'));
  const presets = el('details', { class: 'setup-presets' },
    el('summary', {}, `${plural(w.cloud_presets.length, 'cloud preset')} and ${plural(w.rain_presets.length, 'rain preset')}`),
    el('p', { class: 'muted' }, 'A weather variation names one cloud preset (what the sky looks like) and may name a rain preset (rain, snow, hail or dust).'),
    el('div', { class: 'row' }, w.cloud_presets.map((p) => el('span', { class: 'tag', title: p.detail }, p.id))),
    el('div', { class: 'row' }, w.rain_presets.map((p) => el('span', { class: 'tag', title: p.detail }, `${p.id} (${p.detail})`))));
  return setupCard('Weather and seasons', w.source,
    'The weather each season can have, how long it lasts and how warm it gets. The game picks the next weather by these chances.',
    el('p', {}, weatherFacts(w)), w.problem ? el('p', { class: 'muted' }, w.problem) : null,
    tableBox(el('table', { class: 'table setup-weather' }, el('thead', {}, head), el('tbody', {}, w.seasons.flatMap(seasonRows)))), presets);
}

function hotspotsCard(h) {
  const intro = 'Extra icons on the PDA map (map.xml <hotspots>), each with a name and an icon type; a teleport position lets players jump there from the map.';
  if (!h.items.length && !h.stopped) {
    return setupCard('Map hotspots', h.source, intro, el('p', { class: 'muted' }, h.source.kind === 'none'
      ? 'map.xml sets no hotspots. Placeables bring their own icons; these are only for spots that are not placeables.'
      : 'The <hotspots> list is empty.'));
  }
  const d = state.setup;
  const rows = h.items.map((i) => el('tr', {},
    el('td', {}, setupText(i.text), i.text.startsWith('$l10n_') ? el('span', { class: 'muted', title: i.text }, ' (translated)') : null),
    el('td', {}, i.type_name, i.known_type ? null : [' ', el('span', { class: 'tag warn', title: 'The game does not know this type and shows an unloading icon' }, 'unknown')]),
    el('td', { class: i.pos ? null : 'bad-text' }, i.pos ? `x ${fmtCount(Math.round(i.pos[0]))}, z ${fmtCount(Math.round(i.pos[1]))}` : 'none: not on the map'),
    el('td', {}, i.teleport ? i.teleport.map((n) => Math.round(n)).join(' ') : '–'),
    el('td', {}, xmlEditor() ? el('button', { class: 'btn small ghost', title: `Open map.xml at line ${fmtCount(i.line)}`, onclick: () => openEditor(d.map_xml, i.line) }, 'Edit') : null)));
  return setupCard('Map hotspots', h.source, intro, h.stopped ? el('p', { class: 'warn-text' }, h.stopped) : null,
    tableBox(el('table', { class: 'table' }, el('thead', {}, el('tr', {}, el('th', {}, 'Name'), el('th', {}, 'Icon'), el('th', {}, 'Position'), el('th', {}, 'Teleport to'), el('th', {}))),
      el('tbody', {}, rows))));
}

// The marks of the "On the map" card: { kind, x, z, label }.
function mapMarks(d) {
  const marks = [];
  for (const i of d.collectibles.items) if (i.pos) marks.push({ kind: 'collectibles', x: i.pos[0], z: i.pos[1], label: `Collectible ${i.name} (${i.group})` });
  for (const i of d.collectibles.stray) marks.push({ kind: 'stray', x: i.pos[0], z: i.pos[1], label: `Collectible ${i.name}: not in the collectibles list, so it cannot be collected` });
  for (const i of d.hotspots.items) if (i.pos) marks.push({ kind: 'hotspots', x: i.pos[0], z: i.pos[1], label: `${setupText(i.text)} (${i.type_name})` });
  return marks;
}

function legendBox(key, label, count) {
  return el('label', { class: 'setup-legend-item' },
    el('input', { type: 'checkbox', checked: setupUi.show[key] && count > 0, disabled: count === 0,
      onchange: (e) => { setupUi.show[key] = e.target.checked; renderSetup(); } }),
    ' ', label, ' ', el('span', { class: 'muted' }, fmtCount(count)));
}

// The map picture box with marks; shared with the collectibles card's placing dialog.
export function setupPictureBox(marks) {
  const d = state.setup;
  const pic = setupUi.pic;
  const [w, h] = (pic && pic.size) || d.size;
  const box = el('div', { class: 'setup-map', style: `aspect-ratio: ${w} / ${h}` });
  if (pic && pic.overview && pic.overview.url) box.append(el('img', { src: pic.overview.url, alt: "The map's overview picture" }));
  else box.append(el('p', { class: 'muted setup-map-empty' }, pic ? 'The map has no overview picture.' : 'Reading the map picture…'));
  for (const m of marks) {
    box.append(el('span', { class: 'setup-mark setup-mark-' + m.kind, title: `${m.label}\nx ${fmtCount(Math.round(m.x))}, z ${fmtCount(Math.round(m.z))}`,
      style: `left: ${((m.x + w / 2) / w) * 100}%; top: ${((m.z + h / 2) / h) * 100}%` }));
  }
  return box;
}

function onTheMapCard(d) {
  const c = d.collectibles;
  const hotspots = d.hotspots.items.length;
  if (!c.items.length && !c.stray.length && !hotspots) return null;
  const all = mapMarks(d);
  const count = (kind) => all.filter((m) => m.kind === kind).length;
  const legend = el('div', { class: 'setup-legend row' },
    legendBox('collectibles', 'Collectibles', count('collectibles')),
    c.stray.length ? legendBox('stray', 'Not in the list', count('stray')) : null,
    legendBox('hotspots', 'Map hotspots', count('hotspots')),
    el('span', { class: 'muted' }, 'Point at a mark for its name.'));
  return setupCard('On the map', null, null, legend, setupPictureBox(all.filter((m) => setupUi.show[m.kind])));
}

function aiCard(a) {
  const rows = a.facts.map((f) => el('tr', {}, el('td', {}, f.label),
    el('td', {}, f.value, f.default ? [' ', el('span', { class: 'tag', title: "The map does not set this; the game's default applies" }, 'game default')] : null),
    el('td', { class: 'muted' }, f.note)));
  return setupCard('AI workers', a.source, 'How hired AI workers find their way: where they may drive and which roads they use.',
    a.problem ? el('p', { class: 'warn-text' }, a.problem) : null, tableBox(el('table', { class: 'table' }, el('tbody', {}, rows))));
}

function othersCard(others) {
  const rows = others.map((o) => el('tr', {}, el('td', {}, o.title),
    el('td', {}, o.what, o.source.kind === 'none' && o.without ? el('div', { class: 'muted' }, `Not set: ${o.without}`) : null),
    el('td', {}, setupSource(o.source))));
  return setupCard('Other lists', null,
    'The other files map.xml names. "From the game" means the map uses the game\'s own file; "not set" means map.xml names none.',
    tableBox(el('table', { class: 'table' }, el('thead', {}, el('tr', {}, el('th', {}, 'List'), el('th', {}, 'What it is'), el('th', {}, 'Where it comes from'))),
      el('tbody', {}, rows))));
}

// The collectibles card: what the list says, and the editor's buttons ('setup-card' contributions).
function collectiblesCard(d) {
  const c = d.collectibles;
  const facts = [c.items.length || c.groups.length ? plural(c.items.length, 'collectible') + ' in ' + plural(c.groups.length, 'group') + '.' : 'No collectibles.'];
  if (c.stray.length) facts.push(`The map i3d has ${plural(c.stray.length, 'node')} the list does not name.`);
  // When the rest show on the map means nothing for a list without collectibles.
  const byDefault = c.threshold_default ? ' (a quarter, as the game does by default)' : '';
  const shown = c.items.length > 0 && c.threshold !== null;
  // A threshold copied with a longer list promises finds this list cannot give.
  if (shown && c.threshold === 0) facts.push('The ones not found yet show on the map from the start.');
  else if (shown && c.threshold >= c.items.length) facts.push(`The rest would show on the map once ${plural(c.threshold, 'collectible is', 'collectibles are')} found, but the list holds only ${plural(c.items.length, 'collectible')}: they never show.`);
  else if (shown) facts.push(`Once ${plural(c.threshold, 'collectible is', 'collectibles are')} found, the rest show on the map${byDefault}.`);
  return setupCard('Collectibles', c.source, 'The objects players find around the map: their list, groups and rewards.',
    el('p', {}, facts.join(' ')),
    c.problem ? el('p', { class: 'warn-text' }, c.problem) : null,
    c.stopped ? el('p', { class: 'warn-text' }, c.stopped) : null,
    contributions('setup-card').map((make) => make(d, setupUi.pic)));
}

function renderSetup() {
  const view = $('setupView') || $('tab-setup').appendChild(el('div', { id: 'setupView' }));
  const d = state.setup;
  if (!d || d.id !== mapId()) { view.replaceChildren(); return; }
  view.replaceChildren(toolbar(), weatherCard(d.weather), collectiblesCard(d), hotspotsCard(d.hotspots), onTheMapCard(d) || '',
    aiCard(d.ai), fieldDirectionsCard(d.ground, () => loadSetup(true)), othersCard(d.others));
}

// The lists map.xml names are read without the map i3d.
registerTab({ key: 'setup', label: 'Map setup', order: 90, withoutI3d: true,
  title: 'Weather and seasons, collectibles, map hotspots, AI and the other lists map.xml names', render: () => loadSetup() });

provide('mapSetup', { reload: () => loadSetup(true), pictureBox: setupPictureBox, held: () => state.setup, picture: () => setupUi.pic });
