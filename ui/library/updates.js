// The updater as the main window shows it: the update bar over the content, the release notes,
// the question before installing, and the status line of the settings page. The back end sends
// its state with the event "update" after every change; "update-notes" asks for the notes.

import { $, el, errText, fmtBytes, toast } from '../core/dom.js';
import { ask, openModal } from '../core/dialogs.js';
import { invoke, vrnShell } from '../core/shell.js';
import { provide } from '../core/registry.js';

let snapshot = null; // the updater's last state
let dismissed = null; // the version the user put off with "Later", until the app restarts
let closeNotes = null; // closes the open notes dialog

const latest = () => (snapshot && snapshot.latest) || null;

function when() {
  if (!snapshot || snapshot.checked_at == null) return '';
  const time = new Date(snapshot.checked_at).toLocaleTimeString('en-US', { hour: 'numeric', minute: '2-digit' });
  return ' Last checked ' + time + '.';
}

// What the network client said when the server could not be reached: behind the plain line.
function statusDetail() {
  return snapshot && snapshot.status === 'error' && snapshot.error_kind === 'unreachable' ? snapshot.error || '' : '';
}

// Draws the settings page's line about the updater into the element, the detail as its tooltip.
function drawStatus(line) {
  line.textContent = statusText();
  const detail = statusDetail();
  line.classList.toggle('has-detail', !!detail);
  if (detail) line.title = detail;
  else line.removeAttribute('title');
}

// The settings page's line about the updater.
function statusText() {
  if (!snapshot) return '';
  if (snapshot.status === 'checking') return 'Checking for updates…';
  if (snapshot.status === 'error' && snapshot.error_kind === 'unreachable') return 'Could not reach the update server.';
  if (snapshot.status === 'error') return "Couldn't check: " + (snapshot.error || '');
  if (snapshot.newer && latest()) return 'Version ' + latest().version + ' is available.' + when();
  if (snapshot.status === 'current') return 'You have the newest version.' + when();
  return snapshot.auto ? 'Not checked yet.' : 'Automatic checks are off.';
}

function releaseDate(text) {
  const date = new Date(text + 'T12:00:00Z');
  if (Number.isNaN(date.getTime())) return text;
  return date.toLocaleDateString('en-US', { year: 'numeric', month: 'long', day: 'numeric', timeZone: 'UTC' });
}

async function install() {
  const release = latest();
  if (!release) return;
  const ok = await ask('The app downloads the update (' + fmtBytes(release.size) + '), checks it, closes, installs it and opens again.' +
    '\n\nYour maps, backups, content library and settings stay as they are. Close GIANTS Editor first if it has one of your maps open.',
  'Install version ' + release.version + '?', { okLabel: 'Download and install' });
  if (!ok) return;
  try {
    await invoke('update_install', {});
  } catch (e) {
    toast(errText(e), true);
  }
}

const openSite = (page) => invoke('open_site', { page }).catch((e) => toast(errText(e), true));

function showNotes() {
  const release = latest();
  if (!release || closeNotes) return;
  const close = () => { if (closeNotes) { closeNotes(); closeNotes = null; } };
  const action = !snapshot.newer ? null : snapshot.can_install
    ? el('button', { class: 'btn primary', onclick: () => { close(); install(); } }, 'Install now')
    : el('button', { class: 'btn primary', onclick: () => openSite('download') }, 'Download from the website');
  const closeButton = el('button', { class: 'btn', onclick: close }, 'Close');
  const notes = release.notes.length
    ? el('ul', { class: 'update-notes' }, release.notes.map((n) => el('li', {}, n)))
    : el('p', { class: 'muted' }, 'No notes for this release.');
  const box = el('div', { class: 'dialog', role: 'dialog', 'aria-modal': 'true' },
    el('h2', {}, "What's new in " + release.version),
    el('p', {}, 'Version ', el('b', {}, release.version),
      release.date ? ', released ' + releaseDate(release.date) + '.' : '.', ' You have ' + snapshot.current + '.'),
    notes,
    el('p', { class: 'muted small' },
      'Installing closes the app for a moment and opens it again. Your maps, backups, content library and settings stay as they are. ',
      el('button', { class: 'btn link', onclick: () => openSite('changelog') }, 'Full changelog')),
    el('div', { class: 'dialog-buttons' }, closeButton, action));
  closeNotes = openModal(box, close);
  (action || closeButton).focus();
}

function barContent() {
  const release = latest();
  if (!release || !snapshot.newer) return null;
  if (snapshot.status === 'downloading') {
    const [done, total] = snapshot.progress || [0, release.size];
    const share = total ? ((done / total) * 100).toFixed(1) + '%' : '0%';
    return el('div', { class: 'update-progress' },
      el('div', {}, 'Downloading version ' + release.version + ': ' + fmtBytes(done) + ' of ' + fmtBytes(total)),
      el('div', { class: 'progress' }, el('div', { class: 'progress-fill', style: 'width:' + (total ? share : '0') })));
  }
  if (snapshot.status === 'installing') {
    return el('div', {}, el('b', {}, 'Installing version ' + release.version + '.'),
      ' The app closes now and opens again in a moment.');
  }
  if (dismissed === release.version) return null;
  return el('div', { class: 'update-offer' },
    el('span', {}, el('b', {}, 'Version ' + release.version + ' is out.'), ' You have ' + snapshot.current + '.',
      snapshot.error ? el('span', { class: 'problem' }, ' ' + snapshot.error) : null),
    el('button', { class: 'btn small', onclick: showNotes }, "What's new"),
    snapshot.can_install
      ? el('button', { class: 'btn primary small', onclick: install }, 'Install now')
      : el('button', { class: 'btn primary small', onclick: () => openSite('download') }, 'Download'),
    el('button', { class: 'btn ghost small', onclick: () => { dismissed = release.version; drawBar(); } }, 'Later'));
}

function drawBar() {
  const host = $('banners');
  if (!host) return;
  const old = host.querySelector('.update-bar');
  if (old) old.remove();
  const content = barContent();
  if (content) host.prepend(el('div', { class: 'banner update-bar', role: 'status' }, content));
}

function set(next) {
  if (!next) return;
  snapshot = next;
  drawBar();
  const line = document.getElementById('updateStatus');
  if (line) drawStatus(line);
}

provide('updates', { statusText, drawStatus, set, showNotes, current: () => snapshot });

vrnShell.listen('update', set);
vrnShell.listen('update-notes', showNotes);
window.addEventListener('DOMContentLoaded', () => {
  invoke('update_state', {}).then(set).catch(() => { /* the bar stays away */ });
});
