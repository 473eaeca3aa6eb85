// "Add to maps…" of the content library: one saved item compared with each of the user's maps (a
// dry run of content_sync per map, one at a time), the maps it can be added to ticked by the user,
// and the item added to them one after the other, each as a change the map's Backups tab can undo.

import { el, errText, fmtBytes, plural, toast, busy } from '../core/dom.js';
import { modalForm } from '../core/dialogs.js';
import { invoke } from '../core/shell.js';
import { mapId } from '../core/frame.js';

// The maps content is added to: the user's own, found on disk.
async function ownMaps() {
  const view = await busy('Loading…', () => invoke('library_get', { refresh: false }));
  if (!view) return null;
  return ((view.library && view.library.maps) || []).filter((m) => !m.reference && !m.missing);
}

// What the dry run says about the item: { addable, text, look }.
function verdict(plan, key) {
  const rows = plan.items || [];
  const own = rows.find((r) => r.key === key);
  if (!own) return { addable: false, text: 'nothing to add', look: 'muted' };
  if (own.action === 'blocked') return { addable: false, text: own.reason, look: 'warn' };
  if (own.action !== 'add') return { addable: false, text: own.reason || 'in the map already', look: 'muted' };
  const along = rows.filter((r) => r.key !== key && r.action === 'add');
  const missing = own.missing_fills || [];
  return {
    addable: true,
    look: missing.length ? 'warn' : 'good',
    text: 'can be added' + (along.length ? ', with ' + plural(along.length, 'item') + ' it needs' : '') +
      ': ' + plural(plan.new_files, 'file') + ', ' + fmtBytes(plan.new_bytes) +
      (missing.length ? '; the map would still lack ' + missing.join(', ') : ''),
    // What comes along, by the titles the library shows, for the row's tooltip.
    along: along.map((r) => (r.title || r.name) + ' (' + plural(r.new_files, 'file') + ', ' + fmtBytes(r.new_bytes) + ')'),
  };
}

// Opens the dialog for `entry` of the pack; `changed(openMapChanged)` is told once something was added.
export async function addToMaps(entry, packId, changed) {
  const maps = await ownMaps();
  if (!maps) return;
  const name = entry.title || entry.name;
  const chosen = new Set();
  const rows = new Map();
  const add = el('button', { class: 'btn primary', disabled: true, onclick: () => apply() }, 'Add');
  const update = () => {
    add.disabled = chosen.size === 0;
    add.textContent = chosen.size > 1 ? 'Add to ' + plural(chosen.size, 'map') : 'Add';
  };
  const list = el('div', { class: 'cs-list mg-sync-list' }, maps.length ? maps.map((m) => {
    const box = el('input', { type: 'checkbox', disabled: true, 'aria-label': m.title,
      onchange: () => { if (box.checked) chosen.add(m.id); else chosen.delete(m.id); update(); } });
    const status = el('span', { class: 'muted small cs-detail' }, 'Comparing…');
    rows.set(m.id, { box, status });
    return el('label', { class: 'cs-row', 'data-map': m.id }, box, el('span', { class: 'cs-name' }, m.title || m.id), status);
  }) : el('p', { class: 'muted' }, 'You have no maps to add it to. Reference maps are never offered.'));
  const box = el('div', { class: 'dialog cs-dialog', role: 'dialog', 'aria-modal': 'true' },
    el('h2', {}, 'Add ' + name + ' to maps'),
    el('p', { class: 'muted' }, 'Its files are copied into each map you tick and the map\'s lists are updated, after a backup that the map\'s Backups tab can undo.'),
    list,
    el('div', { class: 'dialog-buttons' }, el('button', { class: 'btn', onclick: () => dialog.close() }, 'Cancel'), add));
  const dialog = modalForm(box, () => false);

  for (const m of maps) {
    if (!box.isConnected) return;
    const row = rows.get(m.id);
    try {
      const plan = await invoke('content_sync', { id: m.id, packId, keys: [entry.key], apply: false });
      const v = verdict(plan, entry.key);
      row.box.disabled = !v.addable;
      row.status.className = 'small cs-detail ' + (v.look === 'muted' ? 'muted' : v.look === 'good' ? 'ct-note good' : 'ct-note warn');
      row.status.textContent = v.text;
      row.status.title = v.along && v.along.length ? 'Comes along: ' + v.along.join(', ') : '';
    } catch (e) {
      row.status.className = 'small cs-detail error-text';
      row.status.textContent = errText(e);
    }
  }

  async function apply() {
    const targets = maps.filter((m) => chosen.has(m.id));
    const done = [];
    for (const m of targets) {
      const result = await busy('Adding ' + name + ' to ' + (m.title || m.id) + '…',
        () => invoke('content_sync', { id: m.id, packId, keys: [entry.key], apply: true }));
      if (!result) break;
      if (result.applied) done.push(m);
    }
    dialog.close();
    if (!done.length) return;
    changed(done.some((m) => m.id === mapId()));
    toast('Added ' + name + ' to ' + done.map((m) => m.title || m.id).join(', ') + '. Their Backups tabs can undo it.');
  }
}
