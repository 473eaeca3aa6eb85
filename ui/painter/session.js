// A painting's life in the Data layers tab: opened on a layer with its values and picture, closed,
// or let go when the map changes, with a question first about unsaved painting.

import { busy } from '../core/dom.js';
import { ask } from '../core/dialogs.js';
import { invoke } from '../core/shell.js';
import { registerGuard } from '../core/registry.js';
import { mapId, mapArgs } from '../core/frame.js';
import { dl, shortName, drawDataLayers } from '../datalayers/state.js';
import { copyIntoMap } from '../datalayers/actions.js';
import { overviewUrl, overviewReading, readOverview } from '../datalayers/mapview.js';
import { fetchLayerValues } from './save.js';

export const discardQuestion = (p) => ask('Discard the unsaved painting on ' + shortName(p.layer) + '?', 'Unsaved changes', { okLabel: 'Discard' });

// Drops the painter; answers the note for the user when it held unsaved painting.
export function dropPainter() {
  const p = dl.painter;
  dl.painter = null;
  return p && p.dirty ? 'The unsaved painting on ' + shortName(p.layer) + ' was discarded: the map changed.' : undefined;
}

// Leaving the map, reading it afresh or reverting a change asks first about unsaved painting.
registerGuard(async () => {
  const p = dl.painter;
  if (!p || !p.dirty) return true;
  if (!(await discardQuestion(p))) return false;
  if (dl.painter === p) {
    dl.painter = null;
    drawDataLayers();
  }
  return true;
});

// Why a layer of the list cannot be painted, or null when it can.
export function paintRefusal(layer) {
  if (layer.missing) return 'The layer was not found.';
  if (!layer.referenced) return 'The map i3d does not use this file, so its channels are not known and it cannot be painted.';
  return null;
}

export async function paintLayer(layer) {
  const before = dl.painter;
  if (before && before.dirty) {
    if (!(await discardQuestion(before))) return;
    if (dl.painter === before) dl.painter = null;
  }
  let target = layer;
  if (layer.source === 'game') {
    const copy = await copyIntoMap(layer);
    if (!copy) return;
    target = dl.layers.find((l) => l.path === copy) || { ...layer, path: copy, source: 'map' };
  }
  const id = mapId();
  // The map picture comes with the map view's, read once a map.
  if (overviewUrl === undefined && !overviewReading) readOverview();
  // Both asked for at once: the picture's command reads the layer without the work lock.
  const opened = await busy('Converting the layer with grleconvert…', async () => {
    const [picture, values] = await Promise.all([
      invoke('layer_picture', mapArgs({ path: target.path, field: null })),
      fetchLayerValues(id, target.path),
    ]);
    return { picture, values };
  });
  if (!opened || mapId() !== id) {
    drawDataLayers(); // a painting given up for this one is gone from the tab too
    return;
  }
  const { picture, values } = opened;
  const fields = picture.fields;
  const parts = fields.some((f) => !f.whole) ? fields.filter((f) => !f.whole) : fields;
  const part = parts.includes(fields[picture.field]) ? fields[picture.field] : parts[0];
  const first = picture.legend.find((e) => e.value !== 4294967295);
  dl.painter = {
    mapId: id, layer: target, picture, fields, parts, part, values: values.values, width: values.width, height: values.height,
    limit: 2 ** (8 * values.values.BYTES_PER_ELEMENT) - 1, canvas: null, drawnPart: null, colors: null, box: null,
    brushValue: first ? first.value : 1, tool: 'brush', size: 4, dirty: false, painted: false,
  };
  drawDataLayers();
}

export async function closePainter(p) {
  if (dl.painter !== p) return;
  if (p.dirty && !(await discardQuestion(p))) return;
  if (dl.painter === p) dl.painter = null;
  drawDataLayers();
}
