// Tabs of features this build does not have yet. They keep their place, label and tip on the tab
// bar and show an empty view, as they always have; a feature's own module takes its entry over
// from here once it exists.

import { registerTab } from './core/registry.js';

const PENDING_TABS = [
  { key: 'rowcrop', label: 'Row crop', order: 40 },
  { key: 'farms', label: 'Farms & placeables', order: 70 },
  { key: 'setup', label: 'Map setup', order: 90, title: 'Weather and seasons, collectibles, map hotspots, AI and the other lists map.xml names' },
  { key: 'trees', label: 'Trees', order: 100, title: 'Every kind of tree of the map, how many are placed and how far their LODs and physical tree are drawn' },
  { key: 'objects', label: 'Objects', order: 110, title: 'Placeables, productions, objects placed in the i3d and shapes built into it, and how far they are drawn' },
];

for (const tab of PENDING_TABS) registerTab(tab);
