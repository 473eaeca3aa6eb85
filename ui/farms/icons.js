// The pictures of the entries, read from their store data when their box comes into sight.

import { el } from '../core/dom.js';
import { invoke } from '../core/shell.js';
import { state } from './state.js';

const icons = new Map();  // `${mapId}\n${filename}` -> picture record or null (kept while the app runs)

const iconObserver = new IntersectionObserver((seen) => {
  for (const item of seen) {
    if (!item.isIntersecting) continue;
    iconObserver.unobserve(item.target);
    fillIcon(item.target);
  }
}, { rootMargin: '200px' });

async function fillIcon(box) {
  const id = state.id;
  const filename = box.dataset.filename;
  const key = `${id}\n${filename}`;
  if (!icons.has(key)) {
    icons.set(key, null);
    try { icons.set(key, await invoke('object_icon', { id, filename })); } catch { icons.set(key, null); }
  }
  const pic = icons.get(key);
  if (pic) box.replaceChildren(el('img', { src: pic.url, alt: '' }));
}

export function iconBox(e, size = 40) {
  const box = el('span', { class: 'fm-icon', style: `width:${size}px;height:${size}px` });
  if (e.filename) {
    box.dataset.filename = e.filename;
    iconObserver.observe(box);
  }
  return box;
}
