// What the feature modules register when they load, so that the frame knows its tabs, the caches
// to drop and the parts other modules offer without a list of its own.

// ---- tabs ----

// A tab: { key, label, order, title?, badge?: { id, class }, render?, showDetail?, withoutI3d? }.
// `withoutI3d` marks the tabs that still work while the map i3d is missing or unreadable.
// `render()` runs each time the tab is shown; `showDetail(detail)` each time the open map is read
// (open_map's answer), for tabs drawn from it and for badges. The tab's view is #tab-<key>.
const tabList = [];

export function registerTab(tab) {
  console.assert(typeof tab.key === 'string' && tab.key !== '' && typeof tab.label === 'string' && Number.isFinite(tab.order),
    'a tab needs a key, a label and an order');
  console.assert(!tabList.some((t) => t.key === tab.key), 'tab registered twice: ' + tab.key);
  tabList.push(tab);
  tabList.sort((a, b) => a.order - b.order);
}

// The registered tabs in their order along the tab bar.
export const tabs = () => tabList.slice();

export const tabOf = (key) => tabList.find((t) => t.key === key) || null;

// ---- caches ----

// Why the views are told to drop what they hold: { reason, from }.
//   reason 'change'         a command changed the open map (`from`: the tab that made the change,
//                           when it keeps its own data up to date)
//          'revert'         a backup was reverted: any file of the map may be as it was before
//          'backup-deleted' a backup was deleted: the map is unchanged, its change history is not
//          'other-map'      another map (or none) is open now, or the same one is opened afresh
// A drop function may answer a text for the user: what it had to throw away that was not saved
// (the frame shows it once the map is read again).
const dropList = [];

export function registerDrop(drop) {
  dropList.push(drop);
}

// Drops every cache; answers the texts the drops gave.
export function dropAll(why) {
  const notes = [];
  for (const drop of dropList) {
    const note = drop(why);
    if (typeof note === 'string' && note) notes.push(note);
  }
  return notes;
}

// ---- unsaved work ----

// Views holding work that is not saved yet (the layer painter) are asked before the open map is
// left, read afresh or reverted: `guard(why) -> Promise<boolean>`, `why` as for the drops. A guard
// that answers false keeps everything as it is; one that answers true has let its work go.
const guardList = [];

export function registerGuard(guard) {
  guardList.push(guard);
}

export async function mayLeave(why) {
  for (const guard of guardList) {
    if (!(await guard(why))) return false;
  }
  return true;
}

// ---- contributions ----

// Pieces one view draws for another, in `order`: the Overview's cards ('overview-card':
// detail -> element or null) and the buttons of its Mod card ('mod-buttons': () -> elements).
const slots = new Map();

export function contribute(slot, order, make) {
  if (!slots.has(slot)) slots.set(slot, []);
  const list = slots.get(slot);
  list.push({ order, make });
  list.sort((a, b) => a.order - b.order);
}

export const contributions = (slot) => (slots.get(slot) || []).map((c) => c.make);

// ---- parts ----

// Parts a module offers to the frame and to modules that load before it, by name, so that no
// import goes both ways: 'library', 'settings' (also fileManager(): "Explorer" or "file manager",
// by the platform the program names) and 'manager' (the content library window:
// render(), takeStale(), dropEdits() and openItem(packId, key)) for the frame; 'content' (the
// content tabs' held answer: drop() and reload(), for the library view); 'contentSave',
// 'contentSync' and 'contentRemoval' for the content tabs; 'updates' (the updater's state:
// statusText(), set(), showNotes(), current()) for the settings page; 'xmlEditor' (open(file,
// line)), 'dataLayers' (openInPainter(path), for the PF soil map), 'testFixes' and 'testDetail' for
// the views that offer them. All of these are always there (`need`); `provided` answers null for a
// name nothing offers.
const parts = new Map();

export function provide(name, part) {
  console.assert(!parts.has(name), 'part provided twice: ' + name);
  parts.set(name, part);
}

export const provided = (name) => parts.get(name) || null;

// A part that is always there once the modules have loaded.
export function need(name) {
  const part = provided(name);
  console.assert(part, 'no module provides ' + name);
  return part;
}
