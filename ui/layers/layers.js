// The "Terrain layers" section of the map check card: every height, weight, density and info
// layer of the open map with its file, size, metres per pixel and channels. The list is asked
// for the first time the section is opened, once per drawing of the card. The map check card
// takes the section from the part 'terrainLayers' ({ section }).

import { el, fmtCount, toast, errText, tableBox, fmtSides } from '../core/dom.js';
import { invoke } from '../core/shell.js';
import { provide } from '../core/registry.js';
import { mapArgs } from '../core/frame.js';

const WEIGHT_MAP = 'Weight map';

// The weight maps folded into one row after all the others: "Weight maps (n)", the first one's
// file (with "and n more" when there are several) and its other cells.
export function foldWeightMaps(rows) {
  const weights = rows.filter((r) => r.kind.startsWith(WEIGHT_MAP));
  const others = rows.filter((r) => !r.kind.startsWith(WEIGHT_MAP));
  if (!weights.length) return others;
  const first = weights[0];
  const file = weights.length === 1 ? first.file : first.file + ' and ' + (weights.length - 1) + ' more';
  return [...others, { ...first, kind: 'Weight maps (' + fmtCount(weights.length) + ')', file }];
}

const metresText = (m) => (m === null || m === 0 ? '-' : (Math.round(m * 1000) / 1000).toString());
const channelsText = (c) => (c === null || c === undefined ? '-' : String(c));

export function layersTable(rows) {
  const head = ['Layer', 'File', 'Pixels', 'Metres per pixel', 'Channels'];
  return tableBox(el('table', { class: 'table' },
    el('thead', {}, el('tr', {}, head.map((h) => el('th', {}, h)))),
    el('tbody', {}, foldWeightMaps(rows).map((r) => el('tr', {},
      el('td', {}, r.kind),
      el('td', {}, r.file),
      el('td', {}, fmtSides(r.width, r.height)),
      el('td', {}, metresText(r.metres_per_pixel)),
      el('td', {}, channelsText(r.channels)))))));
}

// A collapsed section that reads the list the first time it is opened.
export function terrainLayersSection() {
  const body = el('div', {});
  const section = el('details', { class: 'ct-section' },
    el('summary', {}, 'Terrain layers'),
    el('p', { class: 'muted' }, 'every height, weight, density and info layer with its size'),
    body);
  let asked = false;
  section.addEventListener('toggle', async () => {
    if (!section.open || asked) return;
    asked = true;
    try {
      const rows = await invoke('map_layers', mapArgs());
      body.replaceChildren(layersTable(rows));
    } catch (e) {
      toast(errText(e), true);
    }
  });
  return section;
}

provide('terrainLayers', { section: terrainLayersSection });
