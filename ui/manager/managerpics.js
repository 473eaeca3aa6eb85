// Pictures of the content library's items: square placeholders that ask the back end for their
// picture only once they come near the visible part of the window, an answer cache that lives as
// long as the page, and the enlarged view of one picture.

import { $, el, errText, fmtBytes, fmtSides } from '../core/dom.js';
import { openModal } from '../core/dialogs.js';
import { invoke } from '../core/shell.js';

// How near the visible area (in pixels) a placeholder asks for its picture.
const NEAR = '200px';
// The largest picture a tile asks for, and the one the enlarged view asks for.
const MAX_TILE_SIZE = 512;
const LARGE_SIZE = 1024;

// library_image answers, per pack id, path and size: promises of a Picture, or of an Error.
const answers = new Map();

export function fetchPicture(packId, path, size) {
  const key = packId + '\n' + path + '\n' + size;
  if (!answers.has(key)) {
    answers.set(key, invoke('library_image', { packId, path, size }).then((p) => p, (e) => new Error(errText(e))));
  }
  return answers.get(key);
}

export const fileName = (path) => String(path).split(/[\\/]/).pop();

// ---- the placeholders ----

function showAnswer(box, answer) {
  const path = box.dataset.path;
  if (answer instanceof Error || !answer || typeof answer.url !== 'string') {
    box.classList.add('failed');
    box.title = 'Cannot show ' + fileName(path) + ': ' + (answer instanceof Error ? answer.message : 'no picture');
    return;
  }
  box.title = [fileName(path), fmtSides(answer.width, answer.height), answer.format].join(' · ');
  box.replaceChildren(el('img', { src: answer.url, alt: '' }));
}

function load(box) {
  const side = Number(box.dataset.side);
  fetchPicture(box.dataset.pack, box.dataset.path, Math.min(MAX_TILE_SIZE, side * 2)).then((answer) => showAnswer(box, answer));
}

// The window scrolls inside #main, so that is the area the placeholders are measured against.
let watch = null;
function watcher() {
  const root = $('main');
  if (!watch || watch.root !== root) {
    watch = new IntersectionObserver((seen) => {
      for (const entry of seen) {
        if (!entry.isIntersecting) continue;
        watch.unobserve(entry.target);
        load(entry.target);
      }
    }, { root, rootMargin: NEAR });
  }
  return watch;
}

// A square placeholder of `side` pixels for the picture at `path` of the pack, or an empty one
// (holding `letter`) when there is no path. `onOpen` makes it a button.
export function pictureTile(packId, path, side, { letter = '', onOpen = null, label = '' } = {}) {
  const box = el(onOpen ? 'button' : 'span', {
    class: 'mg-pic', style: `width:${side}px;height:${side}px`, type: onOpen ? 'button' : null,
    'aria-label': label || null, onclick: onOpen,
  }, path ? null : el('span', { class: 'mg-pic-letter' }, letter));
  if (path) {
    box.dataset.pack = packId;
    box.dataset.path = path;
    box.dataset.side = String(side);
    watcher().observe(box);
  }
  return box;
}

// ---- the enlarged view ----

// The picture `image` (an ItemImage) of the pack, large; Escape or a click beside it closes it.
export function openPictureDialog(packId, image) {
  const frame = el('div', { class: 'mg-large' }, el('div', { class: 'spinner' }));
  const line = el('p', { class: 'muted small mg-large-line' }, image.path);
  const box = el('div', { class: 'dialog mg-picture-dialog', role: 'dialog', 'aria-modal': 'true' },
    el('h2', {}, image.label || fileName(image.path)), frame, line);
  const close = openModal(box, () => close(), 'confirm');
  fetchPicture(packId, image.path, LARGE_SIZE).then((answer) => {
    if (answer instanceof Error || !answer) {
      frame.replaceChildren(el('p', { class: 'error-text' }, 'Cannot show ' + fileName(image.path) + ': ' + errText(answer)));
      return;
    }
    frame.replaceChildren(el('img', { src: answer.url, alt: image.label || '' }));
    line.textContent = [image.path, fmtSides(answer.width, answer.height) + ' pixels', answer.format, fmtBytes(image.bytes)].join(' · ');
  });
}
