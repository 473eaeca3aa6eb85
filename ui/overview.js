'use strict';
// The Overview tab: tiles picked from the map report, the problems of the foliage layers, the
// required-mods card and one card per report group. Drawn from open_map's answer.

function reportRow(detail, title, label) {
  const group = (detail.overview || []).find((g) => g.title === title);
  if (!group) return undefined;
  const row = group.rows.find((r) => r[0] === label);
  return row ? row[1] : undefined;
}

function overviewTiles(detail) {
  const tiles = [];
  const add = (label, value) => {
    if (value === undefined) return;
    tiles.push(el('div', { class: 'ov-tile' }, el('div', { class: 'ov-tile-value' }, value), el('div', { class: 'ov-tile-label' }, label)));
  };
  add('Map size', reportRow(detail, 'Terrain', 'Map size'));
  const multi = ((detail.info && detail.info.layers) || []).find((l) => l.type_bits > 0);
  if (multi) add('Foliage types', multi.types.length + ' / ' + multi.capacity);
  add('Farmlands', reportRow(detail, 'Content', 'Farmlands'));
  add('Fields', reportRow(detail, 'Content', 'Fields (i3d)'));
  add('Default placeables', reportRow(detail, 'Content', 'Default placeables'));
  add('Files', reportRow(detail, 'Files', 'Files'));
  add('Unpacked size', reportRow(detail, 'Files', 'Unpacked size'));
  return el('div', { class: 'ov-tiles' }, tiles);
}

function overviewProblems(detail) {
  const info = detail.info || {};
  const items = [...(info.problems || [])];
  for (const layer of info.layers || []) {
    for (const p of layer.problems || []) items.push(layer.file_ref + ': ' + p);
  }
  return el('div', { class: 'card ov-card' },
    el('h2', {}, 'Problems (' + items.length + ')'),
    items.length ? el('ul', { class: 'ov-problems' }, items.map((p) => el('li', { class: 'problem' }, p))) : el('p', { class: 'muted' }, 'None'));
}

function overviewGroupCard(group) {
  const wide = group.title.startsWith('Map settings') || group.title.startsWith('Extra');
  const body = group.rows.length
    ? el('dl', { class: 'ov-rows' }, group.rows.map(([label, value]) => [el('dt', {}, label), el('dd', {}, value === '' ? '-' : value)]))
    : el('p', { class: 'muted' }, 'None');
  let buttons = null;
  if (group.title === 'Mod') {
    const list = [];
    if (typeof modDescButtons === 'function') list.push(...modDescButtons());
    if (typeof mapOptionsButton === 'function') list.push(mapOptionsButton());
    if (list.length) buttons = el('div', { class: 'ov-buttons' }, list);
  }
  return el('div', { class: 'card ov-card' + (wide ? ' wide' : ''), 'data-group': group.title }, el('h2', {}, group.title), body, buttons);
}

function drawOverview(detail) {
  const view = $('tab-overview');
  view.replaceChildren();
  if (!detail) return;
  const cards = [overviewProblems(detail)];
  // Cards other tabs contribute (map check, required mods, trees) when their scripts are loaded.
  if (typeof mapCheckCard === 'function') cards.push(mapCheckCard(detail));
  if (typeof requiredModsCard === 'function') cards.push(requiredModsCard(detail));
  if (typeof treesCard === 'function') cards.push(treesCard(detail));
  for (const group of detail.overview || []) cards.push(overviewGroupCard(group));
  view.append(overviewTiles(detail), el('div', { class: 'ov-cards' }, cards));
}

detailDrawers.overview = drawOverview;
