// The main window's entry. The page's feature modules run before the document is loaded and have
// registered their tabs, caches and parts by then; the frame starts from what they registered.

import { start } from './core/frame.js';

window.addEventListener('DOMContentLoaded', start);
