// The parts the dialogs of the Farms tab share: their layer, their sections and notes, and the
// reference the game resolves for a file the user picked.

import { $, el } from '../core/dom.js';
import { mapDetail } from '../core/frame.js';
import { gameDir } from '../library/settings.js';

// A dialog of this tab on the dialog layer. Escape (while it is topmost and no question is open)
// and a press on the backdrop call `leave`; Ctrl+Enter (Cmd+Enter) calls `submit`.
export function dialogLayer(box, { leave, submit }) {
  const overlay = el('div', { class: 'overlay md-overlay' }, box);
  const topmost = () => {
    const open = [...document.querySelectorAll('.overlay')].filter((o) => !o.hidden);
    return open[open.length - 1] === overlay && $('busy').hidden;
  };
  const key = (ev) => {
    if (overlay.hidden || !topmost()) return;
    if (ev.key === 'Escape') { ev.preventDefault(); ev.stopImmediatePropagation(); leave(); }
    else if (ev.key === 'Enter' && (ev.ctrlKey || ev.metaKey)) { ev.preventDefault(); submit(); }
  };
  window.addEventListener('keydown', key, true);
  overlay.addEventListener('mousedown', (ev) => { if (ev.target === overlay) leave(); });
  document.body.append(overlay);
  return {
    overlay,
    close: () => { window.removeEventListener('keydown', key, true); overlay.remove(); },
  };
}

export const section = (title, ...body) => el('div', { class: 'fm-dsection' }, el('h4', {}, title), ...body);
export const note = (text) => el('p', { class: 'muted small' }, text);

// A file the user picked, as a reference the game resolves: inside the map folder "$mapdir$/…",
// inside the game's data folder "$data/…", else null.
export function referenceOf(picked) {
  const path = String(picked).replace(/\\/g, '/');
  const inside = (folder) => {
    const base = folder.replace(/\\/g, '/').replace(/\/+$/, '');
    return base && path.toLowerCase().startsWith(base.toLowerCase() + '/') ? path.slice(base.length + 1) : null;
  };
  const detail = mapDetail() || {};
  const inMap = inside((detail.entry && detail.entry.path) || '');
  if (inMap !== null) return `$mapdir$/${inMap}`;
  const game = gameDir();
  const inData = game ? inside(`${game}/data`) : null;
  return inData !== null ? `$data/${inData}` : null;
}

export const mapIsZip = () => { const d = mapDetail() || {}; return !!(d.entry && d.entry.kind === 'zip'); };
