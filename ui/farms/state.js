// What the Farms tab's parts share with the tab: the change they raise. `drawFarms` draws the tab
// again from what it holds; `reloadFarms` reads the map's farms and lists again first.
import { changeSignal } from '../core/signal.js';

export const farmsChanged = changeSignal();
export const drawFarms = () => farmsChanged.emit({ load: false });
export const reloadFarms = () => farmsChanged.emit({ load: true });

// The drawings and dialogs of one part that another part starts. Each part fills in its own as it
// loads (the tab imports every part before anything is drawn), so that the map calls the list and
// the list the map through here, and no part imports a part that imports it back.
export const farmParts = {
  renderList: null, hoverRow: null, scrollRowIntoView: null, entryMenu: null, // list.js
  drawMarkers: null, drawNumbers: null, drawPopup: null, closePopup: null, // mapdraw.js
  openAddDialog: null, // add.js
};
