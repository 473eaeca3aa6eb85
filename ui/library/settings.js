// The Settings page, the Setup status dialog and the Stored data card.

import { $, el, errText, plural, fmtBytes, toast, busy, fmtCount, typedPath } from '../core/dom.js';
import { ask, askDelete } from '../core/dialogs.js';
import { followPlatform } from '../core/paths.js';
import { invoke, dialog } from '../core/shell.js';
import { provide, need } from '../core/registry.js';
import { mapId, mapDetail, afterChange, hideMapArea, showMapOrWelcome } from '../core/frame.js';
import { dataDir, renderSidebar } from './library.js';

const UPDATE_HOST = 'vrnmaps.app'; // the host of the maker's site
let view = null; // settings_get's answer: { settings, detected, problems, platform }
let settingsEdit = null; // the page's edited copy of the stored settings

// The stored settings as last read; null before they are read.
export const storedSettings = () => (view && view.settings) || null;

// The desktop's file manager as the user knows it on the platform the program says it runs on.
const fileManager = () => (view && view.platform === 'windows' ? 'Explorer' : 'file manager');

// The game folder of the stored settings, without a trailing separator; empty when not set.
export function gameDir() {
  const s = storedSettings();
  return s ? String(s.game_dir || '').replace(/[\\/]+$/, '') : '';
}

function setView(next) {
  view = next;
  followPlatform(view && view.platform);
  renderSetupStatus();
}

async function loadSettings() {
  try {
    setView(await invoke('settings_get', {}));
  } catch (e) {
    toast(errText(e), true);
  }
}

function renderSetupStatus() {
  const s = storedSettings();
  const set = !!(s && s.editor_exe);
  const b = $('refreshCache');
  b.disabled = !set;
  b.title = set ? "Open and save the map in GIANTS Editor so it rebuilds the map's cache files"
    : 'Set the GIANTS Editor location in Settings first';
}

// Problems arrive as [field, message] pairs.
function settingsProblems() {
  const list = (view && view.problems) || [];
  return list.map((p) => (Array.isArray(p) ? p : [p.field, p.message]));
}

function errFor(key) {
  return settingsProblems().filter(([k]) => k === key).map(([, msg]) => el('div', { class: 'problem small' }, msg));
}

// ---- Setup status dialog ----

const SETUP_ROWS = [
  ['Game folder', (s) => s.game_dir, 'game file references are not checked'],
  ['Mods folders', (s) => (s.mods_dirs || []).join('\n'), 'mods a map depends on are listed but not checked'],
  ['GIANTS Editor', (s) => s.editor_exe, 'no cache refresh, and the TestRunner cannot run'],
  ['TestRunner', (s) => s.testrunner_exe, 'maps cannot be tested'],
];

// Closing the setup status keeps it away for the rest of this run of the program, reloads of the
// page included; the next start opens a new window, whose session storage starts empty, and shows
// it again while something is not set.
const SETUP_DISMISSED_KEY = 'setupStatusDismissed';

function setupStatusDismissed() {
  try { return sessionStorage.getItem(SETUP_DISMISSED_KEY) === '1'; } catch { return false; }
}

function dismissSetupStatus() {
  try { sessionStorage.setItem(SETUP_DISMISSED_KEY, '1'); } catch { /* no session storage */ }
}

function showLaunchInfo() {
  if (!view) return;
  const s = view.settings;
  let missing = 0;
  const rows = SETUP_ROWS.map(([label, value, cost]) => {
    const v = value(s) || '';
    const isSet = v !== '';
    if (!isSet) missing++;
    return el('div', { class: 'setup-row' },
      el('div', { class: 'grow' }, el('div', {}, label), isSet ? null : el('div', { class: 'muted small' }, cost)),
      isSet ? el('span', { class: 'tag good', title: v }, 'set') : el('span', { class: 'tag warn' }, 'not set'));
  });
  if (!missing || setupStatusDismissed()) return;
  $('launchInfoRows').replaceChildren(...rows);
  $('launchInfoNote').textContent = fmtCount(missing) + ' of ' + fmtCount(SETUP_ROWS.length) + ' not set. The app works without them, with the limits shown.';
  const box = $('launchInfo');
  const close = () => {
    box.hidden = true;
    window.removeEventListener('keydown', key, true);
    dismissSetupStatus();
  };
  const key = (e) => {
    if (e.key === 'Escape') { e.preventDefault(); e.stopImmediatePropagation(); close(); }
  };
  $('launchInfoDismiss').onclick = close;
  $('launchInfoSettings').onclick = () => { close(); showSettings(); };
  window.addEventListener('keydown', key, true);
  box.hidden = false;
  $('launchInfoDismiss').focus();
}

// ---- the page ----

function showSettings() {
  if (!view) return;
  $('managerView').hidden = true;
  hideMapArea();
  $('settingsView').hidden = false;
  renderSidebar();
  renderSettings(JSON.parse(JSON.stringify(view.settings)));
}

function closeSettings() {
  settingsEdit = null;
  $('settingsView').hidden = true;
  showMapOrWelcome();
  renderSidebar();
}

// The last run of digit groups joined by dots in a path ("10.0.14"), as numbers; [0] without one.
function pathVersion(p) {
  const runs = String(p).match(/\d+(?:\.\d+)+/g);
  return runs ? runs[runs.length - 1].split('.').map(Number) : [0];
}

function versionNewer(a, b) {
  const n = Math.max(a.length, b.length);
  for (let i = 0; i < n; i++) {
    const x = a[i] || 0;
    const y = b[i] || 0;
    if (x !== y) return x > y;
  }
  return false;
}

function detectedRow(candidates, current, action, editorOnlyNewer = false) {
  const cur = current.map((c) => String(c || ''));
  let list = (candidates || []).filter((c) => !cur.some((v) => v.toLowerCase() === String(c).toLowerCase()));
  if (editorOnlyNewer) list = list.filter((c) => cur.every((v) => v === '' || versionNewer(pathVersion(c), pathVersion(v))));
  if (!list.length) return null;
  return el('div', { class: 'detected' }, 'Detected:',
    list.map((c) => el('button', { class: 'btn ghost small', title: 'Use ' + c, onclick: () => action(c) }, c)));
}

function pathField(edit, key, label, help, dlg, candidates, onlyNewer = false) {
  const input = el('input', { type: 'text', placeholder: 'Not set', spellcheck: 'false', 'aria-label': label });
  input.value = edit[key] || '';
  input.addEventListener('input', () => { edit[key] = typedPath(input.value); });
  const take = (p) => { edit[key] = p; renderSettings(edit); };
  const browse = el('button', { class: 'btn' }, 'Browse…');
  browse.addEventListener('click', async () => {
    const p = await dialog.open(Object.assign({ defaultPath: edit[key] || undefined }, dlg));
    if (p) take(p);
  });
  return el('div', { class: 'field', 'data-key': key },
    el('div', { class: 'name' }, label),
    el('div', { class: 'help' }, help),
    el('div', { class: 'row' }, input, browse),
    detectedRow(candidates, [edit[key]], take, onlyNewer),
    errFor(key));
}

function modsField(edit) {
  const dirs = edit.mods_dirs || (edit.mods_dirs = []);
  const has = (p) => dirs.some((d) => d.toLowerCase() === String(p).toLowerCase());
  const add = (p) => { if (!has(p)) dirs.push(p); renderSettings(edit); };
  const addBtn = el('button', { class: 'btn' }, 'Add folder…');
  addBtn.addEventListener('click', async () => {
    const p = await dialog.open({ directory: true, title: 'Select a mods folder' });
    if (p) add(p);
  });
  const detected = (view.detected.mods_dirs || []).filter((c) => !has(c));
  return el('div', { class: 'field', 'data-key': 'mods_dirs' },
    el('div', { class: 'name' }, 'Mods folders'),
    el('div', { class: 'help' }, 'Where the audit looks for other mods a map depends on ($moddir$ references). Add every folder you keep mods in.'),
    dirs.length
      ? dirs.map((d, i) => el('div', { class: 'mods-row' }, el('span', { class: 'path', title: d }, d),
        el('button', { class: 'btn ghost small', onclick: () => { dirs.splice(i, 1); renderSettings(edit); } }, 'Remove')))
      : el('div', { class: 'muted small' }, 'None set - mod dependencies will be listed but not checked.'),
    el('div', { class: 'row' }, addBtn),
    detected.length ? detectedRow(detected, [], add) : null,
    errFor('mods_dirs'));
}

function updatesField(edit) {
  const status = el('span', { class: 'muted', 'aria-live': 'polite', id: 'updateStatus' });
  need('updates').drawStatus(status);
  const check = el('button', { class: 'btn' }, 'Check now');
  check.addEventListener('click', async () => {
    check.disabled = true;
    status.textContent = 'Checking for updates…';
    try {
      const res = await invoke('update_check', {});
      need('updates').set(res);
      need('updates').drawStatus(status);
      if (res && res.newer) need('updates').showNotes();
    } catch (e) {
      // The updater's state holds the failure with its kind, so the line words it as it does.
      const state = await invoke('update_state', {}).catch(() => null);
      if (state && state.status === 'error') {
        need('updates').set(state);
        need('updates').drawStatus(status);
      } else {
        status.textContent = "Couldn't check: " + errText(e);
      }
    }
    check.disabled = false;
  });
  const site = (label, page) => el('button', { class: 'btn ghost small', onclick: () => {
    invoke('open_site', { page }).catch((e) => toast(errText(e), true));
  } }, label);
  const tick = el('input', { type: 'checkbox', id: 'setUpdateCheck' });
  tick.checked = !!edit.update_check;
  tick.addEventListener('change', () => { edit.update_check = tick.checked; });
  const known = need('updates').current();
  const current = (known && known.current) || '';
  return el('div', { class: 'field' },
    el('div', { class: 'name' }, 'Updates'),
    el('div', { class: 'help' }, 'You have version ' + current + '. The app asks ' + UPDATE_HOST +
      ' for a newer version when it starts and every 30 minutes after. It never installs anything without you clicking.'),
    el('label', {}, tick, ' Check for updates automatically'),
    el('div', { class: 'row', style: 'margin-top:6px' }, check, status),
    el('div', { class: 'link-row' }, site(UPDATE_HOST, 'home'), site('Docs', 'docs'), site('Changelog', 'changelog'),
      site('Terms of Use', 'terms'), site('Privacy Policy', 'privacy')));
}

function clampTimeout(v) {
  const n = Number(v);
  if (v === '' || !Number.isFinite(n) || n === 0) return 600;
  return Math.min(3600, Math.max(60, Math.round(n)));
}

// Whether detection found anything to offer.
const detectedAny = (det) => Object.values(det).some((found) => Array.isArray(found) && found.length > 0);

function renderSettings(edit) {
  settingsEdit = edit;
  const det = view.detected || {};
  const confirmed = !!(view.settings && view.settings.confirmed);

  const save = el('button', { class: 'btn primary', onclick: saveSettings }, 'Save settings');
  const head = el('div', { class: 'settings-head' },
    el('div', { class: 'grow' }, el('h1', {}, 'Settings'),
      el('div', { class: 'muted' }, confirmed ? 'Saved settings.' : detectedAny(det)
        ? 'These were detected automatically. Check them and save.'
        : 'Nothing was detected on this computer. Set what you use and save.')),
    el('button', { class: 'btn', onclick: detectAgain }, 'Detect again'),
    el('button', { class: 'btn ghost', onclick: closeSettings }, 'Cancel'),
    save);

  const autoTick = el('input', { type: 'checkbox', id: 'setRefreshCache' });
  autoTick.checked = !!edit.refresh_cache;
  autoTick.addEventListener('change', () => { edit.refresh_cache = autoTick.checked; });
  const timeout = el('input', { type: 'number', min: 60, max: 3600, step: 30, 'aria-label': 'Editor timeout in seconds',
    style: 'width:90px' });
  timeout.value = String(edit.editor_timeout_secs);
  timeout.addEventListener('input', () => { edit.editor_timeout_secs = clampTimeout(timeout.value); });

  const page = el('div', { class: 'settings-page' },
    head,
    el('div', { class: 'card' },
      pathField(edit, 'game_dir', 'Farming Simulator 25 install folder',
        'The folder that contains "data". Used to check $data references, read base-game foliage definitions and verify placeables.',
        { directory: true, title: 'Select the Farming Simulator 25 install folder' }, det.game_dirs),
      pathField(edit, 'profile_dir', 'User profile folder',
        'Usually Documents\\My Games\\FarmingSimulator2025. Holds savegames and the default mods folder.',
        { directory: true, title: 'Select the FarmingSimulator2025 profile folder' }, det.profile_dirs),
      modsField(edit),
      pathField(edit, 'editor_exe', 'GIANTS Editor',
        "editor.exe of GIANTS Editor 10. Needed to refresh a map's cache files after a change.",
        { title: 'Select GIANTS Editor (editor.exe)', filters: [{ name: 'GIANTS Editor', extensions: ['exe'] }] },
        det.editor_exes, true),
      pathField(edit, 'testrunner_exe', 'GIANTS TestRunner',
        'TestRunner_public.exe from GIANTS. Checks a map against the ModHub rules. It needs GIANTS Editor 10.0.3 or newer and the game folder.',
        { title: 'Select TestRunner_public.exe', filters: [{ name: 'TestRunner', extensions: ['exe'] }] }, det.testrunner_exes),
      el('div', { class: 'field' },
        el('div', { class: 'name' }, 'Built-in tools'),
        el('div', { class: 'help' }, el('b', {}, 'grleconvert'),
          ' exports GRLE and GDM data layers as PNG and brings edited PNGs back in. It ships with the app, so there is nothing to set up.'),
        el('div', { class: 'help' }, 'grleconvert is written by the VRN Map Manager developers and shipped under the app\'s own licence; its source is the tools/grleconvert folder of the app\'s source code.')),
      el('div', { class: 'field' },
        el('div', { class: 'name' }, 'Refresh map caches'),
        el('div', { class: 'help' }, "After a change to a map's i3d, open the map in GIANTS Editor, save it and close the editor again so the cache files next to the i3d are rebuilt. The editor window appears while this runs. You can also run it by hand with \"Refresh caches in GE\"."),
        el('label', {}, autoTick, ' Do this automatically after each change'),
        el('div', { class: 'row', style: 'margin-top:6px' }, 'Give up waiting for the editor after', timeout, 'seconds')),
      updatesField(edit),
      el('p', { class: 'muted small' }, 'Backups, TestRunner results, exports, temporary files, extracted zip working copies and these settings are stored in ',
        el('code', {}, dataDir()))),
    storageCard());
  $('settings').replaceChildren(page);
}

async function saveSettings() {
  const edit = settingsEdit;
  const res = await busy('Saving…', () => invoke('settings_save', { settings: edit }));
  if (!res) return;
  setView(res);
  if ((res.problems || []).length) {
    renderSettings(edit);
    toast('Fix the highlighted settings - nothing was saved.', true);
    return;
  }
  toast('Settings saved.');
  closeSettings();
  if (mapId() && mapDetail()) afterChange();
}

async function detectAgain() {
  const edit = settingsEdit;
  const res = await busy('Looking for the game and GIANTS Editor…', () => invoke('settings_get', {}));
  if (!res) return;
  res.problems = [];
  setView(res);
  const d = res.detected || {};
  const fill = (key, list) => { if (!edit[key] && list && list.length) edit[key] = list[0]; };
  fill('game_dir', d.game_dirs);
  fill('profile_dir', d.profile_dirs);
  fill('editor_exe', d.editor_exes);
  fill('testrunner_exe', d.testrunner_exes);
  if (!(edit.mods_dirs || []).length) edit.mods_dirs = (d.mods_dirs || []).slice();
  renderSettings(edit);
}

// ---- Stored data card ----

const STORAGE = [
  ['caches', 'Caches and temporary files', 'Extracted working copies of zipped maps, exported data layer PNGs and GIANTS Editor scratch files. Rebuilt when needed; nothing is lost.'],
  ['tests', 'TestRunner results', 'The stored reports and logs of every TestRunner run.'],
  ['backups', 'Change backups', "The backups behind every map's Backups tab. Changes already made to maps stay, but can no longer be reverted."],
  ['content', 'Content library', 'Every crop, fill type, product, pallet, bale, tree, vehicle, production and placeable you saved from your maps. Maps that already received them keep them.'],
  ['maps', 'Map list', 'The maps and watched folders in the sidebar, and what the app remembers about them. The maps themselves are not touched.'],
  ['settings', 'Settings', 'The folders and tools set on this page. They are detected again automatically.'],
];
const SAFE_STORAGE = ['caches'];

function storageCard() {
  // ticked: the kinds ticked to reset, kept while the card is drawn again.
  const store = { card: el('div', { class: 'card', id: 'storageCard' }), ticked: new Set(['caches']) };
  store.draw = (parts, error) => drawStorage(store, parts, error);
  store.draw(null);
  invoke('storage_info', {}).then((parts) => store.draw(parts), (e) => store.draw(null, errText(e)));
  return store.card;
}

// The card for the measured parts; "Measuring…" while there are none yet, or what went wrong.
function drawStorage(store, parts, error) {
  const { card, ticked } = store;
  if (error !== undefined) {
    card.replaceChildren(el('h2', {}, 'Stored data'), el('div', { class: 'problem' }, error));
    return;
  }
  if (!parts) {
    card.replaceChildren(el('h2', {}, 'Stored data'), el('div', { class: 'muted' }, 'Measuring…'));
    return;
  }
  const total = parts.reduce((a, p) => a + (p.bytes || 0), 0);
  const reset = storageResetButton(store);
  const { rows, boxes } = storageRows(store, parts, reset.sync);
  reset.sync();
  const setAll = (on) => {
    ticked.clear();
    if (on) for (const [id] of STORAGE) ticked.add(id);
    for (const b of boxes) b.checked = ticked.has(b.dataset.part);
    reset.sync();
  };
  card.replaceChildren(
    el('h2', {}, 'Stored data'),
    el('div', { class: 'muted' }, fmtBytes(total) + ' in ', el('code', {}, dataDir())),
    el('div', { class: 'storage-actions' },
      el('button', { class: 'btn', onclick: () => invoke('open_path', { path: dataDir(), reveal: false }).catch((e) => toast(errText(e), true)) }, 'Open folder'),
      el('button', { class: 'btn', title: 'Delete only what is rebuilt by itself', onclick: () => storageReset(['caches'], store.draw) }, 'Clear caches')),
    el('p', { class: 'muted small', style: 'margin-top:8px' }, 'Tick what to delete. Only the app\'s own data is removed: your maps, savegames and the game are never touched.'),
    ...rows,
    el('div', { class: 'storage-actions' },
      el('button', { class: 'btn ghost', onclick: () => setAll(true) }, 'Select all'),
      el('button', { class: 'btn ghost', onclick: () => setAll(false) }, 'Select none'),
      el('button', { class: 'btn danger', title: 'Delete everything the app has stored and start over',
        onclick: () => storageReset(STORAGE.map((r) => r[0]), store.draw) }, 'Reset everything…'),
      reset.button));
}

// The button that resets the ticked kinds; sync() makes its words and state follow the ticks.
function storageResetButton(store) {
  const { ticked } = store;
  const button = el('button', { class: 'btn danger' });
  const sync = () => {
    button.disabled = ticked.size === 0;
    button.textContent = ticked.size ? 'Reset ' + plural(ticked.size, 'ticked kind') + '…' : 'Tick what to reset';
  };
  button.addEventListener('click', () => storageReset(STORAGE.map((r) => r[0]).filter((id) => ticked.has(id)), store.draw));
  return { button, sync };
}

// A row for each kind of stored data: its tick, what it is and how much of it there is.
function storageRows(store, parts, syncReset) {
  const { ticked } = store;
  const byId = Object.fromEntries(parts.map((p) => [p.id, p]));
  const boxes = [];
  const rows = STORAGE.map(([id, label, help]) => {
    const p = byId[id] || { files: 0, bytes: 0 };
    const box = el('input', { type: 'checkbox', 'aria-label': label, 'data-part': id });
    box.checked = ticked.has(id);
    box.addEventListener('change', () => {
      if (box.checked) ticked.add(id); else ticked.delete(id);
      syncReset();
    });
    boxes.push(box);
    return el('label', { class: 'storage-row' }, box,
      el('div', { class: 'grow' }, el('b', {}, label), SAFE_STORAGE.includes(id) ? [' ', el('span', { class: 'tag good' }, 'safe to clear')] : null,
        el('div', { class: 'muted small' }, help)),
      el('div', { class: 'size' }, p.files ? plural(p.files, 'file') + ' · ' + fmtBytes(p.bytes) : 'empty'));
  });
  return { rows, boxes };
}

async function storageReset(ids, draw) {
  const order = STORAGE.map((r) => r[0]).filter((id) => ids.includes(id));
  const labels = order.map((id) => STORAGE.find((r) => r[0] === id)[1]);
  const safe = order.every((id) => SAFE_STORAGE.includes(id));
  const total = order.length === STORAGE.length;
  const message = (total ? 'Reset the app to how it was when first installed?' : 'Delete this stored data?') + '\n\n' +
    labels.map((l) => '• ' + l).join('\n') + '\n\n' +
    'Only the app\'s own data is deleted. Your maps, savegames and the game are not touched.' + (safe ? '' : ' This cannot be undone.');
  const ok = safe
    ? await ask(message, 'Clear caches', { okLabel: 'Clear' })
    : total ? await askDelete(message, 'Reset everything', 'Reset everything')
      : await askDelete(message, 'Reset stored data', 'Delete');
  if (!ok) return;
  const res = await busy('Deleting stored data…', () => invoke('storage_reset', { parts: order }));
  if (!res) {
    try { draw(await invoke('storage_info', {})); } catch { draw([]); }
    return;
  }
  if (order.includes('maps')) {
    try { localStorage.clear(); } catch { /* storage errors are ignored */ }
  }
  try {
    sessionStorage.setItem('notice', labels.join(', ') + ' ' + (labels.length === 1 ? 'was' : 'were') + ' reset.');
  } catch { /* no session storage */ }
  location.reload();
}

provide('settings', {
  values: storedSettings,
  fileManager,
  load: loadSettings,
  renderStatus: renderSetupStatus,
  show: showSettings,
  showLaunchInfo,
});
