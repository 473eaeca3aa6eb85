// Tabs of features this build does not have yet. They keep their place, label and tip on the tab
// bar and show an empty view, as they always have; a feature's own module takes its entry over
// from here once it exists.

import { registerTab } from './core/registry.js';

const PENDING_TABS = [
  { key: 'rowcrop', label: 'Row crop', order: 40 },
  { key: 'pf', label: 'PF Manager', order: 50, title: 'Precision Farming: soil map, nitrogen, fertilisers and seed rates' },
];

for (const tab of PENDING_TABS) registerTab(tab);
