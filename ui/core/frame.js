// The main window's frame: the open map with its header and tabs, reading it again after a change,
// the content library and settings views taking its place, and the start sequence. The tabs, the
// caches to drop and the parts of the window other modules offer come from the registry.

import { $, el, store, errText, fmtCount, plural, isShown, toast, busy, middleCutPath } from './dom.js';
import { ask } from './dialogs.js';
import { liveJob, jobProgress } from './jobs.js';
import { vrnShell, invoke } from './shell.js';
import { tabs, tabOf, dropAll, mayLeave, provided, need } from './registry.js';

// The open map: its library id, open_map's answer and the tab shown.
const open = { id: '', detail: null, tab: 'overview' };

export const mapId = () => open.id;
export const mapDetail = () => open.detail;

export const mapArgs = (extra) => Object.assign({ id: open.id }, extra || {});

// ---- the game log window ----

export function gameLogMap() {
  if (!open.id || !open.detail) return null;
  const entry = open.detail.entry || {};
  const last = String(entry.path || '').replace(/[\\/]+$/, '').split(/[\\/]/).pop() || '';
  const name = last.replace(/\.zip$/i, '');
  return { id: open.id, name, title: entry.title || name };
}

const GAMELOG_TAB = 'The game log opened in a new tab of this browser.';
const GAMELOG_BLOCKED = 'The browser did not let the game log open in a new tab. Allow pop-ups for this page and try again.';

// In the program's own window the log has a window of its own; in a browser it opens in a tab
// there (one tab, used again by the next click).
async function openGameLog() {
  let shown;
  try {
    shown = await invoke('game_log_open', { map: gameLogMap() });
  } catch (e) {
    toast(errText(e), true);
    return;
  }
  if (shown && shown.window) return;
  const tab = window.open('gamelog.html?token=' + encodeURIComponent(vrnShell.token), 'vrn-gamelog');
  toast(tab ? GAMELOG_TAB : GAMELOG_BLOCKED, !tab);
}

function linkGameLog() {
  invoke('game_log_link', { map: gameLogMap() }).catch(() => {});
}

// ---- header and tabs ----

export function setBadge(id, n) {
  const b = $(id);
  b.textContent = n ? fmtCount(n) : '';
  b.hidden = !n;
}

// The tab bar and one view per registered tab, in their order. A view already in the page (the
// help text) is kept and moved into place.
function buildTabs() {
  const bar = $('tabs');
  const main = $('main');
  for (const tab of tabs()) {
    const badge = tab.badge ? [' ', el('span', { id: tab.badge.id, class: tab.badge.class, hidden: true })] : null;
    bar.append(el('button', { class: 'tab', 'data-tab': tab.key, title: tab.title || null, onclick: () => showTab(tab.key) },
      tab.label, badge));
    main.append($('tab-' + tab.key) || el('section', { id: 'tab-' + tab.key, class: 'tab-view', hidden: true }));
  }
}

function hideTabs() {
  for (const t of tabs()) $('tab-' + t.key).hidden = true;
}

function showMapView() {
  $('welcome').hidden = true;
  $('mapHeader').hidden = false;
  $('tabs').hidden = false;
}

// A map written for an earlier game: the game version as a warning tag, for the header and the
// library row.
export function olderGameTag(entry) {
  if (!entry || !entry.older_game) return null;
  // The files that told it, kept in the library entry (none in an entry written before they were kept).
  const told = (entry.files_game_by || []).length ? entry.files_game_by.join(', ') : 'The map i3d or its shapes file';
  const why = entry.older_game_by === 'files'
    ? told + (entry.files_game_by && entry.files_game_by.length > 1 ? ' are' : ' is') + ' still in ' + entry.older_game +
      '\'s format, although modDesc.xml has descVersion ' +
      entry.desc_version + ': nothing converted them. Open the map in GIANTS Editor and save it again to convert them.'
    : 'modDesc.xml has descVersion ' + entry.desc_version + ': this mod is written for ' + entry.older_game +
      '. Farming Simulator 25 does not load it as it is; convert it in GIANTS Editor and set a current descVersion (Mod settings… on the Overview).';
  return el('span', { class: 'tag warn', 'data-older-game': entry.older_game, 'data-older-by': entry.older_game_by, title: why },
    entry.older_game);
}

function drawMapTitle() {
  const d = open.detail;
  if (!d) { $('mapTitle').replaceChildren(); return; }
  const entry = d.entry || {};
  const parts = [el('span', {}, entry.title || '(untitled)'), ' ', el('span', { class: 'tag' }, entry.kind)];
  const older = olderGameTag(entry);
  if (older) parts.push(' ', older);
  if (entry.reference) {
    parts.push(' ', el('span', { class: 'tag warn', title: 'A reference map is only there to take content from. It is never offered when you add or sync library content. Right-click it in the list to make it one of your maps.' }, 'reference map'));
  }
  const options = d.options || [];
  if (options.length >= 2) {
    const pick = el('select', { class: 'map-pick', 'aria-label': 'Map of this mod to work on',
      title: 'This mod holds several maps. Every tab shows and changes the one picked here. Files the maps share change for all of them.' },
    options.map((o) => el('option', { value: o.map_id }, o.title + ' (' + o.map_id + ')')));
    pick.value = (d.info && d.info.map_id) || '';
    pick.addEventListener('change', () => workOnMap(pick.value));
    parts.push(' ', pick);
  }
  $('mapTitle').replaceChildren(...parts);
}

// The library changed whether the open map is a reference map: its title line shows it.
export function markReference(id, reference) {
  if (id === open.id && open.detail && open.detail.entry) {
    open.detail.entry.reference = reference;
    drawMapTitle();
  }
}

// Switches the mod to another of its maps and opens it afresh.
export async function workOnMap(optionId) {
  const id = open.id;
  if (!(await mayLeave({ reason: 'other-map' }))) {
    drawMapTitle();
    return;
  }
  const res = await busy('Switching map…', () => invoke('map_option_select', { id, mapId: optionId }));
  await need('library').load(false);
  await selectMap(id);
  if (res) toast('Now working on ' + ((open.detail && open.detail.info && open.detail.info.title) || optionId) + '.' +
    (res.warning ? '\n' + res.warning : ''));
}

// While the map i3d cannot be used, only the tabs that work without it can be shown.
const tabReachable = (tab) => !!tab && (tab.withoutI3d || !(open.detail && open.detail.i3d_problem));

// The i3d's problem stays on screen under the map's path while the map is open. In a short window
// it folds to its first line, which opens on a click, so the tabs keep the room below.
const PROBLEM_OPEN_FROM = 700;
function drawI3dProblem() {
  const problem = open.detail && open.detail.i3d_problem;
  const box = $('mapProblem');
  const fold = el('details', { class: 'map-problem-fold', open: window.innerHeight >= PROBLEM_OPEN_FROM },
    el('summary', { title: 'Show or fold the whole message' }, el('span', { class: 'map-problem-text' }, problem ? problem.text : '')),
    el('span', { class: 'muted' }, problem ? I3D_PROBLEM_HINT() : ''));
  // What the tab below fits to its room (the painter's canvas) follows the box.
  fold.addEventListener('toggle', () => window.dispatchEvent(new Event('resize')));
  box.replaceChildren(...(problem ? [fold] : []));
  box.hidden = !problem;
  for (const b of document.querySelectorAll('#tabs .tab')) {
    const reachable = tabReachable(tabOf(b.dataset.tab));
    const title = reachable ? tabOf(b.dataset.tab).title : I3D_TAB_CLOSED;
    b.disabled = !reachable;
    if (title) b.title = title;
    else b.removeAttribute('title');
  }
}

// Named from the tabs' own rows, so that the note and the tab bar never disagree.
const I3D_PROBLEM_HINT = () => {
  const open = tabs().filter((t) => t.withoutI3d && t.key !== 'overview' && t.key !== 'help').map((t) => t.label);
  return 'Edit XML…, ' + open.slice(0, -1).join(', ') + ' and ' + open[open.length - 1] +
    ' still work; the other tabs need the map i3d.';
};
const I3D_TAB_CLOSED = 'This tab needs the map i3d, which cannot be used now.';

export function showTab(key) {
  if (!tabReachable(tabOf(key))) key = 'overview';
  open.tab = key;
  for (const b of document.querySelectorAll('#tabs .tab')) b.classList.toggle('active', b.dataset.tab === key);
  for (const t of tabs()) $('tab-' + t.key).hidden = t.key !== key;
  const tab = tabOf(key);
  if (tab && tab.render) tab.render();
}

// ---- the open map ----

// Reads the open map again and hands the answer to every tab drawn from it.
export async function reloadMap(text) {
  const id = open.id;
  // A zipped map's first open extracts it, which tells how far it is.
  const res = await busy(text || 'Reading map…', () => invoke('open_map', { id }), { progress: jobProgress });
  if (!res || open.id !== id) return false;
  open.detail = res;
  if (res.entry) need('library').take(res.entry);
  linkGameLog();
  if (isShown('settingsView') || isShown('managerView')) {
    // The header and the tabs come back when that view closes.
  } else {
    showMapView();
  }
  drawMapTitle();
  $('mapPath').replaceChildren(middleCutPath((res.entry && res.entry.path) || ''));
  drawI3dProblem();
  for (const tab of tabs()) {
    if (tab.showDetail) tab.showDetail(res);
  }
  // Only the answer that recovered the map carries this, so it is shown once.
  if (res.recovered) toast(res.recovered);
  return true;
}

// Every feature drops what the reason makes stale (see the registry); answers what the user has to
// be told about work that was thrown away.
export function dropCaches(why) {
  return dropAll(Object.assign({ from: null }, why));
}

// A message and the notes of the drops, as one toast.
function tell(message, notes) {
  const text = [message, ...notes].filter(Boolean).join('\n');
  if (text) toast(text);
}

// Opens a map of the library; `tab` is the tab to show, else the one shown last.
export async function selectMap(id, tab = null) {
  const library = need('library');
  const m = library.entry(id);
  if (!m) return;
  if (m.missing) { library.missingPrompt(m); return; }
  if (!(await mayLeave({ reason: 'other-map' }))) {
    library.render();
    return;
  }
  $('settingsView').hidden = true;
  $('managerView').hidden = true;
  need('manager').dropEdits();
  open.id = id;
  open.detail = null;
  const notes = dropCaches({ reason: 'other-map' });
  library.render();
  const ok = await reloadMap(m.kind === 'zip' ? 'Opening zip (first open extracts it)…' : 'Reading map…');
  tell('', notes);
  if (open.id !== id) return;
  if (!ok) {
    clearMap();
    await library.load(false);
    const now = library.entry(id);
    if (now && now.missing) library.missingPrompt(now);
    return;
  }
  store.set('mapId', id);
  const next = tab || open.tab;
  showTab(next === 'help' ? 'overview' : next);
}

// This page among the pages and windows open on the program: a change it announces comes back to
// it too, and is let pass.
const PAGE = Math.random().toString(36).slice(2) + Date.now().toString(36);

// Tells the other pages that this one changed the open map, so that they read it again.
export function tellOtherPages(reason) {
  if (!open.id || !vrnShell.present) return;
  invoke('map_changed_tell', { id: open.id, reason, page: PAGE }).catch(() => {});
}

// After a command changed the open map: every view drops what is stale, the map is read again
// and the tab shown is drawn afresh. `opts.from` names the tab that made the change when it keeps
// its own data up to date; `opts.reason` is 'revert' after a backup was put back; `opts.outside`
// marks a change another page or window made, which that one has announced already.
export async function afterChange(message, opts = {}) {
  const reason = opts.reason || 'change';
  const notes = dropCaches({ reason, from: opts.from || null });
  if (!opts.outside) tellOtherPages(reason);
  const ok = await reloadMap('Reading map…');
  if (ok && !isShown('settingsView') && !isShown('managerView')) showTab(open.tab);
  tell(message, notes);
}

// Another page or window changed the map: what this page shows of it is read again.
function followOtherPage(payload) {
  if (!payload || !open.id || payload.id !== open.id || payload.page === PAGE) return;
  if (isShown('managerView') || isShown('settingsView')) return;
  const reason = ['revert', 'backup-deleted'].includes(payload.reason) ? payload.reason : 'change';
  afterChange(null, { reason, outside: true });
}

export function clearMap() {
  open.id = '';
  open.detail = null;
  tell('', dropCaches({ reason: 'other-map' }));
  store.set('mapId', '');
  linkGameLog();
  $('mapHeader').hidden = true;
  $('tabs').hidden = true;
  drawI3dProblem();
  hideTabs();
  if (!isShown('settingsView') && !isShown('managerView')) $('welcome').hidden = false;
  need('library').render();
}

// Shows the open map's header and tab again, or the welcome panel, after another view closes.
export function showMapOrWelcome() {
  if (open.id && open.detail) {
    showMapView();
    showTab(open.tab);
  } else {
    $('welcome').hidden = false;
  }
}

export function hideMapArea() {
  $('welcome').hidden = true;
  $('mapHeader').hidden = true;
  $('tabs').hidden = true;
  hideTabs();
}

// ---- features this build does not have yet ----

// A button of a feature that is not built answers like every unbuilt feature does: the back end's
// answer to the first command the feature would call, as an error toast.
async function notBuilt(command, args) {
  try {
    await invoke(command, args);
  } catch (e) {
    toast(errText(e), true);
  }
}

// ---- the content library view (drawn by the content library's module) ----

// Opens the library view, on the pack `packId` when one is given.
export function showManager(packId = null) {
  const manager = need('manager');
  $('settingsView').hidden = true;
  hideMapArea();
  const view = $('managerView');
  view.hidden = false;
  manager.render(view, packId);
  need('library').render();
}

export function closeManager() {
  $('managerView').hidden = true;
  const stale = need('manager').takeStale();
  showMapOrWelcome();
  need('library').render();
  if (stale && open.id) afterChange();
}

// ---- header buttons ----

export async function refreshCaches(confirm = true) {
  const s = need('settings').values();
  if (!s || !s.editor_exe) {
    if (confirm) toast('Set the GIANTS Editor location in Settings first.', true);
    return;
  }
  if (confirm && !(await ask('Open this map in GIANTS Editor, save it and close the editor?\n\n' +
      'The editor works out of sight and you can follow along. The files it rewrites are backed up first.',
  'Refresh map caches', { okLabel: 'Open and save' }))) return;
  const res = await liveJob('Refreshing the map caches in GIANTS Editor', () => invoke('refresh_caches', mapArgs()));
  if (!res) return;
  const changed = Array.isArray(res.changed) ? res.changed : [];
  if (!changed.length) {
    await afterChange('GIANTS Editor saved the map; no files changed.');
    return;
  }
  const names = changed.slice(0, 5).map((p) => String(p).split(/[\\/]/).pop()).join(', ') + (changed.length > 5 ? '…' : '');
  await afterChange('GIANTS Editor saved the map. ' + plural(changed.length, 'file') + ' updated: ' + names);
}

// After a change that touched the map's i3d: refresh without asking when the settings say so.
export function autoRefreshCaches() {
  const s = need('settings').values();
  if (s && s.refresh_cache && s.editor_exe) return refreshCaches(false);
  return Promise.resolve();
}

// ---- start ----

function wireFrame() {
  $('refreshCache').addEventListener('click', () => refreshCaches(true));
  $('editXml').addEventListener('click', () => {
    const editor = provided('xmlEditor');
    if (editor) editor.open();
    else notBuilt('map_text_files', mapArgs());
  });
  $('reloadMap').addEventListener('click', async () => {
    if (await mayLeave({ reason: 'change' })) afterChange();
  });
  $('openManager').addEventListener('click', () => showManager());
  $('openGameLog').addEventListener('click', openGameLog);
  $('openSettings').addEventListener('click', () => need('settings').show());
  $('quitApp').addEventListener('click', quitProgram);
}

// ---- quitting, when the default browser shows the page ----

const QUIT_ASK = 'End VRN Map Manager? This page stops working once it has ended; start the program again to go on.';
const QUIT_ENDED = 'VRN Map Manager has ended. You can close this page.';

async function quitProgram() {
  if (!(await mayLeave({ reason: 'quit' })) || !(await ask(QUIT_ASK, 'Quit', { okLabel: 'Quit' }))) return;
  try {
    await invoke('app_quit');
  } catch (e) {
    toast(errText(e), true);
    return;
  }
  showEnded();
}

function showEnded() {
  vrnShell.stopListening();
  if (!$('ended')) document.body.replaceChildren(el('main', { id: 'ended', class: 'panel welcome' }, el('h1', null, QUIT_ENDED)));
}

// Quit is offered when no window of the program's own ends it: the default browser shows the page.
async function offerQuit() {
  const session = await invoke('app_session').catch(() => null);
  $('quitApp').hidden = !(session && session.quit);
}

export async function start() {
  const library = need('library');
  const settings = need('settings');
  buildTabs();
  wireFrame();
  library.wire();
  library.render();
  settings.renderStatus();
  if (!vrnShell.present) return;
  vrnShell.listen('map-changed', followOtherPage);
  vrnShell.onEnded(showEnded);
  let notice = '';
  try {
    notice = sessionStorage.getItem('notice') || '';
    sessionStorage.removeItem('notice');
  } catch { /* no session storage */ }
  if (notice) setTimeout(() => toast(notice), 400);
  offerQuit();
  await settings.load();
  await library.load(true);
  const m = library.entry(store.get('mapId'));
  if (m && !m.missing) await selectMap(m.id);
  const missing = library.missingStartText();
  if (missing) toast(missing, true);
  settings.showLaunchInfo();
}
