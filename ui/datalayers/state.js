// What the Data layers tab and its painter share: the open map's layers and views, and how a layer
// is named to the user.

import { afterChange } from '../core/frame.js';
import { fittedView } from '../core/layerstage.js';
import { changeSignal } from '../core/signal.js';

// Everything but `view` belongs to the open map and never outlives it. The painter belongs to the
// map and the layer it was opened on (`mapId`, `layer`): a save goes there, whatever is open.
export const dl = {
  layers: [],
  view: 'list',
  shown: {},        // path -> { picture, opacity, field, status, error, legendOpen }
  zoom: fittedView(), // the view of the map, shared by the map view and the painter
  painter: null,    // the open painting, see paintLayer (painter/session.js)
};

export const shortName = (layer) => (layer.referenced ? layer.role : layer.path.split('/').pop());

// The tab's own changes: an open painter is kept.
export const changed = (message) => afterChange(message, { from: 'data' });

// The tab draws itself again, or reads the map's layers first, when a part or the painter says so:
// they raise it here and never import the tab.
export const dataLayersChanged = changeSignal();
export const drawDataLayers = () => { dataLayersChanged.emit({ load: false }); };
export const reloadDataLayers = () => dataLayersChanged.emit({ load: true });
