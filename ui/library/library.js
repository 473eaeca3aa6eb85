// The library panel: the side bar's map lists and watched folders, their menus and prompts.

import { $, el, store, errText, plural, fmtBytes, isShown, toast, busy, fmtCount, middleCutPath } from '../core/dom.js';
import { ask, choose, menu } from '../core/dialogs.js';
import { samePath } from '../core/paths.js';
import { invoke, dialog, vrnShell } from '../core/shell.js';
import { provide, mayLeave, need } from '../core/registry.js';
import { mapId, mapDetail, selectMap, showTab, afterChange, clearMap, markReference, olderGameTag } from '../core/frame.js';

// The library as library_get and the other library commands answer it.
let lib = { maps: [], folders: [], missingFolders: [] };
let libDataDir = '';

// The program's data folder, as the library's answer names it.
export const dataDir = () => libDataDir;

function folderMissing(f) {
  return (lib.missingFolders || []).some((m) => samePath(m, f));
}

function applyLibrary(view) {
  lib = Object.assign({}, view.library, { missingFolders: view.missing_folders || [] });
  libDataDir = view.data_dir || '';
  const report = view.report;
  if (report) {
    const lines = [];
    const added = report.added || [];
    const skipped = report.skipped || [];
    // A title a line: a title with a comma in it cannot read as two maps.
    if (added.length) lines.push('Added ' + plural(added.length, 'map') + ':', ...added.slice(0, 6), ...(added.length > 6 ? ['…'] : []));
    lines.push(...skipped.slice(0, 4));
    if (lines.length) toast(lines.join('\n'), !added.length && skipped.length > 0);
  }
  renderSidebar();
}

// A library command behind the busy overlay; the view it answers is taken. Answers the view, or
// nothing when the command failed.
export async function libraryCall(text, name, args) {
  const view = await busy(text, () => invoke(name, args));
  if (view) applyLibrary(view);
  return view;
}

export function loadLibrary(refresh) {
  return libraryCall(refresh ? 'Scanning for maps…' : 'Loading…', 'library_get', { refresh: !!refresh });
}

// ---- drawing the column ----

// The titles more than one map of the list carries: those rows show where each map is.
function sharedTitles(maps) {
  const seen = new Map();
  for (const m of maps) {
    const key = (m.title || '').trim().toLowerCase();
    seen.set(key, (seen.get(key) || 0) + 1);
  }
  return new Set([...seen].filter(([, n]) => n > 1).map(([key]) => key));
}

function mapRow(m, activeId, shared) {
  const line2 = m.missing
    ? (m.kind === 'zip' ? 'Zip' : 'Folder') + ' not found · click to fix'
    : [m.version ? 'v' + m.version : '', m.kind === 'zip' ? fmtBytes(m.size || 0) : '', m.author || '']
      .filter((s) => s !== '').join(' · ');
  return el('button', {
    class: 'map-item' + (m.id === activeId ? ' active' : '') + (m.missing ? ' missing' : ''),
    title: m.missing ? 'Not found: ' + m.path + '\nClick to remove it or choose its new location.' : m.path,
    'data-id': m.id,
    onclick: () => selectMap(m.id),
    oncontextmenu: (e) => mapMenu(e, m),
  },
  el('div', { class: 'line1' }, el('span', { class: 'title' }, m.title || '(untitled)'), el('span', { class: 'tag' }, m.kind), olderGameTag(m)),
  line2 ? el('div', { class: 'line2' }, line2) : null,
  shared.has((m.title || '').trim().toLowerCase()) ? el('div', { class: 'map-where mono' }, middleCutPath(m.path)) : null);
}

export function renderSidebar() {
  const filterText = $('filter').value.trim().toLowerCase();
  const matches = (m) => !filterText || ((m.title || '') + ' ' + (m.path || '')).toLowerCase().includes(filterText);
  const activeId = isShown('managerView') ? '' : mapId();
  const maps = lib.maps || [];
  const own = maps.filter((m) => !m.reference);
  const refs = maps.filter((m) => m.reference);
  const shared = sharedTitles(maps);
  const ownRows = own.filter(matches).map((m) => mapRow(m, activeId, shared));
  const refMatches = refs.filter(matches);
  const open = store.get('refsOpen') === '1' || (filterText !== '' && refMatches.length > 0);

  const list = [
    el('div', { class: 'side-head', title: 'The maps you are working on. Library content is added and synced to these.' },
      el('span', {}, 'Your maps'), el('span', { class: 'count' }, fmtCount(own.length))),
    ownRows.length ? ownRows
      : el('div', { class: 'side-empty' }, own.length ? 'No maps match the filter.' : 'No maps yet. Add a zip or a folder above.'),
    el('button', {
      class: 'side-head toggle', id: 'refsToggle',
      title: 'Maps you only take content from. They are never offered when you add or sync library content.',
      onclick: () => { store.set('refsOpen', open ? '' : '1'); renderSidebar(); },
    }, el('span', {}, (open ? '▾ ' : '▸ ') + 'Reference maps'), el('span', { class: 'count' }, fmtCount(refs.length))),
  ];
  if (open) {
    list.push(
      el('div', { class: 'side-note' }, 'Maps you only take content from: open one and save it to the library. They are never offered when you add or sync library content, so they cannot be changed by accident.'),
      el('div', { class: 'side-buttons' },
        el('button', { class: 'btn small', title: 'Add zipped maps as reference maps', onclick: () => pickMaps(false, true) }, 'Add zip…'),
        el('button', { class: 'btn small', title: 'Add a map folder, or a folder that contains maps, as reference maps',
          onclick: () => pickMaps(true, true) }, 'Add folder…')),
      refMatches.map((m) => mapRow(m, activeId, shared)),
      refs.length && !refMatches.length ? el('div', { class: 'side-empty' }, 'No reference maps match the filter.') : null);
  }
  $('mapList').replaceChildren(...list.flat(2).filter(Boolean));

  const folders = lib.folders || [];
  $('folders').replaceChildren(...(folders.length ? [
    el('div', { class: 'side-head' }, el('span', {}, 'Watched folders')),
    ...folders.map((f) => {
      const gone = folderMissing(f);
      return el('div', { class: 'folder-row' + (gone ? ' missing' : ''), oncontextmenu: (e) => folderMenu(e, f) },
        el('span', { class: 'path', title: gone ? 'Not found: ' + f : f }, el('bdi', { dir: 'ltr' }, f)),
        gone
          ? el('button', { class: 'btn small', title: 'This folder no longer exists. Choose where it is now, or remove it.',
            onclick: () => missingFolderPrompt(f) }, 'Not found…')
          : el('button', { class: 'btn ghost small', title: 'Stop watching and remove its maps from the manager',
            onclick: () => removeFolder(f) }, 'Remove'));
    }),
  ] : []));
}

// ---- adding ----

async function pickMaps(folders, reference) {
  const kind = reference ? 'reference maps' : 'maps';
  const paths = await dialog.open(folders
    ? { directory: true, multiple: true, title: reference
      ? 'Select a reference map folder, or a folder that contains reference maps'
      : 'Select a map folder, or a folder that contains maps' }
    : { multiple: true, title: 'Select zipped ' + kind, filters: [{ name: 'Map mod', extensions: ['zip'] }] });
  await addPaths(paths, reference);
}

async function addPaths(paths, reference) {
  if (!paths) return;
  const list = Array.isArray(paths) ? paths : [paths];
  if (!list.length) return;
  const before = new Set(lib.maps.map((m) => m.id));
  const view = await libraryCall('Adding maps…', 'library_add', { paths: list, reference: !!reference });
  if (!view) return;
  const fresh = lib.maps.filter((m) => !before.has(m.id));
  if (fresh.length === 1 && !reference) await selectMap(fresh[0].id);
}

// ---- reference flag ----

async function setReference(m, reference) {
  const view = await libraryCall('Updating…', 'library_set_reference', { id: m.id, reference });
  if (!view) return;
  markReference(m.id, reference);
  toast(reference
    ? m.title + ' is now a reference map: it is no longer offered when you add or sync library content. Find it under "Reference maps".'
    : m.title + ' is now one of your maps: library content can be added and synced to it.');
}

// ---- removing ----

async function removeFolder(folder, confirmed = false) {
  if (!confirmed && !(await ask('Stop watching this folder and remove its maps from the manager?\n\n' + folder + '\n\nNo files are deleted.',
    'Remove watched folder', { okLabel: 'Stop watching', danger: true }))) return;
  const open = lib.maps.find((m) => m.id === mapId());
  if (open && open.from_folder && samePath(open.from_folder, folder) && !(await mayLeave({ reason: 'other-map' }))) return;
  const view = await libraryCall('Updating…', 'library_remove_folder', { folder });
  if (!view) return;
  if (mapId() && !lib.maps.some((m) => m.id === mapId())) clearMap();
}

async function removeMap(m, confirmed = false) {
  if (!m) return;
  if (!confirmed && !(await ask('Remove "' + m.title + '" from the manager?\n\nThe map itself is not deleted, and its change backups are kept.',
    'Remove map', { okLabel: 'Remove', danger: true }))) return;
  if (m.id === mapId() && !(await mayLeave({ reason: 'other-map' }))) return;
  const view = await libraryCall('Updating…', 'library_remove_map', { id: m.id });
  if (!view) return;
  if (m.id === mapId()) clearMap();
}

function openMapEntry() {
  return lib.maps.find((m) => m.id === mapId()) || (mapDetail() && mapDetail().entry) || null;
}

// ---- missing maps and folders ----

async function missingMapPrompt(m) {
  const what = m.kind === 'zip' ? 'zip' : 'folder';
  const lostFolder = m.from_folder && folderMissing(m.from_folder) ? m.from_folder : null;
  const paras = ['The ' + what + ' of "' + m.title + '" was not found:', { path: m.path }];
  if (lostFolder) paras.push('The watched folder it came from is gone too. Locating that folder finds all of its maps at once:', { path: lostFolder });
  paras.push('If it was moved or renamed, choose where it is now: the map keeps its change backups and test runs. Otherwise remove it from the manager. No files are deleted either way.');
  const choices = [['remove', 'Remove', 'danger']];
  if (lostFolder) choices.push(['folder', 'Locate watched folder…', 'primary'], ['map', 'Locate only this map…', '']);
  else choices.push(['map', 'Locate ' + what + '…', 'primary']);
  const c = await choose(paras, 'Map not found', choices);
  if (c === 'remove') await removeMap(m, true);
  else if (c === 'map') await relocateMap(m);
  else if (c === 'folder') await relocateFolder(lostFolder);
}

async function relocateMap(m) {
  const path = await dialog.open(m.kind === 'zip'
    ? { title: 'Where is ' + m.title + ' now?', filters: [{ name: 'Map mod', extensions: ['zip'] }] }
    : { directory: true, title: 'Where is the folder of ' + m.title + ' now?' });
  if (!path) return;
  const view = await libraryCall('Updating…', 'library_relocate_map', { id: m.id, path });
  if (!view) return;
  toast(m.title + ' now points at ' + path + '.');
  await selectMap(m.id);
}

async function missingFolderPrompt(f) {
  const n = lib.maps.filter((m) => m.from_folder && samePath(m.from_folder, f)).length;
  const c = await choose(['This watched folder was not found:', { path: f },
    'If it was moved or renamed, choose where it is now and its ' + plural(n, 'map') +
    ' will be looked up there by name. Otherwise stop watching it, which removes its maps from the manager. No files are deleted either way.'],
  'Folder not found', [['stop', 'Stop watching', 'danger'], ['locate', 'Locate folder…', 'primary']]);
  if (c === 'stop') await removeFolder(f, true);
  else if (c === 'locate') await relocateFolder(f);
}

async function relocateFolder(f) {
  const path = await dialog.open({ directory: true, title: 'Where is this watched folder now?',
    defaultPath: folderMissing(f) ? undefined : f });
  if (!path) return;
  const missingBefore = lib.maps.filter((m) => m.missing).length;
  const view = await libraryCall('Updating…', 'library_relocate_folder', { folder: f, path });
  if (!view) return;
  const missingNow = lib.maps.filter((m) => m.missing);
  const found = missingBefore - missingNow.length;
  const still = missingNow.filter((m) => m.from_folder && samePath(m.from_folder, path)).length;
  const sentences = ['Now watching ' + path + '.'];
  if (found > 0) sentences.push('Found ' + plural(found, 'map') + ' there.');
  if (still > 0) sentences.push(plural(still, 'map') + ' of it ' + (still === 1 ? 'is' : 'are') + ' still not found.');
  toast(sentences.join(' '), still > 0);
}

// ---- reloading ----

async function refreshMap(m) {
  const view = await libraryCall('Reloading…', 'library_refresh_map', { id: m.id });
  if (!view) return;
  const now = lib.maps.find((x) => x.id === m.id);
  if (now && now.missing) { missingMapPrompt(now); return; }
  const title = (now || m).title;
  if (m.id === mapId() && mapDetail() && !isShown('managerView') && !isShown('settingsView')) {
    await afterChange(title + ' reloaded.');
  } else {
    toast(title + ' reloaded.');
  }
}

async function refreshFolder(f) {
  const view = await libraryCall('Reloading…', 'library_refresh_folder', { folder: f });
  if (!view) return;
  const open = lib.maps.find((m) => m.id === mapId());
  if (open && open.from_folder && samePath(open.from_folder, f) && !open.missing && mapDetail() &&
      !isShown('managerView') && !isShown('settingsView')) {
    await afterChange();
  }
  if (!view.report || !(view.report.added || []).length) toast('Reloaded ' + f + '.');
}

function openMapTab(m, tab) {
  if (m.id !== mapId() || !mapDetail() || isShown('managerView') || isShown('settingsView')) {
    selectMap(m.id, tab);
  } else {
    showTab(tab);
  }
}

// ---- menus ----

function openIn(m, how) {
  invoke('map_open_in', { id: m.id, with: how }).catch((e) => toast(errText(e), true));
}

function openFolderIn(f, how) {
  invoke('folder_open_in', { folder: f, with: how }).catch((e) => toast(errText(e), true));
}

async function copyPath(p) {
  try {
    await navigator.clipboard.writeText(p);
    toast('Path copied.');
  } catch {
    toast(p);
  }
}

function mapMenu(e, m) {
  const off = !!m.missing;
  const zip = m.kind === 'zip';
  const tabItem = (label, tab) => [label, () => openMapTab(m, tab), { disabled: off }];
  menu(e, [
    ['Open', () => openMapTab(m, 'overview'), { disabled: off }],
    ['Reload', () => refreshMap(m), { title: 'Read the map again after changing its files in another program' }],
    '-',
    tabItem('Foliage layers', 'layers'),
    tabItem('Custom crops', 'crops'),
    tabItem('Products & library', 'content'),
    tabItem('Required mods', 'mods'),
    tabItem('Trees', 'trees'),
    tabItem('Objects', 'objects'),
    tabItem('File audit', 'audit'),
    tabItem('Backups', 'backups'),
    '-',
    ['Open in ' + need('settings').fileManager(), () => openIn(m, 'explorer'), { disabled: off, title: zip ? 'Show the zip in its folder' : 'Open the map folder' }],
    ['Open in VS Code', () => openIn(m, 'vscode'), { disabled: off || zip,
      title: zip ? 'VS Code opens map folders only; this map is a zip' : 'Open the map folder in VS Code' }],
    ['Copy path', () => copyPath(m.path)],
    '-',
    m.reference ? ['Move to your maps', () => setReference(m, false)] : ['Make it a reference map', () => setReference(m, true)],
    ['Choose new location…', () => relocateMap(m), { title: 'Point the manager at the map after moving or renaming its zip or folder' }],
    ['Remove from manager…', () => removeMap(m), { danger: true }],
  ]);
}

function folderMenu(e, f) {
  const off = folderMissing(f);
  menu(e, [
    ['Reload', () => refreshFolder(f), { disabled: off, title: 'Look for new maps in this folder and read its maps again' }],
    '-',
    ['Open in ' + need('settings').fileManager(), () => openFolderIn(f, 'explorer'), { disabled: off }],
    ['Open in VS Code', () => openFolderIn(f, 'vscode'), { disabled: off }],
    ['Copy path', () => copyPath(f)],
    '-',
    ['Choose new location…', () => relocateFolder(f)],
    ['Rescan all folders', () => loadLibrary(true)],
    ['Stop watching this folder…', () => removeFolder(f), { danger: true }],
  ]);
}

// ---- wiring ----

// The start text about maps and watched folders that were not found; empty when all are there.
function missingStartText() {
  const maps = lib.maps.filter((m) => m.missing).length;
  const folders = (lib.missingFolders || []).length;
  if (!maps && !folders) return '';
  const parts = [];
  if (maps) parts.push(plural(maps, 'map'));
  if (folders) parts.push(plural(folders, 'watched folder'));
  return parts.join(' and ') + ' could not be found. Click ' + (maps + folders === 1 ? 'it' : 'one') +
    ' in the list to remove it or choose its new location.';
}

function wireLibrary() {
  $('addZip').addEventListener('click', () => pickMaps(false, false));
  $('addFolder').addEventListener('click', () => pickMaps(true, false));
  $('rescan').addEventListener('click', () => loadLibrary(true));
  $('removeMap').addEventListener('click', () => removeMap(openMapEntry()));
  const filter = $('filter');
  const clear = $('filterClear');
  const changed = () => { clear.hidden = filter.value === ''; renderSidebar(); };
  filter.addEventListener('input', changed);
  filter.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && filter.value !== '') {
      e.preventDefault();
      filter.value = '';
      changed();
      filter.focus();
    }
  });
  clear.addEventListener('click', () => { filter.value = ''; changed(); filter.focus(); });
  // Any page's change to the library (this one's too) comes as an event, without its report.
  if (vrnShell.present) vrnShell.listen('library-changed', applyLibrary);
}

// The entry as a map's own answer has it (after a change: a zip's new size): the side bar shows it.
function takeEntry(entry) {
  const at = (lib.maps || []).findIndex((m) => m.id === entry.id);
  if (at < 0) return;
  lib.maps[at] = Object.assign({}, lib.maps[at], entry);
  renderSidebar();
}

// The library map a pack was saved from: the folder map at that path, or the zip whose working
// copy (<data>/work/<id>) it is.
function sourceOf(path) {
  return (lib.maps || []).find((m) => (m.kind === 'zip' ? samePath(libDataDir + '/work/' + m.id, path) : samePath(m.path, path))) || null;
}

provide('library', {
  entry: (id) => lib.maps.find((m) => m.id === id),
  sourceOf,
  take: takeEntry,
  load: loadLibrary,
  render: renderSidebar,
  wire: wireLibrary,
  missingPrompt: missingMapPrompt,
  missingStartText,
});
