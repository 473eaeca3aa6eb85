// The Overview tab: tiles picked from the map report, the problems of the foliage layers, the
// cards other views contribute (required mods, ...) and one card per report group. Drawn from
// open_map's answer.

import { $, el, fmtCount, groupNumbers } from '../core/dom.js';
import { registerTab, contributions } from '../core/registry.js';
// The map check's card comes first among the contributed cards.
import './mapcheck.js';

// Groups of file references from map.xml: their long paths get the full width.
const WIDE_GROUPS = ['map_settings', 'fruit_types'];
// Groups whose values are counts and sizes, written by the back end without separators; the mod's
// facts (version, ids) and file names are shown as written.
const COUNTED_GROUPS = ['terrain', 'foliage', 'content', 'files'];

// The value of a report row, found by the keys of its group and its row.
function reportRow(detail, groupKey, rowKey) {
  const group = (detail.overview || []).find((g) => g.key === groupKey);
  const index = group ? group.row_keys.indexOf(rowKey) : -1;
  return index >= 0 ? group.rows[index][1] : undefined;
}

function overviewTiles(detail) {
  const tiles = [];
  const add = (label, value) => {
    if (value === undefined) return;
    tiles.push(el('div', { class: 'ov-tile' }, el('div', { class: 'ov-tile-value' }, groupNumbers(value)), el('div', { class: 'ov-tile-label' }, label)));
  };
  add('Map size', reportRow(detail, 'terrain', 'map_size'));
  const multi = ((detail.info && detail.info.layers) || []).find((l) => l.type_bits > 0);
  if (multi) add('Foliage types', fmtCount(multi.types.length) + ' / ' + fmtCount(multi.capacity));
  add('Farmlands', reportRow(detail, 'content', 'farmlands'));
  add('Fields', reportRow(detail, 'content', 'fields'));
  add('Default placeables', reportRow(detail, 'content', 'default_placeables'));
  add('Files', reportRow(detail, 'files', 'files'));
  add('Unpacked size', reportRow(detail, 'files', 'unpacked_size'));
  return el('div', { class: 'ov-tiles' }, tiles);
}

// The foliage layers' own problems. The map check's card counts everything else; the heading
// names the layers so that "0" here never reads as "nothing wrong with the map".
function overviewProblems(detail) {
  const card = (heading, body) => el('div', { class: 'card ov-card', 'data-group': 'Foliage layer problems' }, el('h2', {}, heading), body);
  if (detail.i3d_problem) return card('Foliage layer problems', el('p', { class: 'muted' }, 'Not read: the foliage layers are in the map i3d.'));
  const info = detail.info || {};
  const items = [...(info.problems || [])];
  for (const layer of info.layers || []) {
    for (const p of layer.problems || []) items.push(layer.file_ref + ': ' + p);
  }
  return card('Foliage layer problems (' + fmtCount(items.length) + ')',
    items.length ? el('ul', { class: 'ov-problems' }, items.map((p) => el('li', { class: 'problem' }, groupNumbers(p))))
      : el('p', { class: 'muted' }, 'None in the foliage layers. The map check below looks at the rest of the map.'));
}

function overviewGroupCard(group) {
  const wide = WIDE_GROUPS.includes(group.key);
  const shown = COUNTED_GROUPS.includes(group.key) ? groupNumbers : (value) => value;
  const body = group.rows.length
    ? el('dl', { class: 'ov-rows' }, group.rows.map(([label, value]) => [el('dt', {}, label), el('dd', {}, value === '' ? '-' : shown(value))]))
    : el('p', { class: 'muted' }, 'None');
  let buttons = null;
  if (group.key === 'mod') {
    // The buttons other views offer for the mod (descriptor dialogs, map options).
    const list = contributions('mod-buttons').flatMap((make) => make());
    if (list.length) buttons = el('div', { class: 'ov-buttons' }, list);
  }
  return el('div', { class: 'card ov-card' + (wide ? ' wide' : ''), 'data-group': group.title }, el('h2', {}, group.title), body, buttons);
}

function drawOverview(detail) {
  const view = $('tab-overview');
  view.replaceChildren();
  if (!detail) return;
  const cards = [overviewProblems(detail)];
  // Cards other views contribute (map check, required mods, trees), in their order.
  for (const make of contributions('overview-card')) cards.push(make(detail));
  for (const group of detail.overview || []) cards.push(overviewGroupCard(group));
  view.append(overviewTiles(detail), el('div', { class: 'ov-cards' }, cards));
}

registerTab({ key: 'overview', label: 'Overview', order: 10, showDetail: drawOverview, withoutI3d: true });
