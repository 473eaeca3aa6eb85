// What the Farms tab draws over its map: a marker per entry in the shape of its kind and the colour
// of its farm, the fields and the farmland numbers, and the popup of the clicked marker.

import { el, fmtCount } from '../core/dom.js';
import {
  MARKER_R, allEntries, entryKey, entryByKey, matches, farmInfo, farmKey, farmlandById, describeFarmland, inWords, grouped, svgEl, shapePath, tagChips, toggle,
} from './model.js';
import { iconBox } from './icons.js';
import { currentMap, stagePoint, focusEntry, showField } from './map.js';
import { openEntryEditor } from './editor.js';
import { state, drawFarms, farmParts } from './state.js';

function markerShown(e) {
  return state.switches.objects && e.pos && matches(e) && !state.hiddenFarms.has(farmKey(e));
}

// Markers and numbers keep their size on screen: the metres of one CSS pixel and of one marker
// unit, or null while the map is not laid out.
function markerScale(parts) {
  const width = parts.stage.mapRect().width;
  if (!width) return null;
  const px = state.map.size[0] / width;
  return { px, marker: px * Math.min(1, 0.55 + 0.2 * Math.log2(Math.max(1, state.view.k))) };
}

export function drawMarkers() {
  const parts = currentMap();
  const scale = parts && markerScale(parts);
  if (!scale) return;
  const { marker } = scale;
  const group = parts.markers;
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
    g.addEventListener('click', (ev) => { ev.stopPropagation(); state.popup = key; focusEntry(key, false); farmParts.scrollRowIntoView(key); drawPopup(); });
    g.addEventListener('contextmenu', (ev) => { ev.stopPropagation(); farmParts.entryMenu(ev, e); });
    g.addEventListener('mouseenter', () => { if (group.lastChild !== g) group.append(g); g.classList.add('hover'); farmParts.hoverRow(key, true); });
    g.addEventListener('mouseleave', () => { g.classList.remove('hover'); farmParts.hoverRow(key, false); });
    group.append(g);
  }
  drawPopup();
}

export function drawNumbers() {
  const parts = currentMap();
  const scale = parts && markerScale(parts);
  if (!scale) return;
  const { px } = scale;
  const fields = parts.fields;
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
  const numbers = parts.numbers;
  numbers.replaceChildren();
  if (!(state.switches.lands && state.switches.numbers && state.pictures && state.pictures.outline)) return;
  for (const land of state.map.farmlands) {
    const [x0, z0, x1, z1] = land.bounds;
    if (Math.min(x1 - x0, z1 - z0) / px <= 22) continue;
    numbers.append(svgEl('text', { class: 'fm-land-no' + (land.default_owned ? ' owned' : ''),
      transform: `translate(${land.label[0]} ${land.label[1]}) scale(${px})` }, svgEl('title', {}, describeFarmland(land)), String(land.id)));
  }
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

export function drawPopup() {
  const parts = currentMap();
  if (!parts) return;
  const box = parts.popup;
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
        el('button', { class: 'btn small', onclick: () => { toggle(key); box.dataset.key = ''; drawFarms(); } }, ticked ? 'Untick' : 'Tick to move or remove'),
        el('button', { class: 'btn small', onclick: () => focusEntry(key, true) }, 'Zoom to it'),
        el('button', { class: 'btn small', onclick: () => openEntryEditor(e) }, 'Edit…')));
  }
  const view = parts.stage.stage;
  const scale = markerScale(parts);
  if (!scale) { box.hidden = true; return; }
  let [x, , z] = e.pos;
  if (e.kind === 'handTools') { x += 9 * scale.marker; z -= 9 * scale.marker; }
  const [sx, sy] = stagePoint(x, z);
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

export function closePopup() {
  state.popup = null;
  drawPopup();
}

Object.assign(farmParts, { drawMarkers, drawNumbers, drawPopup, closePopup });
