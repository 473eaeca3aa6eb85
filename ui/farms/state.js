// What the Farms tab's parts share with the tab: the farm map it holds and the change they raise.
import { changeSignal } from '../core/signal.js';

// The farm map as last read (size, lists, objects, farmlands, holders, notes), with the tab's own
// state. The pictures (overview, outline, grid, fields) are read once per map and kept across the
// tab's own changes, which set keepPictures before the reload. `view` is the map stage's view: the
// map drawn again stays where the user left it.

export const state = {
  id: '', map: null, ticked: new Set(), filter: { kinds: new Set(), missing: false, text: '' },
  pictures: null, keepPictures: false, overview: null,
  hiddenFarms: new Set(), switches: { lands: true, numbers: true, objects: true, fields: false },
  view: null, focus: null, popup: null, pick: null, cards: {}, tickedAs: null,
};

// `drawFarms` draws the tab again from what it holds; `reloadFarms` reads the map's farms and lists
// again first.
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
