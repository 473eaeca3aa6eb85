// What a row of the layer list does to the map's files, with the questions asked first: export to
// PNG, replace from a PNG, copy a base-game layer into the map.

import { plural, fmtCount, fmtBytesApart, toast, busy, errText } from '../core/dom.js';
import { ask, tellExported } from '../core/dialogs.js';
import { invoke, dialog } from '../core/shell.js';
import { mapId, mapArgs, autoRefreshCaches } from '../core/frame.js';
import { dl, shortName, changed, reloadDataLayers } from './state.js';

// The PNG last exported of each layer ("map id\nlayer path"), while the program runs: the file
// dialog of "Replace from PNG…" starts there.
const exported = new Map();
const exportKey = (id, path) => id + '\n' + path;

export async function exportLayer(layer) {
  const id = mapId();
  const path = await busy('Converting to PNG…', () => invoke('layer_export', { id, path: layer.path }));
  if (!path) return;
  exported.set(exportKey(id, layer.path), path);
  if (mapId() === id) reloadDataLayers();
  await tellExported(path, () => invoke('open_path', { path, reveal: true }).catch((e) => toast(errText(e), true)));
}

const hasPixelCounts = (res) => res.changed_pixels !== null && res.changed_pixels !== undefined;

// The question before a PNG replaces a layer, from the preview's answer.
export function replaceQuestion(layerPath, png, plan) {
  const what = hasPixelCounts(plan)
    ? fmtCount(plan.changed_pixels) + ' of ' + plural(plan.total_pixels, 'pixel') + ' would change (' +
      (plan.total_pixels ? (100 * plan.changed_pixels / plan.total_pixels) : 0).toFixed(2) + '%).'
    : 'The file would go from ' + fmtBytesApart(plan.old_size, plan.new_size).join(' to ') + '.';
  return 'Replace ' + layerPath + ' with the content of ' + png + '?\n\n' + what + '\n\n' +
    'If that is far more than you edited, this is probably the wrong PNG. The current file is backed up and the change can be reverted on the Backups tab.';
}

// " (1,234 pixels changed)." after a change of a GDM layer, "." otherwise.
export const changedPixelsTail = (res) => (hasPixelCounts(res) ? ' (' + plural(res.changed_pixels, 'pixel') + ' changed).' : '.');

export async function replaceFromPng(layer) {
  const id = mapId();
  const png = await dialog.open({ title: 'Select the PNG to replace ' + layer.path,
    filters: [{ name: 'PNG image', extensions: ['png'] }], defaultPath: exported.get(exportKey(id, layer.path)) });
  if (!png || mapId() !== id) return;
  const plan = await busy('Encoding and checking the PNG…', () => invoke('layer_import', { id, path: layer.path, png, apply: false }));
  if (!plan) return;
  if (plan.identical) { toast(layer.path + ' already has exactly this content - nothing to change.'); return; }
  if (!(await ask(replaceQuestion(layer.path, png, plan), 'Replace data layer', { okLabel: 'Replace' }))) return;
  const res = await busy('Writing the layer…', () => invoke('layer_import', { id, path: layer.path, png, apply: true }));
  if (!res || mapId() !== id) return;
  await changed(layer.path + ' replaced' + changedPixelsTail(res));
  autoRefreshCaches();
}

// A base-game layer gets a copy of its own first; answers the copy's path, or null.
export async function copyIntoMap(layer) {
  if (layer.missing) { toast(layer.path + ' was not found. Set the game folder in Settings first.', true); return null; }
  const ok = await ask(shortName(layer) + ' is read straight from the base game:\n' + layer.path + '\n\nBase game files are never ' +
    'changed. Copy this layer into the map and point the map i3d at the copy, so the map has data of its own that can be edited?' +
    '\n\nThe i3d is backed up and the change can be reverted on the Backups tab.', 'Copy the layer into the map', { okLabel: 'Copy into the map' });
  if (!ok) return null;
  const copy = await busy('Copying the layer into the map…', () => invoke('layer_localize', mapArgs({ path: layer.path })));
  if (!copy) return null;
  if (dl.shown[layer.path]) { dl.shown[copy] = dl.shown[layer.path]; delete dl.shown[layer.path]; }
  await changed('Copied to ' + copy + '. The map now uses its own copy.');
  return copy;
}
