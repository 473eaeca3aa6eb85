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
  const job = jobWindow(title, editor);
  job.before = before;
  wireJobButtons(job);
  followJobLog(job);
  try {
    const result = await task();
    if (options.keepOpen) {
      job.heading.textContent = title + ': finished';
      job.note.textContent = KEPT_LOG;
      await holdJobWindow(job);
    } else {
      clearInterval(job.timer);
      job.overlay.remove();
    }
    return result;
  } catch (e) {
    job.heading.textContent = job.stopped ? 'Stopped' : title + ': it did not work';
    job.note.textContent = errText(e) + '\n\n' + KEPT_LOG;
    job.note.classList.add('error-text');
    await holdJobWindow(job);
    return undefined;
  }
}

// The window's parts, shown at once. The job's state lives beside them: the log the job held
// before it started (an earlier job's, not shown), what is shown now, and whether Stop was pressed.
function jobWindow(title, editor) {
  const job = { spinner: el('div', { class: 'spinner' }), heading: el('h2', {}, title),
    clock: el('span', { class: 'job-clock' }, '0:00'), before: null, shown: null, stopped: false, polling: false };
  job.reveal = editor
    ? el('button', { class: 'btn', title: "Bring GIANTS Editor's window up to watch it. Leave it alone: the app still drives it." },
      'Show GIANTS Editor')
    : null;
  job.stop = el('button', { class: 'btn danger',
    title: editor ? 'Close GIANTS Editor and put back every file this changed' : 'Put back every file this changed' }, 'Stop');
  job.note = el('div', { class: 'job-note' }, editor
    ? 'GIANTS Editor opens out of sight, saves and closes by itself. If it asks a question, its window comes up in the middle of the screen.'
    : 'Every file is backed up before it is changed. Stop puts back every file this changed.');
  job.log = el('pre', { class: 'job-log mono' }, 'Starting…');
  const box = el('div', { class: 'dialog job-dialog', role: 'dialog', 'aria-modal': 'true' },
    el('div', { class: 'job-head' }, job.spinner, job.heading, job.clock),
    job.note, job.log,
    el('div', { class: 'dialog-buttons' }, job.reveal, job.stop));
  job.overlay = el('div', { class: 'overlay confirm' }, box);
  document.body.append(job.overlay);
  return job;
}

function wireJobButtons(job) {
  const { reveal, stop } = job;
  if (reveal) {
    reveal.addEventListener('click', () => {
      reveal.disabled = true;
      invoke('job_reveal', {}).catch(() => {});
    });
  }
  stop.addEventListener('click', () => {
    job.stopped = true;
    stop.disabled = true;
    stop.textContent = 'Stopping…';
    invoke('job_cancel', {}).catch(() => {});
  });
}

// Shows a log text that is new; the view follows the end only when the user has not scrolled up.
function showJobLog(job, text) {
  if (typeof text !== 'string' || text === job.before || text === job.shown) return;
  const { log } = job;
  const atEnd = log.scrollHeight - log.scrollTop - log.clientHeight <= 30;
  job.shown = text;
  log.textContent = text;
  if (atEnd) log.scrollTop = log.scrollHeight;
}

// Ticks the clock and asks for the log while the job runs; one request at a time.
function followJobLog(job) {
  const started = Date.now();
  const tickClock = () => {
    const s = Math.floor((Date.now() - started) / 1000);
    job.clock.textContent = Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
  };
  const poll = async () => {
    if (job.polling) return;
    job.polling = true;
    try { showJobLog(job, await invoke('job_live', {})); } catch { /* a missed poll is retried */ }
    job.polling = false;
  };
  job.timer = setInterval(() => { tickClock(); poll(); }, 600);
}

// Keeps the window open on the whole log, with Stop turned into Close; resolves when it is closed.
async function holdJobWindow(job) {
  clearInterval(job.timer);
  try { showJobLog(job, await invoke('job_live', {})); } catch { /* keep what is shown */ }
  const { stop, log, overlay } = job;
  job.spinner.remove();
  if (job.reveal) job.reveal.remove();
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
}
