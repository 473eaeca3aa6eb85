// The game-log window: the game's log file as it grows, with the file it follows and the map the
// main window shows.

import { $, errText, toast } from './core/dom.js';
import { ask } from './core/dialogs.js';
import { invoke, dialog, vrnShell } from './core/shell.js';

const SOURCES = { configured: 'The file you chose', profile: "The game's log in the profile folder", none: '' };

function showInfo(info) {
  $('glPath').textContent = info.path || 'No log file: set the profile folder in Settings, or choose a file.';
  $('glSource').textContent = (SOURCES[info.source] || '') + (info.path && !info.found ? ' (not there yet)' : '');
  showMap(info.map);
}

function showMap(map) {
  $('glMap').textContent = map ? 'Map: ' + map.title : 'No map open in the main window.';
}

function follow(atEnd, change) {
  const text = $('glText');
  const wasAtEnd = text.scrollTop + text.clientHeight >= text.scrollHeight - 4;
  change(text);
  if (atEnd || wasAtEnd) text.scrollTop = text.scrollHeight;
}

async function load() {
  try {
    const read = await invoke('game_log_read', {});
    showInfo(read);
    follow(true, (text) => { text.textContent = read.content; });
  } catch (e) {
    toast(errText(e), true);
  }
}

async function clearLog() {
  if (!(await ask('The log file is emptied; the game goes on writing to it.', 'Clear the log?', { okLabel: 'Clear' }))) return;
  try {
    await invoke('game_log_clear', {});
    $('glText').textContent = '';
  } catch (e) {
    toast(errText(e), true);
  }
}

async function chooseFile() {
  const picked = await dialog.open({ title: 'Choose the log file', filters: [{ name: 'Log', extensions: ['txt', 'log'] }] });
  if (!picked) return;
  try {
    await invoke('game_log_set_file', { path: Array.isArray(picked) ? picked[0] : picked });
    await load();
  } catch (e) {
    toast(errText(e), true);
  }
}

vrnShell.listen('gamelog:append', (p) => follow(false, (text) => { text.append(p.text); }));
vrnShell.listen('gamelog:reset', (p) => follow(true, (text) => { text.textContent = p.content; }));
vrnShell.listen('gamelog:map', (p) => showMap(p.map));

window.addEventListener('DOMContentLoaded', () => {
  $('glReload').addEventListener('click', load);
  $('glClear').addEventListener('click', clearLog);
  $('glChoose').addEventListener('click', chooseFile);
  $('glReveal').addEventListener('click', () => invoke('game_log_reveal', {}).catch((e) => toast(errText(e), true)));
  load();
});
