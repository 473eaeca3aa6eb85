// The Data layers tab's list: a table of the map's layers with the actions of each row.

import { el, fmtCount, fmtBytes, breakablePath, tableBox } from '../core/dom.js';
import { dl, drawDataLayers } from './state.js';
import { fetchPictures } from './mapview.js';
import { exportLayer, replaceFromPng, copyIntoMap } from './actions.js';
import { paintLayer, paintRefusal } from '../painter/session.js';

export function layerListView() {
  const rows = dl.layers.map((l) => {
    const unreferenced = !l.referenced;
    const game = l.source === 'game';
    const paintTitle = paintRefusal(l);
    // The row's actions come first, so a table wider than its pane never scrolls them away.
    return el('tr', { 'data-path': l.path },
      el('td', { class: 'actions' }, el('div', { class: 'row-actions' },
        el('button', { class: 'btn small', disabled: l.missing, onclick: () => viewOnMap(l) }, 'View on map'),
        el('button', { class: 'btn small', disabled: l.missing || unreferenced, title: paintTitle, onclick: () => paintLayer(l) }, 'Paint…'),
        el('button', { class: 'btn small', disabled: l.missing, onclick: () => exportLayer(l) }, 'Export PNG'),
        game
          ? el('button', { class: 'btn small', disabled: l.missing, onclick: () => copyIntoMap(l) }, 'Copy into the map…')
          : el('button', { class: 'btn small', onclick: () => replaceFromPng(l) }, 'Replace from PNG…'))),
      el('td', { class: 'path' }, el('span', {}, breakablePath(l.path))),
      el('td', {}, l.kind.toUpperCase(), game ? el('span', { class: 'tag' }, 'base game') : null,
        l.missing ? el('span', { class: 'tag warn' }, 'not found') : null),
      el('td', { class: unreferenced ? 'role muted' : 'role' }, l.role),
      el('td', {}, l.channels === null || l.channels === undefined ? '-' : fmtCount(l.channels)),
      el('td', { class: 'size' }, l.missing ? '-' : fmtBytes(l.size)));
  });
  return [
    el('p', { class: 'muted' }, 'An imported PNG has to match the layer exactly (same size, same channels), and on a foliage layer ' +
      'every pixel has to use a foliage type that exists, or it is refused. GDM files are written in the same format as the original file.'),
    tableBox(el('table', { class: 'table data-layers' },
      el('thead', {}, el('tr', {}, ['', 'File', 'Type', 'Used for', 'Channels', 'Size'].map((h) =>
        el('th', { class: h === 'File' ? 'file' : null }, h)))),
      el('tbody', {}, rows))),
  ];
}

function viewOnMap(layer) {
  dl.view = 'map';
  if (!dl.shown[layer.path]) dl.shown[layer.path] = { opacity: 0.7, field: null };
  drawDataLayers();
  fetchPictures();
}
