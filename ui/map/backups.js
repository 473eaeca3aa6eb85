// The Backups tab: the open map's change history, with revert and delete.

import { $, el, plural, fmtBytes, busy, fmtCount } from '../core/dom.js';
import { ask, askDelete, menu } from '../core/dialogs.js';
import { invoke } from '../core/shell.js';
import { registerTab, mayLeave, provided } from '../core/registry.js';
import { mapId, setBadge, afterChange, dropCaches, tellOtherPages } from '../core/frame.js';

// Read afresh each time the tab is shown, so nothing of it is kept.
async function loadBackups() {
  const id = mapId();
  const list = await busy('Reading backups…', () => invoke('backups_list', { id }));
  if (!list || mapId() !== id) return;
  setBadge('backupCount', (list.items || []).length);
  renderBackups(list);
}

function backupFilesText(n) {
  return plural(n, 'file');
}

// What a backup holds, for its row: its files, and the bytes of those it keeps. A file the change
// created has nothing kept: the row says that nothing was there before.
function backupHoldsText(b) {
  const files = b.files || [];
  const created = files.filter((f) => !f.existed).length;
  if (files.length && created === files.length) {
    return (created === 1 ? '1 new file' : plural(created, 'new file')) + ': nothing was there before';
  }
  return [backupFilesText(files.length) + (created ? ' (' + fmtCount(created) + ' new)' : ''), fmtBytes(b.bytes || 0)].join(' · ');
}

// What the tab says without a backup: the map was never changed here, or its backups are gone.
const NO_CHANGES = 'No changes have been made to this map with the app yet. Anything you change is backed up here first.';
const NO_BACKUP_KEPT = 'No backup is kept for this map. Changes whose backups were deleted stay in the map and can ' +
  'no longer be reverted here. Anything you change from now on is backed up here first.';
const ALL_REVERTED = 'Every change backed up here was reverted. Anything you change from now on is backed up here first.';

// The maps whose last step in this tab was a revert: their empty list says so, not that backups
// were deleted.
const revertedLast = new Set();

function renderBackups(list) {
  const items = list.items || [];
  const total = items.reduce((a, b) => a + (b.bytes || 0), 0);
  const rows = items.map((b) => {
    const files = b.files || [];
    const blocked = b.blocked_by || null;
    const revert = el('button', { class: 'btn primary', disabled: !!blocked, title: blocked, onclick: () => revertBackup(b) }, 'Revert');
    const del = el('button', { class: 'btn danger', onclick: () => deleteBackup(b) }, 'Delete backup');
    return el('div', {
      class: 'backup-row', 'data-backup': b.id,
      oncontextmenu: (e) => menu(e, [
        ['Revert this change…', () => revertBackup(b), { disabled: !!blocked, title: blocked }],
        '-',
        ['Delete this backup…', () => deleteBackup(b), { danger: true }],
      ]),
    },
    el('div', { class: 'grow' },
      el('div', { class: 'title' }, b.action),
      el('div', { class: 'muted small' }, b.created + ' · ' + backupHoldsText(b)),
      el('details', {}, el('summary', {}, 'Files'),
        el('ul', {}, files.map((f) => el('li', {}, f.path + (f.existed ? '' : ' (created by this change)'))))),
      blocked ? el('div', { class: 'muted small blocked' }, blocked) : null),
    el('div', { class: 'actions' }, revert, del));
  });
  $('tab-backups').replaceChildren(el('div', { class: 'card' },
    el('h2', {}, 'Change history (' + fmtCount(items.length) + ')'),
    el('p', { class: 'muted' }, items.length
      ? 'Every change this app made to the map, newest first. ' + fmtBytes(total) + ' of backups.'
      : (!list.emptied ? NO_CHANGES : revertedLast.has(mapId()) ? ALL_REVERTED : NO_BACKUP_KEPT)),
    el('p', { class: 'muted small' }, 'Backups are kept outside the map folders in ', el('code', {}, list.store || '')),
    rows));
}

async function revertBackup(b) {
  const n = (b.files || []).length;
  const ok = await ask('Undo "' + b.action + '"?\n\n' +
    [backupFilesText(n), 'will be put back the way', n === 1 ? 'it was' : 'they were', 'before that change.'].join(' '),
  'Revert change', { okLabel: 'Revert' });
  if (!ok || !(await mayLeave({ reason: 'revert' }))) return;
  const id = mapId();
  const res = await busy('Restoring files…', () => invoke('backup_revert', { id, backupId: b.id }));
  if (res === undefined) return;
  revertedLast.add(id);
  // Any file of the map may be as it was, its descriptor included: the library entry (title,
  // author, version) is read again, and every view drops what it holds of the map.
  await provided('library').load(false);
  if (mapId() !== id) return;
  // The revert stands even when the library entry could not be read again: that comes as a warning.
  await afterChange('Reverted: ' + b.action + (res.warning ? '\n' + res.warning : ''), { reason: 'revert' });
}

async function deleteBackup(b) {
  const ok = await askDelete('Delete the backup for "' + b.action + '"?\n\nThe change stays in the map and can no longer be reverted.',
    'Delete backup', 'Delete');
  if (!ok) return;
  const res = await busy('Deleting…', () => invoke('backup_delete', { id: mapId(), backupId: b.id }).then(() => true));
  if (!res) return;
  revertedLast.delete(mapId());
  dropCaches({ reason: 'backup-deleted' });
  tellOtherPages('backup-deleted');
  loadBackups();
}

registerTab({
  key: 'backups', label: 'Backups', order: 150,
  badge: { id: 'backupCount', class: 'badge' },
  render: loadBackups,
  withoutI3d: true,
  showDetail: (detail) => setBadge('backupCount', detail.backups || 0),
});
