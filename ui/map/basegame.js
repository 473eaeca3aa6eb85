// "Use the base game's settings": what the open map sets differently from one of the game's base
// maps, with a tick box per difference, and switching the ticked ones back to the game's in one
// change (backed up; the Backups tab undoes it). The Map setup view opens it through the part
// 'baseGame'. Ticking a row ticks the rows it needs; a row a ticked row covers is shown ticked and
// is not sent; rows that would break the map cannot be ticked.

import { el, plural, busy, fmtCount } from '../core/dom.js';
import { ask, choose, modalForm } from '../core/dialogs.js';
import { invoke } from '../core/shell.js';
import { provide, need } from '../core/registry.js';
import { mapArgs, afterChange } from '../core/frame.js';

const TITLE = "Use the base game's settings";

// The groups in the order they are shown: key, label, explanation.
const GROUPS = [
  ['crops', 'Crops', 'The map\'s own copies of the game\'s crops: yields, straw, seed use, growth. The whole crop becomes the game\'s, calendar included.'],
  ['calendar', 'Crop calendar', 'When a crop is sown and harvested. Only the calendar is copied from the game into the map\'s crop; its yields stay.'],
  ['fills', 'Fill types', 'The map\'s entries for the game\'s fill types (name, icon, weight, pallet, prices). The map\'s own new fill types stay.'],
  ['prices', 'Sell prices', 'Price per litre and the price curve through the year. Only the prices go; the rest of the entry stays.'],
  ['sprays', 'Spray rates', 'How much fertiliser, lime and herbicide a sprayer uses.'],
  ['animals', 'Animals', 'Animal kinds and breeds, what they eat, and their names. These come from $dataS, the game\'s own files.'],
  ['files', 'Other settings', 'Whole config files map.xml names, pointed at the files of the game map chosen above.'],
];
const groupLabel = (key) => (GROUPS.find(([g]) => g === key) || [key, key])[1];
const OPEN_UP_TO = 8;  // a group with more rows starts folded
const SHOWN_CHANGES = 3;

// The ticks of one plan: what the user ticked, and what that covers.
class Ticks {
  constructor(choices) {
    this.byKey = new Map(choices.map((c) => [c.key, c]));
    this.ticked = new Set();
  }

  tickable(key) {
    const c = this.byKey.get(key);
    return !!c && c.status !== 'blocked';
  }

  // Ticks the row and, through the list, the rows it needs (each once).
  tick(key) {
    const work = [key];
    while (work.length) {
      const next = work.pop();
      if (!this.tickable(next) || this.ticked.has(next)) continue;
      this.ticked.add(next);
      work.push(...(this.byKey.get(next).needs || []));
    }
  }

  // Unticks the row and every ticked row that needs it, through the list.
  untick(key) {
    const work = [key];
    while (work.length) {
      const next = work.pop();
      if (!this.ticked.delete(next)) continue;
      for (const k of this.ticked) if ((this.byKey.get(k).needs || []).includes(next)) work.push(k);
    }
  }

  // The ticked row whose change includes this one, or null.
  coveredBy(key) {
    for (const k of this.ticked) if (k !== key && (this.byKey.get(k).covers || []).includes(key)) return this.byKey.get(k);
    return null;
  }

  // The rows that are sent: ticked, and covered by no other ticked row.
  sent() {
    return [...this.byKey.values()].filter((c) => this.ticked.has(c.key) && !this.coveredBy(c.key));
  }
}

function changeLines(changes) {
  const line = (ch) => el('div', { class: 'bg-change' }, el('span', { class: 'muted' }, ch.what + ': '),
    ch.map, ' → ', ch.game);
  const first = changes.slice(0, SHOWN_CHANGES).map(line);
  const rest = changes.slice(SHOWN_CHANGES);
  if (!rest.length) return first;
  return [...first, el('details', {}, el('summary', {}, fmtCount(rest.length) + ' more'), rest.map(line))];
}

function choiceRow(choice, ticks, redraw) {
  const blocked = choice.status === 'blocked';
  const box = el('input', { type: 'checkbox', 'aria-label': choice.title, disabled: blocked, onchange: () => {
    if (box.checked) ticks.tick(choice.key);
    else ticks.untick(choice.key);
    redraw();
  } });
  const note = el('span', { class: 'muted small bg-included' });
  const tag = choice.status === 'caution' ? el('span', { class: 'tag warn' }, 'read first')
    : blocked ? el('span', { class: 'tag bad' }, 'not possible') : null;
  const row = el('div', { class: 'bg-row' + (blocked ? ' bg-blocked' : ''), 'data-key': choice.key },
    el('label', { class: 'cs-row' }, box, el('span', { class: 'cs-name' }, choice.title), tag, note),
    el('div', { class: 'bg-body' },
      choice.about ? el('div', { class: 'muted' }, choice.about) : null,
      changeLines(choice.changes || []),
      choice.reason ? el('div', { class: blocked ? 'error-text' : 'warn-text' }, choice.reason) : null,
      el('div', { class: 'muted small', title: choice.file }, choice.action)));
  const update = () => {
    const cover = ticks.coveredBy(choice.key);
    box.checked = ticks.ticked.has(choice.key) || !!cover;
    box.disabled = blocked || !!cover;
    note.textContent = cover ? 'included in ' + groupLabel(cover.group).toLowerCase() : '';
  };
  return { row, update };
}

function groupSection([key, label, about], choices, ticks, redraw, rows) {
  const of = choices.filter((c) => c.group === key);
  if (!of.length) return null;
  const heading = el('span');
  const pick = (tick) => {
    for (const c of of) if (c.status !== 'blocked') (tick ? ticks.tick(c.key) : ticks.untick(c.key));
    redraw();
  };
  const made = of.map((c) => choiceRow(c, ticks, redraw));
  rows.push(...made);
  const blocked = of.filter((c) => c.status === 'blocked').length;
  const section = el('details', { class: 'ct-section bg-group', open: of.length <= OPEN_UP_TO },
    el('summary', {}, heading, ' ',
      el('button', { class: 'btn small', onclick: (e) => { e.preventDefault(); pick(true); } }, 'all'),
      el('button', { class: 'btn small', onclick: (e) => { e.preventDefault(); pick(false); } }, 'none')),
    el('p', { class: 'muted small' }, about),
    made.map((m) => m.row));
  const update = () => {
    const ticked = of.filter((c) => ticks.ticked.has(c.key)).length;
    heading.textContent = label + ' · ' + plural(of.length, 'difference') +
      (blocked ? ', ' + blocked + ' not possible' : '') + (ticked ? ' · ' + ticked + ' ticked' : '');
  };
  return { section, update };
}

function fixedSections(scan) {
  const same = scan.same || [];
  return [
    same.length ? el('details', { class: 'ct-section' },
      el('summary', {}, 'Already the same as the game · ' + plural(same.length, 'copy', 'copies')),
      el('p', { class: 'muted small' }, 'The map has its own copy, but it sets nothing differently from the game.'),
      el('p', {}, same.join(' · '))) : null,
    el('details', { class: 'ct-section' }, el('summary', {}, 'Never switched here'),
      (scan.never || []).map((n) => el('p', {}, el('strong', {}, n.title), ' ', el('span', { class: 'muted' }, n.reason)))),
  ];
}

function confirmText(sent) {
  const files = [...new Set(sent.map((c) => c.file))];
  const caution = sent.filter((c) => c.status === 'caution').map((c) => c.title);
  return 'Switch ' + plural(sent.length, 'setting') + ' back to the game\'s?\n\n' +
    'Files that change: ' + files.join(', ') + '.' +
    (caution.length ? '\n\nSomething of the map\'s own goes with: ' + caution.join(', ') + '.' : '') +
    '\n\nEverything is backed up first, and the Backups tab can undo it. Crop, calendar and animal changes show in a new savegame.';
}

function appliedText(answer) {
  const notes = answer.notes || [];
  return plural(answer.done.length, 'setting') + ' switched to the game\'s, in ' + plural(answer.files.length, 'file') +
    '. The Backups tab can undo it.' + (notes.length ? '\n' + notes.join('\n') : '');
}

function baseMapSelector(scan, reopen) {
  const select = el('select', { 'aria-label': 'Base map' },
    (scan.base_maps || []).map(([id, name]) => el('option', { value: id, selected: id === scan.base_map }, name)));
  select.addEventListener('change', () => reopen(select.value));
  return el('label', { class: 'bg-base' }, 'Weather, plates and the like from ', select);
}

// Escape on the base map selector belongs to the selector, not to the dialog: this listener is
// added before the dialog's own, so it runs first. Answers its removal.
function keepEscapeOnSelect(box) {
  const key = (e) => {
    if (e.key === 'Escape' && document.activeElement && document.activeElement.tagName === 'SELECT' &&
        box.contains(document.activeElement)) e.stopImmediatePropagation();
  };
  window.addEventListener('keydown', key, true);
  return () => window.removeEventListener('keydown', key, true);
}

function showPlan(scan) {
  const choices = scan.choices || [];
  const ticks = new Ticks(choices);
  const rows = [];
  const groups = [];
  const apply = el('button', { class: 'btn primary', onclick: () => send() });
  const redraw = () => {
    for (const r of rows) r.update();
    for (const g of groups) g.update();
    const n = ticks.sent().length;
    apply.textContent = n ? 'Use the game\'s for ' + plural(n, 'setting') : 'Use the game\'s';
    apply.disabled = n === 0;
  };
  for (const group of GROUPS) {
    const made = groupSection(group, choices, ticks, redraw, rows);
    if (made) groups.push(made);
  }
  const pickAll = (tick) => {
    ticks.ticked.clear();
    if (tick) for (const c of choices) if (c.status === 'safe') ticks.tick(c.key);
    redraw();
  };
  const box = el('div', { class: 'dialog cs-dialog bg-dialog', role: 'dialog', 'aria-modal': 'true' },
    el('h2', {}, TITLE),
    el('p', { class: 'muted' }, 'What this map sets differently from the game. Tick what should be the game\'s again; nothing else changes, and the map\'s own crops, goods and buildings stay. Settings that would break the map are shown but cannot be ticked.'),
    baseMapSelector(scan, (id) => { dialog.close(); openBaseGame(id); }),
    choices.length ? el('div', { class: 'ct-buttons' },
      el('button', { class: 'btn small', onclick: () => pickAll(true) }, 'Tick everything safe'),
      el('button', { class: 'btn small', onclick: () => pickAll(false) }, 'Untick all')) : null,
    el('div', { class: 'cs-list' },
      choices.length ? groups.map((g) => g.section)
        : el('p', {}, 'This map sets nothing differently from the game that can be switched here.'),
      fixedSections(scan)),
    el('div', { class: 'dialog-buttons' }, el('button', { class: 'btn', onclick: () => dialog.close() }, 'Close'), apply));
  const dialog = modalForm(box, () => false, keepEscapeOnSelect(box));
  redraw();

  async function send() {
    const sent = ticks.sent();
    if (!sent.length || !(await ask(confirmText(sent), TITLE, { okLabel: 'Switch' }))) return;
    const args = mapArgs({ baseMap: scan.base_map, keys: sent.map((c) => c.key) });
    const answer = await busy('Switching to the game\'s settings…', () => invoke('basegame_apply', args));
    if (!answer) return;
    dialog.close();
    await afterChange(appliedText(answer));
  }
}

// Compares the open map with the game (with `baseMap`, or the base map the map names) and shows
// the differences.
export async function openBaseGame(baseMap = null) {
  const scan = await busy('Comparing the map with the game…', () => invoke('basegame_scan', mapArgs({ baseMap })));
  if (!scan) return;
  if (scan.problem) {
    // The one thing that keeps the comparison from running is a game folder not set.
    const go = await choose([scan.problem], TITLE, [['settings', 'Open Settings', 'primary']]);
    if (go === 'settings') need('settings').show();
    return;
  }
  showPlan(scan);
}

provide('baseGame', { open: openBaseGame });
