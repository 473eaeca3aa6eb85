// The live job window: the log of a long command (GIANTS Editor, the TestRunner, fixes) while it
// runs, with Stop, and the log kept open at the end when asked or when the job failed.

import { el, errText } from './dom.js';
import { invoke } from './shell.js';

export const KEPT_LOG = 'This log is kept: "Fix logs…" on the TestRunner tab shows it again.';

// How far the running job is, as its work tells it: for the busy overlay of work that does not
// show its log.
export const jobProgress = () => invoke('job_progress', {});

export async function liveJob(title, task, options = {}) {
  const editor = options.editor !== false;
  let before = null;
  try { before = await invoke('job_live', {}); } catch { before = null; }

  const spinner = el('div', { class: 'spinner' });
  const heading = el('h2', {}, title);
  const clock = el('span', { class: 'job-clock' }, '0:00');
  const reveal = editor
    ? el('button', { class: 'btn', title: "Bring GIANTS Editor's window up to watch it. Leave it alone: the app still drives it." },
      'Show GIANTS Editor')
    : null;
  let stopped = false;
  const stop = el('button', { class: 'btn danger',
    title: editor ? 'Close GIANTS Editor and put back every file this changed' : 'Put back every file this changed' }, 'Stop');
  const note = el('div', { class: 'job-note' }, editor
    ? 'GIANTS Editor opens out of sight, saves and closes by itself. If it asks a question, its window comes up in the middle of the screen.'
    : 'Every file is backed up before it is changed. Stop puts back every file this changed.');
  const log = el('pre', { class: 'job-log mono' }, 'Starting…');
  const box = el('div', { class: 'dialog job-dialog', role: 'dialog', 'aria-modal': 'true' },
    el('div', { class: 'job-head' }, spinner, heading, clock),
    note, log,
    el('div', { class: 'dialog-buttons' }, reveal, stop));
  const overlay = el('div', { class: 'overlay confirm' }, box);
  document.body.append(overlay);

  if (reveal) {
    reveal.addEventListener('click', () => {
      reveal.disabled = true;
      invoke('job_reveal', {}).catch(() => {});
    });
  }
  stop.addEventListener('click', () => {
    stopped = true;
    stop.disabled = true;
    stop.textContent = 'Stopping…';
    invoke('job_cancel', {}).catch(() => {});
  });

  const started = Date.now();
  let shown = null;
  const show = (text) => {
    if (typeof text !== 'string' || text === before || text === shown) return;
    const atEnd = log.scrollHeight - log.scrollTop - log.clientHeight <= 30;
    shown = text;
    log.textContent = text;
    if (atEnd) log.scrollTop = log.scrollHeight;
  };
  const tickClock = () => {
    const s = Math.floor((Date.now() - started) / 1000);
    clock.textContent = Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
  };
  let polling = false;
  const poll = async () => {
    if (polling) return;
    polling = true;
    try { show(await invoke('job_live', {})); } catch { /* a missed poll is retried */ }
    polling = false;
  };
  const timer = setInterval(() => { tickClock(); poll(); }, 600);

  const hold = async () => {
    clearInterval(timer);
    try { show(await invoke('job_live', {})); } catch { /* keep what is shown */ }
    spinner.remove();
    if (reveal) reveal.remove();
    stop.disabled = false;
    stop.className = 'btn primary';
    stop.removeAttribute('title');
    stop.textContent = 'Close';
    log.scrollTop = log.scrollHeight;
    return new Promise((resolve) => {
      const closeBtn = stop.cloneNode(true);
      stop.replaceWith(closeBtn);
      closeBtn.addEventListener('click', () => { overlay.remove(); resolve(); });
      closeBtn.focus();
    });
  };

  try {
    const result = await task();
    if (options.keepOpen) {
      heading.textContent = title + ': finished';
      note.textContent = KEPT_LOG;
      await hold();
    } else {
      clearInterval(timer);
      overlay.remove();
    }
    return result;
  } catch (e) {
    heading.textContent = stopped ? 'Stopped' : title + ': it did not work';
    note.textContent = errText(e) + '\n\n' + KEPT_LOG;
    note.classList.add('error-text');
    await hold();
    return undefined;
  }
}
