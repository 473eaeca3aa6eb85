// The painter's values over the wire: read raw from the layer when a painting opens, and written
// back whole when it is saved.

import { toast, busy } from '../core/dom.js';
import { invokeBytes, invokeBuffer } from '../core/shell.js';
import { mapId, autoRefreshCaches } from '../core/frame.js';
import { dl, changed } from '../datalayers/state.js';
import { changedPixelsTail } from '../datalayers/actions.js';

// layer_values answers bytes: width, height and bytes per value, then the values. The values are
// viewed where they arrived (12 is a multiple of every element size), never copied.
export async function fetchLayerValues(id, path) {
  const buf = await invokeBuffer('layer_values', { id, path });
  const head = new DataView(buf, 0, 12);
  const width = head.getUint32(0, true);
  const height = head.getUint32(4, true);
  const bytes = head.getUint32(8, true);
  const Kind = bytes === 1 ? Uint8Array : bytes === 2 ? Uint16Array : Uint32Array;
  const values = new Kind(buf, 12, (buf.byteLength - 12) / bytes);
  return { width, height, values };
}

// The body is put together by the browser from the head and the values' own bytes: no copy of
// the layer is made here.
function savePaintedLayer(id, path, width, height, values) {
  const head = new DataView(new ArrayBuffer(12));
  head.setUint32(0, width, true);
  head.setUint32(4, height, true);
  head.setUint32(8, values.BYTES_PER_ELEMENT, true);
  const body = new Blob([head.buffer, new Uint8Array(values.buffer, values.byteOffset, values.byteLength)]);
  return invokeBytes('layer_paint_save', body, { 'x-map': id, 'x-layer': path });
}

// Saves the painting `p` to the map and layer it was made on; a painter already gone saves nothing.
export async function savePainter(p) {
  if (dl.painter !== p) return;
  if (!p.painted) { toast('Nothing to save.'); return; }
  const res = await busy('Writing the layer…', () => savePaintedLayer(p.mapId, p.layer.path, p.width, p.height, p.values));
  if (!res) return;
  p.dirty = false;
  p.painted = false;
  if (res.identical) { toast('The layer already has exactly this content - nothing was written.'); return; }
  p.legends = {}; // the legend tells what the file holds now
  const note = p.layer.path + ' saved' + changedPixelsTail(res);
  if (mapId() !== p.mapId) { toast(note); return; }
  await changed(note);
  autoRefreshCaches();
}
