// The "File audit" tab: every file the game reaches from modDesc.xml, the references that find
// nothing, other mods the map needs, letter-case mismatches and the files nothing uses, with the
// removal of chosen unused files (backed up; the Backups tab undoes it). The user starts every
// scan; a report shows the map as it was then and is dropped after any change.
//
// Also the file actions other views offer on a file of the map (part 'fileActions'): the view
// dialog, the removal question, showing a file in the file manager, and marking the rows of files
// that are no longer in the map.

import { $, el, fill, plural, fmtCount, fmtBytes, breakablePath, tableBox, toast, busy, errText, fmtSides } from '../core/dom.js';
import { askDelete, modalForm } from '../core/dialogs.js';
import { invoke } from '../core/shell.js';
import { jobProgress } from '../core/jobs.js';
import { registerTab, registerDrop, provide, need } from '../core/registry.js';
import { mapId, mapArgs, afterChange } from '../core/frame.js';

// ---- the tab's state ----

// The last report and the ticked unused paths: { id, report, selected: Set }; null until a scan.
let held = null;

// Where each location of a missing reference is shown, with its tag text.
const LOCATIONS = { game: 'game data', map: 'map', mod: 'other mod', 'mod-missing': 'mod not installed' };

// Any change of the map (a revert too) makes the report stale; another map has its own.
registerDrop(({ reason }) => {
  if (reason === 'backup-deleted') return;
  held = null;
  if ($('auditSummary')) $('auditSummary').textContent = '';
  if ($('auditResults')) $('auditResults').replaceChildren();
});

// ---- the tab ----

// The toolbar and the results area, made once; each showing draws the held report again.
function renderAudit() {
  const view = $('tab-audit');
  if (!$('runAudit')) {
    view.replaceChildren(
      el('p', { class: 'muted' }, 'Follows every file reference from modDesc.xml the way the game loads the map, and lists the ' +
        'files that are missing, the references whose upper/lower case differs from the file, the other mods the map needs ' +
        'and the files nothing uses, which you can remove. The scan itself changes nothing.'),
      el('div', { class: 'au-toolbar' },
        el('button', { id: 'runAudit', class: 'btn primary', onclick: () => scanMap() }, 'Scan map files'),
        el('span', { id: 'auditSummary', class: 'muted' })),
      el('div', { id: 'auditResults', class: 'au-results' }));
  }
  drawResults();
}

async function scanMap() {
  const id = mapId();
  const report = await busy('Following every file reference…', () => invoke('audit_map', mapArgs()), { progress: jobProgress });
  if (!report || mapId() !== id) return;
  held = { id, report, selected: new Set() };
  drawResults();
}

function summaryText(r) {
  const pointers = (r.lfs_pointers || []).length;
  const apart = pointers ? ', and ' + plural(pointers, 'Git LFS pointer') + ' in place of files' : '';
  if ((r.unfollowed || []).length) {
    return plural(r.total_files, 'file') + ' (' + fmtBytes(r.total_bytes) + ') - which are in use cannot be told, ' +
      plural(r.missing.length, 'missing reference') + apart;
  }
  return plural(r.total_files, 'file') + ' (' + fmtBytes(r.total_bytes) + ') - ' + fmtCount(r.used_files) + ' in use, ' +
    fmtCount(r.unused.length) + ' unused, ' + plural(r.missing.length, 'missing reference') + apart;
}

// Files that are only Git LFS pointers: the map was copied without its Git LFS files.
function lfsCard(r) {
  const list = r.lfs_pointers || [];
  if (!list.length) return null;
  const shown = list.slice(0, 12);
  return el('div', { class: 'card au-lfs' },
    el('h2', {}, plural(list.length, 'Git LFS pointer') + ' instead of files'),
    el('div', { class: 'problem-box' },
      el('p', {}, (list.length === 1 ? 'This file is a Git LFS pointer' : 'These files are Git LFS pointers') +
        ', not the file: the map was copied without its Git LFS files. Fetch them (git lfs pull) and scan again. ' +
        'They are not counted among the map\'s files.'),
      el('ul', {}, shown.map((p) => el('li', {}, el('code', {}, p))),
        list.length > shown.length ? el('li', { class: 'muted' }, '… and ' + fmtCount(list.length - shown.length) + ' more') : null)));
}

// The scenes the audit could not look into: what only they name looks unused, so it is said first.
function unfollowedCard(r) {
  const list = r.unfollowed || [];
  if (!list.length) return null;
  return el('div', { class: 'card au-unfollowed' },
    el('h2', {}, 'Which files the map uses cannot be told'),
    el('div', { class: 'problem-box' },
      el('p', {}, 'The audit could not follow ' + (list.length === 1 ? 'this file' : 'these files') +
        ', so every file only ' + (list.length === 1 ? 'it names' : 'they name') + ' looks unused. Nothing below is safe to remove: ' +
        'each unused file carries this warning. ' +
        (list.every((u) => u.lfs_pointer) ? 'Fetch the Git LFS files (git lfs pull) and scan again.' : 'Mend it (Edit XML…) and scan again.')),
      el('ul', {}, list.map((u) => el('li', {}, el('code', {}, u.path), ': ' + u.reason)))));
}

function drawResults() {
  if (!$('auditResults')) return;
  if (!held || held.id !== mapId()) {
    $('auditSummary').textContent = '';
    $('auditResults').replaceChildren();
    return;
  }
  const r = held.report;
  $('auditSummary').textContent = summaryText(r);
  // Cards that are left out are null, which replaceChildren would write as text.
  fill($('auditResults'),
    lfsCard(r),
    unfollowedCard(r),
    missingCard(r),
    r.mod_dependencies.length ? modsCard(r.mod_dependencies) : null,
    r.case_mismatches.length ? caseCard(r.case_mismatches) : null,
    unusedCard(r.unused, r.unused_bytes));
}

function table(headings, rows, cls = '') {
  return tableBox(el('table', { class: 'table au-table ' + cls },
    el('thead', {}, el('tr', {}, headings.map((h) => el('th', {}, h)))),
    el('tbody', {}, rows)));
}

// A line number is a place, not an amount: never grouped.
const fromCell = (f) => el('td', { class: 'mono au-from' }, breakablePath(f.from), ':' + String(f.line));

function gameDataNote(r) {
  if (!r.game_dir_used) {
    return fmtCount(r.game_refs_unchecked) + " references into the game's $data folder were not checked - set the game folder to verify them.";
  }
  const unchecked = r.game_refs_unchecked;
  return fmtCount(r.game_refs_checked) + ' $data references checked against the game folder' +
    (unchecked ? ', ' + fmtCount(unchecked) + ' could not be checked (packed game data).' : '.');
}

function missingCard(r) {
  const rows = r.missing.map((m) => el('tr', {},
    el('td', { class: 'mono' }, breakablePath(m.reference)),
    el('td', {}, el('span', { class: 'tag bad' }, LOCATIONS[m.location] || m.location)),
    fromCell(m)));
  return el('div', { class: 'card au-missing' },
    el('h2', {}, 'Missing files (' + fmtCount(r.missing.length) + ')'),
    el('p', {}, r.missing.length
      ? 'These are referenced but do not exist. The game logs an error or shows a missing object for each.'
      : 'No broken references inside the map.'),
    el('p', { class: 'muted small' }, gameDataNote(r)),
    r.missing.length ? table(['Referenced file', 'Where', 'Referenced from'], rows) : null);
}

function installedTag(installed) {
  if (installed === null || installed === undefined) return el('span', { class: 'tag' }, 'not checked - set a mods folder');
  return installed ? el('span', { class: 'tag good' }, 'found') : el('span', { class: 'tag bad' }, 'not found');
}

function modsCard(mods) {
  const rows = mods.map((m) => el('tr', {},
    el('td', { class: 'mono' }, m.name), el('td', {}, fmtCount(m.references)), el('td', {}, installedTag(m.installed))));
  return el('div', { class: 'card au-mods' },
    el('h2', {}, 'Other mods this map needs (' + fmtCount(mods.length) + ')'),
    el('p', {}, 'Referenced with $moddir$. Players need these mods installed for the referenced objects to load.'),
    table(['Mod', 'References', 'In your mods folders'], rows));
}

function caseCard(mismatches) {
  const rows = mismatches.map((c) => el('tr', {},
    el('td', { class: 'mono' }, breakablePath(c.reference)), el('td', { class: 'mono' }, breakablePath(c.actual)), fromCell(c)));
  return el('div', { class: 'card au-case' },
    el('h2', {}, 'Upper/lower-case mismatches (' + fmtCount(mismatches.length) + ')'),
    el('p', {}, 'These load on Windows but fail on Linux dedicated servers and consoles, where file names are case-sensitive.'),
    table(['Reference', 'Actual file', 'Referenced from'], rows));
}

// ---- unused files: selection and removal ----

function unusedCard(unused, unusedBytes) {
  const head = [el('h2', {}, 'Unused files (' + fmtCount(unused.length) + ')')];
  if (!unused.length) {
    return el('div', { class: 'card au-unused' }, head, el('p', {}, 'Every file in the map is referenced.'));
  }
  const { selected } = held;
  const removeButton = el('button', { class: 'btn danger', onclick: () => removeSelected() });
  const boxes = unused.map((f) => {
    const box = el('input', { type: 'checkbox', 'aria-label': 'Select ' + f.path });
    box.addEventListener('change', () => {
      if (box.checked) selected.add(f.path); else selected.delete(f.path);
      refresh();
    });
    return box;
  });
  const refresh = () => {
    unused.forEach((f, i) => { boxes[i].checked = selected.has(f.path); });
    const chosen = unused.filter((f) => selected.has(f.path));
    removeButton.disabled = !chosen.length;
    removeButton.textContent = chosen.length
      ? 'Remove ' + plural(chosen.length, 'file') + ' (' + fmtBytes(chosen.reduce((a, f) => a + f.size, 0)) + ')'
      : 'Remove selected';
  };
  const selectWhere = (pred) => {
    selected.clear();
    for (const f of unused) if (pred(f)) selected.add(f.path);
    refresh();
  };
  const rows = unused.map((f, i) => el('tr', {},
    el('td', { class: 'au-tick' }, boxes[i]),
    el('td', { class: 'mono au-path' }, breakablePath(f.path)),
    el('td', { class: 'au-size' }, fmtBytes(f.size)),
    el('td', {}, f.hint ? el('span', { class: 'tag warn' }, f.hint) : null)));
  refresh();
  return el('div', { class: 'card au-unused' }, head,
    el('p', {}, 'Nothing reachable from modDesc.xml references these. ' + fmtBytes(unusedBytes) +
      ' in total. Files that might still be loaded by name are flagged.'),
    el('div', { class: 'au-toolbar' },
      el('button', { class: 'btn small', onclick: () => selectWhere((f) => !f.hint) }, 'Select all without warnings'),
      el('button', { class: 'btn small', onclick: () => selectWhere(() => false) }, 'Select none'),
      el('span', { class: 'grow' }), removeButton),
    table(['', 'File', 'Size', 'Note'], rows, 'au-files'));
}

async function removeSelected() {
  if (!held) return;
  const id = held.id;
  const paths = held.report.unused.filter((f) => held.selected.has(f.path)).map((f) => f.path);
  if (!paths.length) return;
  const ok = await askDelete('Remove ' + plural(paths.length, 'unused file') + ' from the map?\n\n' +
    'They are copied to the backup store first and can be restored on the Backups tab.', 'Remove unused files', 'Remove');
  if (!ok || mapId() !== id) return;
  const n = await busy('Backing up and removing files…', () => invoke('delete_files', { id, paths }));
  if (n === undefined) return;
  await afterChange(plural(n, 'file') + ' removed (backed up).');
  if (mapId() === id) await scanMap();
}

registerTab({ key: 'audit', label: 'File audit', order: 130, render: renderAudit, withoutI3d: true });

// ---- file actions on one file of the map ----

// Whether a finding's path may be handed to the file actions: not a "$" reference, no ":", not
// starting with ./ or ../, and ending with an extension of letters and digits.
export function isMapFilePath(path) {
  const p = String(path || '');
  return !p.startsWith('$') && !p.includes(':') && !p.startsWith('./') && !p.startsWith('../') &&
    /\.[A-Za-z0-9]+$/.test(p);
}

// Asks, then removes the files from the map with a backup. `why`: why the fix list leaves the
// file alone, when it does. Answers whether the files were removed.
export async function removeMapFiles(paths, { why = null } = {}) {
  const id = mapId();
  const what = paths.length === 1 ? paths[0] : plural(paths.length, 'file');
  const ok = await askDelete('Remove ' + what + ' from the map?' +
    (why ? '\n\nThe app would leave it alone: ' + why + '.' : '') +
    '\n\nNothing that still points at it is changed. The file is copied to the backup store first and can be restored on the Backups tab.',
  'Remove from the map', 'Remove');
  if (!ok || mapId() !== id) return false;
  const n = await busy('Backing up and removing…', () => invoke('map_files_remove', { id, paths }));
  if (n === undefined) return false;
  await afterChange(plural(n, 'file') + ' removed (backed up).');
  return true;
}

// Shows the file selected in the file manager; a failure is an error toast.
export async function revealMapFile(path) {
  try {
    await invoke('map_file_reveal', mapArgs({ path }));
  } catch (e) {
    toast(errText(e), true);
  }
}

function viewLine(view) {
  const parts = [];
  if (view.picture) parts.push(fmtSides(view.picture.width, view.picture.height), view.picture.format);
  parts.push(fmtBytes(view.size));
  return parts.join(' · ');
}

function viewBody(view) {
  if (view.picture) return el('div', { class: 'au-picture' }, el('img', { src: view.picture.url, alt: '' }));
  if (view.problem) return el('p', { class: 'muted' }, 'The picture cannot be shown: ' + view.problem);
  return el('p', { class: 'muted' }, 'The app has no viewer for this kind of file. "Show in ' + need('settings').fileManager() + '" opens its folder.');
}

// The viewer of one file of the map: its size, and the picture of a DDS or PNG. `note`: what the
// finding says of the file; `why`: why the fix list leaves the file alone, when it does.
// `removable` offers "Remove from the map…".
export async function viewMapFile(path, { removable = false, why = null, note = null } = {}) {
  const id = mapId();
  const view = await busy('Opening…', () => invoke('map_file_view', { id, path }));
  if (!view || mapId() !== id) return;
  // Escape belongs to the removal question while it is open on top.
  let close = null;
  const remove = removable ? el('button', { class: 'btn danger left', onclick: async () => {
    if (await removeMapFiles([path], { why })) close();
  } }, 'Remove from the map…') : null;
  const box = el('div', { class: 'dialog au-view', role: 'dialog', 'aria-modal': 'true' },
    el('h2', { class: 'mono au-view-path' }, path),
    el('div', { class: 'muted small' }, viewLine(view)),
    viewBody(view),
    note ? el('p', { class: 'au-view-note' }, note) : null,
    why ? el('p', { class: 'muted au-view-why' }, 'Left alone by the fix: ' + why + '.') : null,
    el('div', { class: 'dialog-buttons' }, remove,
      el('button', { class: 'btn', onclick: () => revealMapFile(path) }, 'Show in ' + need('settings').fileManager()),
      el('button', { class: 'btn primary', onclick: () => close() }, 'Close')));
  close = modalForm(box, () => false).close;
}

// Greys out the rows whose files are no longer in the map: `rows` are { path, row } with the row's
// element and, optionally, `cell`, where the tag "no longer in the map" goes (else the row itself);
// the row's buttons are disabled. Failures are ignored.
export async function markGoneRows(rows) {
  const id = mapId();
  if (!rows.length) return;
  let gone = [];
  try {
    gone = await invoke('map_files_gone', { id, paths: rows.map((r) => r.path) });
  } catch {
    return;
  }
  if (mapId() !== id) return;
  const set = new Set(gone);
  for (const { path, row, cell } of rows) {
    if (!set.has(path) || row.classList.contains('au-gone')) continue;
    row.classList.add('au-gone');
    for (const b of row.querySelectorAll('button')) b.disabled = true;
    (cell || row).append(' ', el('span', { class: 'tag' }, 'no longer in the map'));
  }
}

provide('fileActions', { isMapFilePath, removeMapFiles, revealMapFile, viewMapFile, markGoneRows });
