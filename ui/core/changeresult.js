// The card a tab shows after a change it made to the map: what the change was, the lines of what it
// did and its notes, and the ways on from it: Dismiss, and Open Backups, where it can be undone.

import { el } from './dom.js';
import { showTab } from './frame.js';

// `cls` (and `id`) name the tab's card; `done` and `notes` are lines (text or nodes), each note in
// a `noteClass` paragraph; `body` stands after them. The buttons are `small` ones in a bar of
// `barClass`; with `dismissInHead` Dismiss stands beside the title instead, and `backups: false`
// leaves Open Backups out.
export function changeResultCard(card) {
  const { cls, id, title, done = [], notes = [], noteClass, body = null, onDismiss } = card;
  const button = (label, onclick) => el('button', { class: card.small ? 'btn small' : 'btn', onclick }, label);
  const dismiss = button('Dismiss', onDismiss);
  const backups = card.backups === false ? null : button('Open Backups', () => showTab('backups'));
  const bar = [card.dismissInHead ? null : dismiss, backups].filter(Boolean);
  return el('div', { class: 'card ' + cls, id },
    card.dismissInHead ? el('div', { class: 'card-head' }, el('h2', {}, title), dismiss) : el('h2', {}, title),
    done.length ? el('ul', {}, done.map((d) => el('li', {}, d))) : null,
    notes.map((n) => el('p', { class: noteClass }, n)),
    body,
    bar.length ? el('div', { class: card.barClass }, bar) : null);
}
