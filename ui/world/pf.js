// The "PF Manager" tab: what a map sets up for the Precision Farming mod. The status card, the soil
// map (its picture and a form that gives the map a new one from five sources), the settings cards
// that edit a working copy of the map's settings beside the mod's own values, the removal card and
// the save bar. Nothing is written before the user saves or confirms.

import { $, el, fmtBytes, fmtCount, plural, toast, busy, errText, tableBox } from '../core/dom.js';
import { ask, tellExported } from '../core/dialogs.js';
import { invoke, dialog } from '../core/shell.js';
import { registerTab, registerDrop, need } from '../core/registry.js';
import { mapId, mapArgs, mapDetail, afterChange } from '../core/frame.js';
import { changeResultCard } from '../core/changeresult.js';

// ---- state ----

// The loaded status record with the map it belongs to.
const state = { pf: null };
// The tab's own state: the working copy and its loaded JSON, the last result, the soil picture,
// the soil map form and the open folds.
const pfUi = { edit: null, saved: '', result: null, pic: null, picFor: '', source: null, open: new Set() };

registerDrop(({ reason }) => {
  state.pf = null;
  // A revert may take back what the result card tells: it goes, and the status is read again.
  if (reason === 'revert') pfUi.result = null;
  if (reason === 'other-map') {
    // Nothing of one map's view follows to the next: its result, the sections it had open, the source it chose.
    pfUi.result = null;
    pfUi.open = new Set();
    pfUi.source = null;
  }
});

const copy = (v) => JSON.parse(JSON.stringify(v));
const same = (a, b) => String(a).toLowerCase() === String(b).toLowerCase();
const isDirty = () => !!pfUi.edit && JSON.stringify(pfUi.edit) !== pfUi.saved;
const mapTitle = () => { const d = mapDetail() || {}; return (d.entry && d.entry.title) || (d.info && d.info.title) || 'the map'; };
const trimNum = (n) => String(Math.round(n * 100) / 100);
// A side of the soil map in pixels, '?' where it could not be read.
const pxSide = (n) => (n === null || n === undefined ? '?' : fmtCount(n));

const TEXTS = {
  intro: 'The Precision Farming mod gives every field a soil type, nitrogen and pH levels, seed rates and yield maps. A map can bring its own soil map and its own values for crops and fertilisers the mod does not know: custom crops need a nitrogen requirement and a seed rate, custom fertilisers a nitrogen content. All of it is set here and written to the map xml.',
  noSetup: ' The mod still runs on it, with its generic soil map and its own values. Give the map a soil map below, or add settings for its crops and fertilisers.',
  soilIntro: 'One soil type per pixel: Loamy Sand, Sandy Loam, Loam or Silty Clay. It decides what a field can yield and how much nitrogen, lime and seed it wants.',
  barText: 'The settings have changes that are not written to the map yet.',
  noName: 'Type or pick a name first.',
  badName: 'A name has no spaces or quotes.',
  noneSet: "The map sets none: the mod's own values apply.",
};

const FALLBACK = {
  requirement: (name) => ({ name, always_allow_fertilization: null, ignore_overfertilization: null, available_as_default_rate: null,
    soils: [[140, 140, 0.8], [180, 160, 1], [200, 180, 1.25], [160, 160, 0.9]].map(([t, r, y], i) =>
      ({ index: i + 1, target_level: t, reduction: r, reduction_forage: null, yield_potential: y })) }),
  rate: (fill) => ({ fill_type: fill, auto_adjust_to_fruit: true, regular_rate: 120,
    soils: [60, 80, 100, 80].map((rate, i) => ({ index: i + 1, rate })) }),
  seed: (name) => ({ name, rates: [180, 300, 420], usages: [0.03, 0.05, 0.07],
    soils: [[0.875, 1, 1.125], [0.95, 1, 1], [1, 1, 1], [0.777, 1, 1.111]].map((yields, i) => ({ index: i + 1, yields })) }),
};

// ---- loading and drawing ----

async function loadPf(force = false) {
  const id = mapId();
  if (!id) return;
  if (force || !state.pf || state.pf.id !== id) {
    const res = await busy('Reading the Precision Farming setup…', () => invoke('pf_status', { id }));
    if (res === undefined || mapId() !== id) return;
    state.pf = Object.assign(res, { id });
    pfUi.edit = copy(res.config);
    pfUi.saved = JSON.stringify(pfUi.edit);
    pfUi.pic = null;
    pfUi.picFor = '';
    pfUi.source = null;
  }
  renderPf();
}

function renderPf() {
  const root = $('tab-pf');
  const s = state.pf;
  if (!root || !s) return;
  const cards = [
    pfUi.result ? resultCard() : null,
    statusCard(s),
    soilCard(s),
    nitrogenCard(s),
    fertiliserCard(s),
    seedCard(s),
    listsCard(s),
    thCard(s),
    s.enabled || s.config.th ? removeCard(s) : null,
    saveBar(),
  ];
  root.replaceChildren(el('div', { id: 'pfmanager', class: 'pf' }, cards));
  askPicture(s);
}

function refreshBar() {
  const bar = $('pfBar');
  if (bar) bar.hidden = !isDirty();
}

function saveBar() {
  return el('div', { id: 'pfBar', class: 'pf-bar', hidden: !isDirty() },
    el('span', {}, TEXTS.barText),
    el('button', { class: 'btn', onclick: () => { pfUi.edit = copy(state.pf.config); renderPf(); } }, 'Discard'),
    el('button', { class: 'btn primary', onclick: pfSave }, 'Save to the map'));
}

function resultCard() {
  const r = pfUi.result;
  return changeResultCard({ cls: 'pf-result', title: r.title, done: r.done, notes: r.notes, noteClass: 'pf-warn',
    barClass: 'pf-buttons', onDismiss: () => { pfUi.result = null; renderPf(); } });
}

// ---- changes ----

async function pfRun(command, args, busyText, doneTitle) {
  const res = await busy(busyText, () => invoke(command, mapArgs(args)));
  if (res === undefined) return;
  pfUi.result = Object.assign({ title: doneTitle }, res);
  state.pf = null;
  await afterChange(doneTitle + '. The Backups tab can undo it.');
}

async function pfSave() {
  const res = await busy('Writing the settings…', () => invoke('pf_save', mapArgs({ config: pfUi.edit })));
  if (res === undefined) return;
  const changed = res.done.length > 0;
  pfUi.result = Object.assign({ title: changed ? 'Precision Farming settings saved' : 'Nothing had to change' }, res);
  state.pf = null;
  await afterChange(changed ? 'Settings saved. The Backups tab can undo it.' : 'The map already said the same.');
}

// ---- status card ----

const COUNTS = [
  ['fruit_requirements', 'nitrogen requirement'], ['application_rates', 'application rate'], ['n_amounts', 'nitrogen content'],
  ['seed_rates', 'seed rate'], ['cover_crops', 'cover crop bonus', 'cover crop bonuses'],
];

function statusCard(s) {
  const c = s.config;
  let what = 'the mod\'s generic soil map';
  if (c.th && c.th.soil_map_id) what = `the mod's soil map "${c.th.soil_map_id}", injected by <thPFConfig>` + (s.soil ? ' in place of the map\'s own' : '');
  else if (s.soil && s.soil.exists) what = `its own soil map, ${fmtCount(s.soil.width)} x ${fmtCount(s.soil.height)} px`;
  const counts = COUNTS.filter(([k]) => c[k].length).map(([k, word, many]) => plural(c[k].length, word, many));
  const box = s.enabled
    ? el('div', { class: 'pf-ok' }, el('b', {}, 'This map is set up for Precision Farming.'), ` It uses ${what}.`,
      counts.length ? ` Set in the map: ${counts.join(', ')}.` : '')
    : el('div', { class: 'pf-note' }, el('b', {}, 'This map has no Precision Farming setup.'), TEXTS.noSetup);
  const soil = s.soil
    ? [s.soil.filename, ' ', s.soil.exists ? `${pxSide(s.soil.width)} x ${pxSide(s.soil.height)} px, ${fmtBytes(s.soil.size)}`
      : el('span', { class: 'tag bad' }, 'file not found')]
    : 'none of its own';
  const layer = s.layer
    ? [s.layer.file_ref, ', ', s.layer.num_channels === null || s.layer.num_channels === undefined ? '? channels' : plural(s.layer.num_channels, 'channel'),
      s.soil && !s.layer.matches ? [' ', el('span', { class: 'tag warn' }, 'another file')] : null]
    : 'none: the soil map cannot be painted in GIANTS Editor';
  const mod = s.pf ? [`Version ${s.pf.version || '?'} `, el('span', { class: 'muted' }, s.pf.path)]
    : "FS25_precisionFarming was not found in the mods folders (Settings), so its own values cannot be shown beside the map's.";
  return el('div', { class: 'card pf-status' },
    el('h2', {}, 'Precision Farming'),
    el('p', { class: 'muted' }, TEXTS.intro),
    box,
    el('dl', { class: 'pf-kv' },
      el('dt', {}, 'Map xml'), el('dd', {}, s.map_xml),
      el('dt', {}, 'Soil map'), el('dd', {}, soil),
      el('dt', {}, 'Layer in the map i3d'), el('dd', {}, layer),
      el('dt', {}, 'The mod'), el('dd', {}, mod)),
    s.notes.map((n) => el('div', { class: 'pf-warn' }, n)));
}

// ---- soil map card ----

function askPicture(s) {
  if (!s.soil || !s.soil.exists || pfUi.picFor === s.soil.path) return;
  pfUi.picFor = s.soil.path;
  const loaded = state.pf;
  invoke('layer_picture', mapArgs({ path: s.soil.path, field: 0 }))
    .then((p) => p, (e) => ({ error: errText(e) }))
    .then((p) => {
      if (state.pf !== loaded) return;
      pfUi.pic = p;
      if (!$('tab-pf').hidden) renderPf();
    });
}

function soilView(s) {
  const p = pfUi.pic;
  let box;
  if (!p) box = el('div', { class: 'pf-pic muted' }, 'Reading the soil map…');
  else if (p.error) box = el('div', { class: 'pf-pic pf-warn' }, p.error);
  else if (p.url) box = el('img', { class: 'pf-pic', src: p.url, alt: 'The soil map, one colour per soil type' });
  else box = el('div', { class: 'pf-pic muted' }, 'The soil map is empty.');
  const legend = p && p.legend ? p.legend : [];
  const total = legend.reduce((a, e) => a + e.pixels, 0);
  const metres = s.soil.width ? trimNum(s.map_size / s.soil.width) : '?';
  return el('div', { class: 'pf-soilview' }, box,
    el('div', {},
      el('table', { class: 'pf-legend' }, legend.map((e) => el('tr', {},
        el('td', {}, el('span', { class: 'dot', style: 'background:rgb(' + e.color.join(',') + ')' })),
        el('td', {}, e.label), el('td', {}, total ? (100 * e.pixels / total).toFixed(1) + ' %' : '')))),
      el('p', {}, `${s.soil.path}, ${pxSide(s.soil.width)} x ${pxSide(s.soil.height)} px: one pixel is ${metres} m of the ${fmtCount(s.map_size)} m map.`),
      el('div', { class: 'pf-buttons' },
        el('button', { class: 'btn', title: 'Open the soil map in the painter of the Data layers tab', onclick: () => paintSoil(s) }, 'Paint on the map…'),
        el('button', { class: 'btn', title: 'Write the soil map as a PNG (grey 0 to 3) into the app\'s export folder', onclick: exportSoil }, 'Export PNG'))));
}

// Opens the soil map of the status `s` in the Data layers tab's painter, unless `s` is no longer
// the open map's status.
async function paintSoil(s) {
  if (s !== state.pf || s.id !== mapId() || !s.soil) return;
  const outcome = await need('dataLayers').openInPainter(s.soil.path);
  if (outcome === 'absent') toast(`${s.soil.path} is not among the data layers.`, true);
}

async function exportSoil() {
  const path = await busy('Converting to PNG…', () => invoke('layer_export', mapArgs({ path: state.pf.soil.path })));
  if (path === undefined) return;
  await tellExported(path, () => invoke('open_path', { path, reveal: true }).catch((e) => toast(errText(e), true)));
}

function startSource(s) {
  const maps = s.pf ? s.pf.soil_maps : [];
  return { kind: s.pf ? 'mod' : 'random', name: maps.includes('generic') ? 'generic' : maps[0] || '', path: '', size: 1024,
    keep: true, soil: 1, seed: Math.floor(Math.random() * 100000), patch: 8, shares: [25, 25, 25, 25], existing: '',
    link: !s.layer || !s.layer.matches };
}

function otherSoilFiles(s) {
  return s.soil_files.filter((f) => !(s.soil && same(f.path, s.soil.path)));
}

function sizeSelect(src, keep, mapSize) {
  const options = (keep ? [el('option', { value: 'keep', selected: src.keep }, 'Keep its size')] : []).concat(
    [512, 1024, 2048, 4096].map((n) => el('option', { value: n, selected: !(keep && src.keep) && src.size === n },
      `${fmtCount(n)} px (${trimNum(mapSize / n)} m a pixel)`)));
  return el('select', { 'aria-label': 'Pixels a side', onchange: (e) => {
    if (e.target.value === 'keep') src.keep = true;
    else { src.keep = false; src.size = Number(e.target.value); }
  } }, options);
}

function sourceFields(s, src) {
  const num = (v) => Math.max(0, Math.floor(Number(v)) || 0);
  switch (src.kind) {
    case 'mod': return [el('label', {}, 'Soil map: ', el('select', { 'aria-label': 'Soil map of the mod', onchange: (e) => { src.name = e.target.value; } },
      s.pf.soil_maps.map((m) => el('option', { value: m, selected: m === src.name }, m)))),
      el('label', {}, ' Size: ', sizeSelect(src, true, s.map_size)),
      el('p', { class: 'muted' }, 'The soil maps the mod ships for the base game maps, and "generic", which it gives every map without one. As a file of the map it can then be painted.')];
    case 'file': return [el('button', { class: 'btn', onclick: async () => {
      const picked = await dialog.open({ title: 'Select the soil map', filters: [{ name: 'Soil map', extensions: ['png', 'grle'] }] });
      if (picked) { src.path = String(picked); renderPf(); }
    } }, 'Choose…'), ' ', el('span', { class: 'pf-path' }, src.path || 'No file chosen'),
    el('label', {}, ' Size: ', sizeSelect(src, true, s.map_size)),
    el('p', { class: 'muted' }, 'A square picture, 256 to 8,192 px a side. Understood are: the soil type as grey value 0 to 3 (what Export PNG and GIANTS Editor write), a grey picture of up to four shades (the darkest becomes the first soil type), and a picture in the mod\'s soil colours. A GRLE soil map of another map works too.')];
    case 'random': return [el('label', {}, 'Size: ', sizeSelect(src, false, s.map_size)),
      el('label', {}, ' Patches: ', el('select', { 'aria-label': 'Patch size', onchange: (e) => { src.patch = Number(e.target.value); } },
        [[4, 'Very large'], [8, 'Large'], [16, 'Medium'], [32, 'Small'], [64, 'Very small']].map(([v, label]) =>
          el('option', { value: v, selected: v === src.patch }, `${label} (about ${fmtCount(Math.round(s.map_size / v))} m)`)))),
      el('label', {}, ' Seed: ', el('input', { type: 'number', min: 0, value: src.seed, style: 'width:90px', oninput: (e) => { src.seed = num(e.target.value); } })),
      el('button', { class: 'btn small', title: 'Another seed gives another map', onclick: () => { src.seed = Math.floor(Math.random() * 100000); renderPf(); } }, 'New seed'),
      el('div', { class: 'pf-shares' }, s.soil_types.map((name, i) => el('label', {}, name + ' % ',
        el('input', { type: 'number', min: 0, max: 100, value: src.shares[i], style: 'width:64px', oninput: (e) => { src.shares[i] = Math.max(0, Number(e.target.value) || 0); } })))),
      el('p', { class: 'muted' }, 'Patches of the four soil types that run into each other, each covering the share of the map given (the shares are taken in proportion). The same seed gives the same map.')];
    case 'uniform': return [el('label', {}, 'Soil type: ', el('select', { 'aria-label': 'Soil type', onchange: (e) => { src.soil = Number(e.target.value); } },
      s.soil_types.map((name, i) => el('option', { value: i, selected: i === src.soil }, `${i + 1}. ${name}`)))),
      el('label', {}, ' Size: ', sizeSelect(src, false, s.map_size)),
      el('p', { class: 'muted' }, 'A plain start for painting the soil types yourself, here or in GIANTS Editor.')];
    default: {
      const files = otherSoilFiles(s);
      if (!files.some((f) => f.path === src.existing)) src.existing = files[0].path;
      return [el('select', { 'aria-label': 'Soil map file of the map', onchange: (e) => { src.existing = e.target.value; } },
        files.map((f) => el('option', { value: f.path, selected: f.path === src.existing }, `${f.path} (${fmtCount(f.width)} px, ${fmtBytes(f.size)})`))),
      el('p', { class: 'muted' }, 'The map xml is pointed at this file. No file is written or changed.')];
    }
  }
}

function soilCard(s) {
  if (!pfUi.source) pfUi.source = startSource(s);
  const src = pfUi.source;
  const exists = !!(s.soil && s.soil.exists);
  const kinds = [s.pf ? ['mod', "One of the mod's soil maps"] : null, ['file', 'A PNG or GRLE file'], ['random', 'Random patches'],
    ['uniform', 'One soil type everywhere'], otherSoilFiles(s).length ? ['existing', 'Another soil map of this map'] : null].filter(Boolean);
  if (!kinds.some(([k]) => k === src.kind)) src.kind = kinds[0][0];
  const main = exists ? 'Replace the soil map' : s.enabled ? 'Give the map this soil map' : 'Set up Precision Farming';
  return el('div', { class: 'card pf-soil' },
    el('h2', {}, 'Soil map'),
    el('p', { class: 'muted' }, TEXTS.soilIntro),
    exists ? soilView(s) : null,
    el('h3', {}, exists ? 'Replace it' : 'Give the map a soil map'),
    el('div', { class: 'pf-form' },
      el('label', {}, 'From: ', el('select', { 'aria-label': 'Where the soil map comes from', onchange: (e) => { src.kind = e.target.value; renderPf(); } },
        kinds.map(([k, label]) => el('option', { value: k, selected: k === src.kind }, label)))),
      el('div', { class: 'pf-fields' }, sourceFields(s, src))),
    el('label', { class: 'pf-check' }, el('input', { type: 'checkbox', id: 'pfLink', checked: src.link, onchange: (e) => { src.link = e.target.checked; } }),
      ' Link it as the soilMap info layer of the map i3d'),
    el('div', { class: 'pf-buttons' }, el('button', { class: 'btn primary', onclick: () => setSoil(s, exists) }, main)));
}

function sourceRequest(src) {
  switch (src.kind) {
    case 'mod': return { kind: 'mod', name: src.name, size: src.keep ? null : src.size };
    case 'file': return { kind: 'file', path: src.path, size: src.keep ? null : src.size };
    case 'random': return { kind: 'random', size: src.size, seed: src.seed, patch: src.patch, shares: src.shares };
    case 'uniform': return { kind: 'uniform', soil: src.soil, size: src.size };
    default: return { kind: 'existing', path: src.existing };
  }
}

async function setSoil(s, exists) {
  const src = pfUi.source;
  if (src.kind === 'file' && !src.path) { toast('Choose the PNG or GRLE first.', true); return; }
  if (isDirty() && !(await ask('The settings below have changes that are not saved. They are dropped when the soil map is written.',
    'Unsaved settings', { okLabel: 'Drop them', danger: true }))) return;
  const existing = src.kind === 'existing';
  const target = existing ? src.existing : exists && /\.grle$/i.test(s.soil.path) ? s.soil.path : s.soil_dest;
  const title = mapTitle();
  const paras = [existing ? `Use ${target} as the soil map of ${title}?` : exists ? `Replace the soil map of ${title}?` : `Give ${title} a soil map of its own?`];
  if (!existing) {
    const created = !exists && !s.soil_files.some((f) => same(f.path, target));
    paras.push(`${target} is ${created ? 'created' : 'overwritten'}, and the map xml names it in <precisionFarming>.`);
  }
  if (src.link) paras.push('The map i3d gets a soilMap info layer on it (or its layer is pointed at it), so GIANTS Editor can paint it.');
  if (exists && !existing) paras.push('Savegames keep the soil they started with: the new soil map shows in a new savegame.');
  paras.push('Everything is backed up first and can be undone on the Backups tab.');
  if (!(await ask(paras.join('\n\n'), exists ? 'Replace the soil map' : 'Soil map', { okLabel: exists ? 'Replace' : 'Continue' }))) return;
  await pfRun('pf_set_soil', { request: { source: sourceRequest(src), link_i3d: src.link } }, 'Writing the soil map…',
    exists ? 'Soil map replaced' : 'Soil map set');
}

// ---- shared form parts ----

function numField(obj, key, { optional = false, width = 78, label = '', placeholder = '', step = 'any', scale = 1 } = {}) {
  const v = obj[key];
  return el('input', { type: 'number', step, min: 0, style: `width:${width}px`, 'aria-label': label, placeholder,
    value: v === null || v === undefined ? '' : String(Math.round(v * scale * 1e4) / 1e4),
    oninput: (e) => {
      const n = e.target.value === '' ? NaN : Number(e.target.value);
      obj[key] = Number.isFinite(n) ? n / scale : optional ? null : 0;
      refreshBar();
    } });
}

let listCounter = 0;

// An optional text field; with `suggestions`, the field offers them from a list of its own.
function textField(obj, key, { width = 150, suggestions = null, label = '' } = {}) {
  const list = suggestions ? 'pfList' + (++listCounter) : null;
  const input = el('input', { type: 'text', spellcheck: 'false', style: `width:${width}px`, 'aria-label': label, list,
    value: obj[key] ?? '', oninput: (e) => { obj[key] = e.target.value.trim() === '' ? null : e.target.value; refreshBar(); } });
  return list ? [input, el('datalist', { id: list }, suggestions.map((n) => el('option', { value: n })))] : input;
}

function threeWay(obj, key, label) {
  const value = obj[key] === true ? 'yes' : obj[key] === false ? 'no' : '';
  return el('label', {}, label, el('select', { onchange: (e) => { obj[key] = e.target.value === '' ? null : e.target.value === 'yes'; refreshBar(); } },
    [['', 'not set'], ['yes', 'yes'], ['no', 'no']].map(([v, t]) => el('option', { value: v, selected: v === value }, t))));
}

function triple(list, label) {
  while (list.length < 3) list.push(0);
  return ['first', 'second', 'third'].map((nth, i) => el('td', {}, numField(list, i, { width: 84, label: `${label}, ${nth} value` })));
}

function adder(placeholder, suggestions, onAdd) {
  const id = 'pfList' + (++listCounter);
  const input = el('input', { type: 'text', placeholder, list: id, style: 'width:190px', spellcheck: 'false' });
  const run = () => {
    const name = input.value.trim();
    if (!name) { toast(TEXTS.noName, true); return; }
    if (/[\s<>"'&]/.test(name)) { toast(TEXTS.badName, true); return; }
    onAdd(name);
  };
  input.addEventListener('keydown', (e) => { if (e.key === 'Enter') run(); });
  return el('span', { class: 'pf-adder' }, input, el('datalist', { id }, suggestions.map((n) => el('option', { value: n }))),
    el('button', { class: 'btn small', onclick: run }, 'Add'));
}

function templateSelect(entries, nameOf) {
  const select = el('select', {}, el('option', { value: '' }, 'Plain values'),
    entries.map((e) => el('option', { value: nameOf(e) }, 'Like ' + nameOf(e))));
  return select;
}

function missingLine(what, names, onAdd) {
  if (!names.length) return null;
  return el('div', { class: 'pf-warn' }, what + ': ',
    names.map((n) => el('button', { class: 'btn small', title: 'Add ' + n, onclick: () => onAdd(n) }, '+ ' + n)));
}

function defaultsLine(label, names) {
  return names.length ? el('p', { class: 'muted' }, label + ': ' + names.join(', ')) : null;
}

function fold(key, summary, body) {
  const d = el('details', { open: pfUi.open.has(key) }, el('summary', {}, summary), body);
  d.addEventListener('toggle', () => { if (d.open) pfUi.open.add(key); else pfUi.open.delete(key); });
  return d;
}

const overrides = (list, name, nameOf) => list.some((e) => same(nameOf(e), name));
const soilName = (s, i) => s.soil_types[i - 1] || '?';

// ---- nitrogen ----

function nitrogenCard(s) {
  const list = pfUi.edit.fruit_requirements;
  const mod = s.defaults.fruit_requirements;
  const missing = s.crops.filter((c) => !list.some((e) => same(e.name, c)) && !mod.some((e) => same(e.name, c)));
  const add = (name, template) => {
    if (list.some((e) => same(e.name, name))) { toast(`${name} already has a nitrogen requirement.`, true); return; }
    const from = mod.find((e) => same(e.name, template || name));
    const entry = from ? copy(from) : FALLBACK.requirement(name);
    entry.name = name.toUpperCase();
    list.push(entry);
    pfUi.open.add('req:' + entry.name.toUpperCase());
    renderPf();
  };
  const tmpl = templateSelect(mod, (e) => e.name);
  return el('div', { class: 'card pf-nitrogen' },
    el('h2', {}, `Nitrogen per crop (${fmtCount(list.length)})`),
    el('p', { class: 'muted' }, 'How much nitrogen a crop wants on each soil type, how much a harvest takes out again, and what the soil can yield against the base game (1.25 = 125 %). A crop the mod does not know needs an entry here; an entry for one it knows replaces the mod\'s values.'),
    missingLine(s.pf ? 'Crops of the map with no nitrogen requirement, in the map or in the mod' : 'Crops of the map with no nitrogen requirement in the map', missing, (n) => add(n)),
    list.length ? list.map((e, i) => requirementFold(s, list, e, i)) : el('p', { class: 'muted' }, TEXTS.noneSet),
    el('div', {}, adder('Crop (fruit type) name', s.crops.map((c) => c.toUpperCase()), (n) => add(n, tmpl.value)), ' starting from ', tmpl),
    defaultsLine('The mod has values for', mod.map((e) => e.name)));
}

function requirementFold(s, list, e, i) {
  while (e.soils.length < 4) {
    const next = Math.max(0, ...e.soils.map((x) => x.index)) + 1;
    e.soils.push({ index: next, target_level: 0, reduction: 0, reduction_forage: null, yield_potential: 1 });
  }
  const mod = s.defaults.fruit_requirements.find((m) => same(m.name, e.name));
  const summary = [el('b', {}, e.name), ' ', el('span', { class: 'muted' }, `target ${e.soils.map((x) => fmtCount(x.target_level)).join(' / ')} kg N/ha`),
    mod ? [' ', el('span', { class: 'tag' }, 'overrides the mod')] : null];
  const body = el('div', {},
    threeWay(e, 'always_allow_fertilization', 'Fertilise in every growth state: '),
    threeWay(e, 'ignore_overfertilization', ' No yield loss from too much nitrogen: '),
    threeWay(e, 'available_as_default_rate', ' Offered as default rate: '),
    tableBox(el('table', { class: 'pf-table' },
      el('tr', {}, ['Soil type', 'Target (kg N/ha)', 'Taken by a harvest', 'Taken as forage', 'Yield potential'].map((h) => el('th', {}, h))),
      e.soils.map((x) => el('tr', {}, el('td', {}, `${x.index}. ${soilName(s, x.index)}`),
        el('td', {}, numField(x, 'target_level', { label: 'Target' })), el('td', {}, numField(x, 'reduction', { label: 'Harvest' })),
        el('td', {}, numField(x, 'reduction_forage', { optional: true, placeholder: 'same', label: 'Forage' })),
        el('td', {}, numField(x, 'yield_potential', { step: 0.05, label: 'Yield potential' })))))),
    mod ? el('p', { class: 'muted' }, `The mod's own ${mod.name}: target ${mod.soils.map((x) => fmtCount(x.target_level)).join(' / ')}, harvest takes ${mod.soils.map((x) => fmtCount(x.reduction)).join(' / ')}, yield ${mod.soils.map((x) => fmtCount(x.yield_potential)).join(' / ')}.`,
      ' ', el('button', { class: 'btn small', onclick: () => { list[i] = Object.assign(copy(mod), { name: e.name }); renderPf(); } }, "Set to the mod's values")) : null,
    el('button', { class: 'btn danger small', onclick: () => { list.splice(i, 1); renderPf(); } }, mod ? "Remove (the mod's values apply again)" : 'Remove'));
  return fold('req:' + e.name.toUpperCase(), summary, body);
}

// ---- fertilisers ----

function fertiliserCard(s) {
  const rates = pfUi.edit.application_rates;
  const amounts = pfUi.edit.n_amounts;
  const modRates = s.defaults.application_rates;
  const modAmounts = s.defaults.n_amounts;
  const rows = [];
  for (const n of [...rates.map((r) => r.fill_type), ...amounts.map((a) => a.fill_type)])
    if (!rows.some((r) => same(r, n))) rows.push(n.toUpperCase());
  const missing = s.fertilizers.map((f) => f.toUpperCase()).filter((f) => !rows.some((r) => same(r, f)) && !modAmounts.some((a) => same(a.fill_type, f)));
  const add = (name, template) => {
    name = name.toUpperCase();
    if (rows.some((r) => same(r, name))) { toast(`${name} is already listed.`, true); return; }
    const t = template || 'LIQUIDFERTILIZER';
    const rate = modRates.find((r) => same(r.fill_type, t));
    rates.push(Object.assign(rate ? copy(rate) : FALLBACK.rate(name), { fill_type: name }));
    const amount = modAmounts.find((a) => same(a.fill_type, t));
    amounts.push({ fill_type: name, amount: amount ? amount.amount : 0.3 });
    renderPf();
  };
  const tmpl = templateSelect(modRates, (e) => e.fill_type);
  return el('div', { class: 'card pf-fertilisers' },
    el('h2', {}, `Fertilisers (${fmtCount(rows.length)})`),
    el('p', { class: 'muted' }, 'For each fertiliser fill type: how much of it is nitrogen, and how many kg of nitrogen per hectare are spread on each soil type. "Adjusts to the crop" lets the rate follow what the crop on the field still needs; manure and slurry usually have fixed rates. The regular rate is what the statistics compare against. A custom fertiliser also needs a spray type of type FERTILIZER in the map\'s spray types.'),
    missingLine('Fertiliser spray types of the map with no nitrogen content, in the map or in the mod', missing, (n) => add(n)),
    rows.length ? tableBox(el('table', { class: 'pf-table' },
      el('tr', {}, ['Fill type', 'Nitrogen', 'Adjusts to the crop', 'Regular rate', 'Soil 1', 'Soil 2', 'Soil 3', 'Soil 4', ''].map((h, i) =>
        el('th', { title: i >= 4 && i <= 7 ? soilName(s, i - 3) : null }, h))),
      rows.map((name) => fertiliserRow(s, name)))) : el('p', { class: 'muted' }, TEXTS.noneSet),
    el('div', {}, adder('Fertiliser fill type name', s.fertilizers.map((f) => f.toUpperCase()), (n) => add(n, tmpl.value)), ' starting from ', tmpl),
    defaultsLine('The mod has values for', modAmounts.map((a) => `${a.fill_type} (${trimNum(a.amount * 100)} % N)`)));
}

function fertiliserRow(s, name) {
  const rates = pfUi.edit.application_rates;
  const amounts = pfUi.edit.n_amounts;
  const amount = amounts.find((a) => same(a.fill_type, name));
  const holder = { v: amount ? amount.amount : null };
  const modAmount = s.defaults.n_amounts.find((a) => same(a.fill_type, name));
  const nField = numField(holder, 'v', { optional: true, width: 70, scale: 100, label: 'Nitrogen of ' + name,
    placeholder: modAmount ? trimNum(modAmount.amount * 100) : 'none' });
  nField.addEventListener('input', () => {
    const i = amounts.findIndex((a) => same(a.fill_type, name));
    if (holder.v === null) { if (i >= 0) amounts.splice(i, 1); } else if (i >= 0) amounts[i].amount = holder.v;
    else amounts.push({ fill_type: name, amount: holder.v });
    refreshBar();
  });
  const mine = rates.filter((r) => same(r.fill_type, name));
  const overridesMod = overrides(s.defaults.application_rates, name, (r) => r.fill_type) || !!modAmount;
  const dropRates = () => { for (let i = rates.length - 1; i >= 0; i--) if (same(rates[i].fill_type, name)) rates.splice(i, 1); };
  let cells;
  if (mine.length) {
    const r = mine[0];
    cells = [el('td', {}, threeWay(r, 'auto_adjust_to_fruit', '')), el('td', {}, numField(r, 'regular_rate', { optional: true, width: 70, label: 'Regular rate' })),
      [1, 2, 3, 4].map((index) => el('td', {}, soilRateField(r, index)))];
  } else {
    cells = [el('td', { colspan: 6 }, el('button', { class: 'btn small', onclick: () => {
      const from = s.defaults.application_rates.find((m) => same(m.fill_type, name));
      rates.push(Object.assign(from ? copy(from) : FALLBACK.rate(name), { fill_type: name }));
      renderPf();
    } }, 'Add application rates'), ' ', el('span', { class: 'muted' }, 'none set in the map'))];
  }
  return el('tr', {},
    el('td', {}, el('b', {}, name), overridesMod ? [' ', el('span', { class: 'tag', title: "The mod has values of its own for this fertiliser; the map's replace them." }, 'overrides the mod')] : null),
    el('td', {}, nField, ' %'),
    cells,
    el('td', {},
      mine.length ? el('button', { class: 'btn small', title: 'Take the application rates out, keep the nitrogen content', onclick: () => { dropRates(); renderPf(); } }, 'No rates') : null,
      el('button', { class: 'btn danger small', onclick: () => {
        dropRates();
        const i = amounts.findIndex((a) => same(a.fill_type, name));
        if (i >= 0) amounts.splice(i, 1);
        renderPf();
      } }, 'Remove')));
}

function soilRateField(r, index) {
  const soil = r.soils.find((x) => x.index === index);
  const holder = { v: soil ? soil.rate : null };
  const input = numField(holder, 'v', { optional: true, width: 64, label: 'Rate on soil ' + index });
  input.addEventListener('input', () => {
    const i = r.soils.findIndex((x) => x.index === index);
    if (holder.v === null) { if (i >= 0) r.soils.splice(i, 1); } else if (i >= 0) r.soils[i].rate = holder.v;
    else { r.soils.push({ index, rate: holder.v }); r.soils.sort((a, b) => a.index - b.index); }
    refreshBar();
  });
  return input;
}

// ---- seed rates ----

function seedCard(s) {
  const list = pfUi.edit.seed_rates;
  const mod = s.defaults.seed_rates;
  const missing = s.crops.filter((c) => !list.some((e) => same(e.name, c)) && !mod.some((e) => same(e.name, c)));
  const add = (name, template) => {
    if (list.some((e) => same(e.name, name))) { toast(`${name} already has a seed rate.`, true); return; }
    const from = mod.find((e) => same(e.name, template || name));
    const entry = from ? copy(from) : FALLBACK.seed(name);
    entry.name = name.toUpperCase();
    list.push(entry);
    pfUi.open.add('seed:' + entry.name.toUpperCase());
    renderPf();
  };
  const tmpl = templateSelect(mod, (e) => e.name);
  return el('div', { class: 'card pf-seeds' },
    el('h2', {}, `Seed rates (${fmtCount(list.length)})`),
    el('p', { class: 'muted' }, 'The three seed rates a planter can use for a crop (low, medium, high), how much seed each really uses, and what each yields on every soil type (1 = 100 %). Without an entry a crop is sown at one fixed rate.'),
    missingLine(s.pf ? 'Crops of the map with no seed rate, in the map or in the mod (not every crop is sown)' : 'Crops of the map with no seed rate in the map (not every crop is sown)', missing, (n) => add(n)),
    list.length ? list.map((e, i) => seedFold(s, list, e, i)) : el('p', { class: 'muted' }, TEXTS.noneSet),
    el('div', {}, adder('Crop (fruit type) name', s.crops.map((c) => c.toUpperCase()), (n) => add(n, tmpl.value)), ' starting from ', tmpl),
    defaultsLine('The mod has values for', mod.map((e) => e.name)));
}

function seedFold(s, list, e, i) {
  while (e.soils.length < 4) {
    const next = Math.max(0, ...e.soils.map((x) => x.index)) + 1;
    e.soils.push({ index: next, yields: [1, 1, 1] });
  }
  const mod = s.defaults.seed_rates.find((m) => same(m.name, e.name));
  const summary = [el('b', {}, e.name), ' ', el('span', { class: 'muted' }, `${e.rates.map((r) => fmtCount(r)).join(' / ')} seeds per m²`),
    mod ? [' ', el('span', { class: 'tag' }, 'overrides the mod')] : null];
  const body = el('div', {},
    tableBox(el('table', { class: 'pf-table' },
      el('tr', {}, ['', 'Low', 'Medium', 'High'].map((h) => el('th', {}, h))),
      el('tr', {}, el('td', {}, 'Seeds per m² (shown in the HUD)'), triple(e.rates, 'Seeds per m²')),
      el('tr', {}, el('td', {}, 'Litres of seed per m² (really used)'), triple(e.usages, 'Litres of seed per m²')),
      e.soils.map((x) => el('tr', {}, el('td', {}, `Yield on ${x.index}. ${soilName(s, x.index)}`), triple(x.yields, `Yield on ${x.index}. ${soilName(s, x.index)}`))))),
    mod ? el('p', { class: 'muted' }, `The mod's own ${mod.name}: ${mod.rates.map((r) => fmtCount(r)).join(' / ')} seeds per m², ${mod.usages.map((u) => fmtCount(u)).join(' / ')} l per m².`, ' ',
      el('button', { class: 'btn small', onclick: () => { list[i] = Object.assign(copy(mod), { name: e.name }); renderPf(); } }, "Set to the mod's values")) : null,
    el('button', { class: 'btn danger small', onclick: () => { list.splice(i, 1); renderPf(); } }, mod ? "Remove (the mod's values apply again)" : 'Remove'));
  return fold('seed:' + e.name.toUpperCase(), summary, body);
}

// ---- crop lists and cover crops ----

function nameList(s, key, title, text) {
  const c = pfUi.edit;
  const modList = s.defaults[key] || [];
  const on = c[key] !== null && c[key] !== undefined;
  const parts = [el('h3', {}, el('input', { type: 'checkbox', id: 'pfOn' + key, checked: on, onchange: (e) => { c[key] = e.target.checked ? [] : null; renderPf(); } }), ' ', title),
    el('p', { class: 'muted' }, text)];
  if (on) {
    const offered = s.crops.filter((crop) => !modList.some((m) => same(m, crop)));
    const extra = c[key].filter((n) => !offered.some((o) => same(o, n)));
    parts.push(el('div', { class: 'chips' }, [...offered, ...extra].map((name) => el('label', { class: 'pf-chip' },
      el('input', { type: 'checkbox', checked: c[key].some((n) => same(n, name)), onchange: (e) => {
        if (e.target.checked) { if (!c[key].some((n) => same(n, name))) c[key].push(name); }
        else c[key] = c[key].filter((n) => !same(n, name));
        refreshBar();
      } }), ' ', name))));
    parts.push(adder('Another crop name', [], (name) => { if (!c[key].some((n) => same(n, name))) c[key].push(name); renderPf(); }));
  }
  parts.push(defaultsLine("The mod's own list", modList));
  return parts;
}

function listsCard(s) {
  const covers = pfUi.edit.cover_crops;
  const mod = s.defaults.cover_crops;
  return el('div', { class: 'card pf-lists' },
    el('h2', {}, 'Crop sensor, tramlines and cover crops'),
    nameList(s, 'crop_sensor', 'Crops the crop sensor reads', 'A sprayer or spreader with a crop sensor measures the crop and sets the nitrogen rate by it. The mod has a list of crops it works on; a map adds its own crops with this.'),
    nameList(s, 'npc_tramlines', 'Crops with tramlines on NPC fields', "Fields the map's other farmers work get tramlines for the crops the mod lists; a map adds its own crops with this."),
    el('h3', {}, `Cover crop subsidies (${fmtCount(covers.length)})`),
    el('p', { class: 'muted' }, 'Money per hectare for growing a cover crop, on the easy, medium and hard economy.'),
    covers.length ? tableBox(el('table', { class: 'pf-table' }, el('tr', {}, ['Crop', 'Easy', 'Medium', 'Hard', ''].map((h) => el('th', {}, h))),
      covers.map((e, i) => el('tr', {}, el('td', {}, el('b', {}, e.name), overrides(mod, e.name, (m) => m.name) ? [' ', el('span', { class: 'tag' }, 'overrides the mod')] : null),
        triple(e.bonus_per_ha, 'Bonus for ' + e.name),
        el('td', {}, el('button', { class: 'btn danger small', onclick: () => { covers.splice(i, 1); renderPf(); } }, 'Remove')))))) : null,
    adder('Cover crop name', s.crops.map((c) => c.toUpperCase()), (name) => {
      if (covers.some((e) => same(e.name, name))) { toast(`${name} already has a bonus.`, true); return; }
      covers.push({ name: name.toUpperCase(), bonus_per_ha: mod.length ? [...mod[0].bonus_per_ha] : [200, 150, 100] });
      renderPf();
    }),
    defaultsLine('The mod pays for', mod.map((e) => `${e.name} (${e.bonus_per_ha.join(' / ')})`)));
}

// ---- TH PF Config ----

const FIXED_SOIL_IDS = ['generic', 'mapAS', 'mapAlpine', 'mapEU', 'mapFR', 'mapSA', 'mapUS'];
// The values the TH PF Config mod knows for a custom spray type's fields.
const TH_SUGGESTIONS = {
  parent: ['FERTILIZER', 'LIQUIDFERTILIZER', 'MANURE', 'LIQUIDMANURE', 'DIGESTATE', 'LIME', 'HERBICIDE'],
  group: ['FERTILIZER', 'MANURE', 'DIGESTATE', 'LIME', 'HERBICIDE'],
  sub_type: ['SOLID', 'LIQUID'],
};

function thCard(s) {
  const c = pfUi.edit;
  const th = c.th;
  const parts = [el('h2', {}, el('input', { type: 'checkbox', id: 'pfThOn', checked: !!th, onchange: (e) => {
    c.th = e.target.checked ? { disable_tramlines: null, soil_map_id: null, soil_map_size: null, spray_types: [] } : null;
    renderPf();
  } }), ' TH PF Config (<thPFConfig>)'),
  el('p', { class: 'muted' }, 'Read by the TH PF Config mod, not by Precision Farming itself: it lets a map register custom spray types with Precision Farming, switch the tramlines off, and take one of the mod\'s soil maps by name. It only does something when players have that mod too.')];
  if (th) {
    const ids = [...(s.pf ? s.pf.soil_maps : FIXED_SOIL_IDS)];
    if (th.soil_map_id && !ids.some((i) => i === th.soil_map_id.trim())) ids.push(th.soil_map_id.trim());
    parts.push(el('div', {}, threeWay(th, 'disable_tramlines', 'Tramlines off: '), ' Inject the mod\'s soil map: ',
      el('select', { onchange: (e) => { th.soil_map_id = e.target.value || null; if (!th.soil_map_id) th.soil_map_size = null; refreshBar(); } },
        el('option', { value: '' }, "None: the map's own soil map"), ids.map((i) => el('option', { value: i, selected: i === th.soil_map_id }, i))),
      ' at ', el('select', { onchange: (e) => { th.soil_map_size = e.target.value ? Number(e.target.value) : null; refreshBar(); } },
        el('option', { value: '' }, `Not set (${fmtCount(2048)})`), [1024, 2048, 4096, 8192, 16384].map((n) => el('option', { value: n, selected: n === th.soil_map_size }, fmtCount(n) + ' px')))));
    parts.push(el('h3', {}, `Custom spray types (${fmtCount(th.spray_types.length)})`),
      el('p', { class: 'muted' }, 'Tells the mod how to treat a spray type of the map it does not know. Maps write this in one of two ways, by parent (the base game fill type it behaves like) or by group and liquid; keep to the way the map already uses.'));
    if (th.spray_types.length) parts.push(tableBox(el('table', { class: 'pf-table' },
      el('tr', {}, ['Spray type', 'Parent', 'Group', 'Sub type', 'Liquid', 'Alias names', ''].map((h) => el('th', {}, h))),
      th.spray_types.map((t, i) => el('tr', {}, el('td', {}, el('b', {}, t.name)),
        el('td', {}, textField(t, 'parent', { width: 150, label: 'Parent', suggestions: TH_SUGGESTIONS.parent })),
        el('td', {}, textField(t, 'group', { width: 120, label: 'Group', suggestions: TH_SUGGESTIONS.group })),
        el('td', {}, textField(t, 'sub_type', { width: 90, label: 'Sub type', suggestions: TH_SUGGESTIONS.sub_type })),
        el('td', {}, threeWay(t, 'is_liquid', '')),
        el('td', {}, textField(t, 'alias_names', { width: 120, label: 'Alias names' })),
        el('td', {}, el('button', { class: 'btn danger small', onclick: () => { th.spray_types.splice(i, 1); renderPf(); } }, 'Remove')))))));
    parts.push(adder('Spray type name', s.fertilizers.map((f) => f.toUpperCase()), (name) => {
      if (th.spray_types.some((t) => same(t.name, name))) { toast(`${name} is already listed.`, true); return; }
      const first = th.spray_types[0];
      th.spray_types.push(first ? { name: name.toUpperCase(), parent: first.parent, group: first.group, sub_type: first.sub_type, is_liquid: first.is_liquid, alias_names: null }
        : { name: name.toUpperCase(), parent: null, group: 'FERTILIZER', sub_type: null, is_liquid: null, alias_names: null });
      renderPf();
    }));
  }
  return el('div', { class: 'card pf-th' }, parts);
}

// ---- removal ----

function removeCard(s) {
  const ticks = { soil_files: false, i3d_layer: false, th_config: false };
  const box = (key, label) => el('label', { class: 'pf-check' }, el('input', { type: 'checkbox', onchange: (e) => { ticks[key] = e.target.checked; } }), ' ', label);
  return el('div', { class: 'card pf-remove' },
    el('h2', {}, 'Remove it from this map'),
    el('p', { class: 'muted' }, 'Takes the <precisionFarming> element with all its settings out of the map xml. The soil map file and the layer in the map i3d stay unless ticked, so the setup can be brought back by pointing at the file again.'),
    s.soil && s.soil.exists ? box('soil_files', `Delete the soil map file too (${s.soil.path})`) : null,
    s.layer ? box('i3d_layer', 'Take the soilMap info layer out of the map i3d') : null,
    s.config.th ? box('th_config', 'Remove <thPFConfig> too') : null,
    el('div', { class: 'pf-buttons' }, el('button', { class: 'btn danger', onclick: () => removePf(s, ticks) }, 'Remove Precision Farming from this map')));
}

async function removePf(s, ticks) {
  const c = s.config;
  const n = c.fruit_requirements.length + c.application_rates.length + c.n_amounts.length + c.seed_rates.length + c.cover_crops.length;
  const paras = [`Take the Precision Farming setup out of ${mapTitle()}?`];
  if (s.enabled) paras.push(`<precisionFarming> goes from ${s.map_xml}${n ? `, with the ${plural(n, 'setting')} for crops and fertilisers it holds` : ''}.`);
  if (ticks.soil_files && s.soil) paras.push(`${s.soil.path} and the picture beside it are deleted.`);
  if (ticks.i3d_layer && s.layer) paras.push('The soilMap info layer goes from the map i3d.');
  if (ticks.th_config && c.th) paras.push('<thPFConfig> goes too.');
  paras.push('The mod still runs on the map afterwards, with its generic soil map and its own values. Everything is backed up first and can be undone on the Backups tab.');
  if (!(await ask(paras.join('\n\n'), 'Remove Precision Farming', { okLabel: 'Remove', danger: true }))) return;
  await pfRun('pf_remove', { request: Object.assign({}, ticks) }, 'Removing Precision Farming…', 'Precision Farming removed');
}

registerTab({ key: 'pf', label: 'PF Manager', order: 50, title: 'Precision Farming: soil map, nitrogen, fertilisers and seed rates',
  render: () => loadPf(false) });
