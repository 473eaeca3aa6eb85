// The "How channels work" tab: a fixed text, written in index.html as the tab's view.

import { registerTab } from './core/registry.js';

registerTab({ key: 'help', label: 'How channels work', order: 160, withoutI3d: true });
