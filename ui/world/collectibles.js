// Collectibles: the action buttons of the Collectibles card, the list editor, the dialog that
// places a copy of a collectible on the map picture, and removing every collectible. The card
// belongs to the map setup view, which places these buttons on it ('setup-card').

import { el, plural, fmtCount, toast, busy } from '../core/dom.js';
import { invoke } from '../core/shell.js';
import { openModal, ask, choose, modalForm } from '../core/dialogs.js';
import { mapArgs, mapDetail, afterChange } from '../core/frame.js';
import { contribute } from '../core/registry.js';

const MAX_COLLECTIBLES = 255;

// ---- values of the fields ----

const textValue = (input) => (input.trim() === '' ? null : input);

function numberValue(input) {
  const text = String(input).trim();
  if (text === '') return null;
  const n = Math.round(Number(text));
  return Number.isFinite(n) ? n : null;
}

const shown = (v) => (v === null || v === undefined ? '' : String(v));

// ball07 -> ball08 (when free), ball -> ball01, coin7 -> coin08.
export function nextName(name, taken) {
  const match = /^(.*?)(\d*)$/.exec(name || '');
  const stem = match[1] || 'collectible';
  const width = Math.max(2, match[2].length);
  let n = match[2] ? Number(match[2]) + 1 : 1;
  const used = new Set(taken);
  while (used.has(stem + String(n).padStart(width, '0'))) n += 1;
  return stem + String(n).padStart(width, '0');
}

function nextGroupName(groups) {
  const used = new Set(groups.map((g) => g.name));
  let n = 2;
  while (used.has('group' + n)) n += 1;
  return 'group' + n;
}

// ---- the card's buttons ----

export function collectibleActions(c, setup, pic) {
  const listed = c.items.length > 0 || c.source.kind !== 'none';
  const placed = c.items.some((i) => i.pos);
  const hasNodes = placed || c.stray.length > 0;
  const button = (label, title, action, look = '') =>
    el('button', { class: 'btn' + (look ? ' ' + look : ''), title, onclick: action }, label);
  return [
    button(listed ? 'Edit the list…' : 'Set up collectibles…',
      'Change names, groups, rewards and texts, or add and delete collectibles', () => editCollectibles(false)),
    placed ? button('Place a new one…', 'Copy one of the collectibles to a spot you pick on the map',
      () => placeCollectible(c, setup, pic)) : null,
    c.stray.length ? button('Add the ' + plural(c.stray.length, 'missing one') + ' to the list…',
      'Add the collectibles of the map i3d that the list does not name', () => editCollectibles(true)) : null,
    listed || hasNodes ? button('Remove all collectibles…', "Take every collectible out of the map i3d, map.xml and the list",
      () => removeAllCollectibles(setup), 'danger') : null,
  ].filter(Boolean);
}

// ---- the list editor ----

function addStrayItems(list) {
  const pattern = list.items[0] || null;
  for (const s of list.stray) {
    list.items.push({
      name: s.name, group: pattern ? pattern.group : list.groups[0].name,
      reward: pattern ? pattern.reward : null, target: null, dialog_title: null,
      dialog_text: pattern ? pattern.dialog_text : null, extra: [], was: null, pos: s.pos,
    });
  }
}

// How many entries of the unnamed list the map i3d has no node for (a list copied from another
// map): said before map.xml names it. Null when all have one or it cannot be told.
function unnamedWithoutNodes(list) {
  const n = list.unnamed_without_node;
  const total = list.unnamed_entries;
  if (!n) return null;
  if (n === total && n > 1) {
    return `None of its ${plural(n, 'entry', 'entries')} has a node of its name in the map i3d, so none can be found in the game.`;
  }
  const lead = n === total ? 'Its one entry has' : `${fmtCount(n)} of its ${plural(total, 'entry', 'entries')} ${n === 1 ? 'has' : 'have'}`;
  return lead + ` no node of ${n === 1 ? 'its' : 'their'} name in the map i3d, so ${n === 1 ? 'it' : 'they'} cannot be found in the game.`;
}

// A list file the map has but map.xml does not name: use it (name it in map.xml) or start anew.
// Resolves with true to go on to the editor.
async function offerUnnamedList(list) {
  const file = list.unnamed_file;
  const choice = await choose([
    'The map has a collectibles list that it does not load:', { path: file },
    'map.xml does not name it, so the game does not read it. Use it, and map.xml names it from now on; '
      + 'or start a new list, and it stays as it is.',
    unnamedWithoutNodes(list),
  ].filter(Boolean), 'A collectibles list is there but not loaded', [['new', 'Start a new list'], ['use', 'Use it', 'primary']]);
  if (choice !== 'use') return choice === 'new';
  const result = await busy('Naming the list in map.xml…', () => invoke('collectibles_use_file', mapArgs()));
  if (!result) return false;
  await afterChange([...result.notes, ...result.warnings].join(' ') + ' The Backups tab can undo it.');
  return false;
}

export async function editCollectibles(addStray) {
  const list = await busy('Reading the collectibles list…', () => invoke('collectibles_list', mapArgs()));
  if (!list) return;
  if (list.unnamed_file && !(await offerUnnamedList(list))) return;
  if (!list.groups.length) list.groups.push({ name: 'default', reward: null, target: null, dialog_title: null, dialog_intro_text: null, dialog_text: null, extra: [] });
  if (addStray) addStrayItems(list);
  const edited = await collectiblesDialog(list);
  if (!edited) return;
  const result = await busy('Saving the collectibles…', () =>
    invoke('collectibles_save', mapArgs({ list: edited.list, dropNodes: edited.dropNodes })));
  if (!result) return;
  let text = 'Saved the collectibles';
  if (result.created_files.length) text += ' to ' + result.created_files[0];
  text += '.';
  const more = [...result.notes, ...result.warnings];
  if (more.length) text += ' ' + more.join(' ');
  await afterChange(text + ' The Backups tab can undo it.');
}

function sourceLine(list) {
  const texts = {
    map: `The map's own list, ${list.reference}.`,
    game: `The list is the game's (${list.reference}). Saving copies it into the map, and map.xml uses the copy from then on.`,
    none: list.unnamed_file
      ? `${list.unnamed_file} is not loaded: map.xml does not name it. Saving creates a new list and names it in map.xml; ${list.unnamed_file} stays as it is.`
      : 'The map has no collectibles list yet. Saving creates one next to map.xml and names it in map.xml.',
  };
  return (texts[list.kind] || '') + ' A collectible is a list entry plus a node of the map i3d with the same name. Renaming one here renames its node too.';
}

// Each field is named for itself ("Reward of coin03"), so that it is told apart from the field of the
// next row without its column's head; the placeholder only shows what an empty field means.
const textInput = (value, onInput, label, placeholder = 'none') => {
  const input = el('input', { type: 'text', value: shown(value), placeholder, 'aria-label': label });
  input.addEventListener('input', () => onInput(input.value));
  return input;
};

const numberInput = (value, onInput, label, placeholder = 'none') => {
  const input = el('input', { type: 'number', step: 1, value: shown(value), placeholder, 'aria-label': label });
  input.addEventListener('input', () => onInput(input.value));
  return input;
};

function groupRows(list, redraw) {
  return list.groups.map((g, index) => {
    const of = ' of group ' + (g.name || (index + 1));
    const name = textInput(g.name, (v) => { g.name = v; }, 'Name' + of, '');
    name.addEventListener('change', () => { g.name = name.value.trim(); redraw(); });
    return el('tr', {},
      el('td', {}, name),
      el('td', {}, numberInput(g.reward, (v) => { g.reward = numberValue(v); }, 'Reward for all' + of)),
      el('td', {}, textInput(g.dialog_intro_text, (v) => { g.dialog_intro_text = textValue(v); }, 'Text at the first find' + of)),
      el('td', {}, textInput(g.dialog_text, (v) => { g.dialog_text = textValue(v); }, 'Text when all are found' + of)),
      el('td', {}, list.groups.length > 1
        ? el('button', { class: 'btn small ghost', title: 'Delete group ' + g.name, 'aria-label': 'Delete group ' + g.name,
          onclick: () => { list.groups.splice(index, 1); redraw(); } }, '✕')
        : null));
  });
}

function groupChoice(item, list) {
  const names = list.groups.map((g) => g.name).filter((n) => n !== '');
  const choice = el('select', { 'aria-label': 'Group of ' + (item.name || 'the new entry') });
  if (!names.includes(item.group)) {
    choice.append(el('option', { value: item.group }, (item.group === '' ? '(none)' : item.group) + ' - not a group'));
  }
  for (const n of names) choice.append(el('option', { value: n }, n));
  choice.value = item.group;
  choice.addEventListener('change', () => { item.group = choice.value; });
  return choice;
}

function itemRows(list, redraw) {
  return list.items.map((item, index) => {
    const of = ' of ' + (item.name || 'entry ' + (index + 1));
    const name = textInput(item.name, (v) => { item.name = v; }, 'Name' + of, '');
    const was = item.was !== null && item.was !== undefined && item.was !== item.name
      ? el('div', { class: 'muted small' }, 'was ' + item.was) : null;
    // Without a usable map i3d no position is known, which says nothing about the node.
    const noScene = !!(mapDetail() && mapDetail().i3d_problem);
    const where = item.pos
      ? el('span', {}, 'x ' + Math.round(item.pos[0]) + ', z ' + Math.round(item.pos[2]))
      : el('span', { class: noScene ? 'muted' : 'problem' }, noScene ? 'not known: the map i3d cannot be used' : 'not in the map i3d');
    return el('tr', {},
      el('td', {}, name, was),
      el('td', {}, groupChoice(item, list)),
      el('td', {}, numberInput(item.reward, (v) => { item.reward = numberValue(v); }, 'Reward' + of)),
      el('td', {}, textInput(item.dialog_text, (v) => { item.dialog_text = textValue(v); }, 'Text when found' + of)),
      el('td', {}, where),
      el('td', {}, el('button', { class: 'btn small ghost', title: 'Delete ' + item.name, 'aria-label': 'Delete ' + item.name,
        onclick: () => { list.items.splice(index, 1); redraw(); } }, '✕')));
  });
}

function addEntry(list) {
  const last = list.items[list.items.length - 1] || null;
  const entry = {
    name: nextName(last ? last.name : 'collectible00', list.items.map((i) => i.name)),
    group: last ? last.group : (list.groups[0] ? list.groups[0].name : ''),
    reward: last ? last.reward : null, target: null, dialog_title: null,
    dialog_text: last ? last.dialog_text : null, extra: [], was: null, pos: null,
  };
  list.items.push(entry);
  addedEntries.add(entry);
}

// Entries added in this editor: one whose node the map i3d does not have is saved only when asked.
const addedEntries = new WeakSet();

async function nodesMissingAllowed(list) {
  if (mapDetail() && mapDetail().i3d_problem) return true; // no scene to look in
  const nodes = new Set((list.stray || []).map((s) => s.name));
  const missing = list.items.filter((i) => addedEntries.has(i) && !i.pos && !nodes.has(i.name)).map((i) => i.name);
  if (!missing.length) return true;
  const names = missing.length === 1 ? missing[0] + ' has' : missing.slice(0, -1).join(', ') + ' and ' + missing[missing.length - 1] + ' have';
  return ask(names + ' no node of that name in the map i3d, and the game counts a collectible only where its node is. '
    + 'Place the node in GIANTS Editor, or in a placeable, with the same name.',
  'Save without the node?', { okLabel: 'Save anyway' });
}

function countLine(list) {
  let text = plural(list.items.length, 'collectible');
  if (list.items.length > MAX_COLLECTIBLES) text += ' - the game reads only 255';
  return text;
}

function editorBody(list, redraw, focusLast) {
  const achievement = textInput(list.achievement, (v) => { list.achievement = textValue(v); }, 'Achievement');
  const threshold = numberInput(list.threshold, (v) => { list.threshold = numberValue(v); },
    'Found before the rest show on the map', 'a quarter');
  const groupsTable = el('table', { class: 'coll-table' },
    el('thead', {}, el('tr', {}, ['Name', 'Reward for all', 'Text at the first find', 'Text when all are found', ''].map((h) => el('th', {}, h)))),
    el('tbody', {}, groupRows(list, redraw)));
  const itemsTable = el('table', { class: 'coll-table' },
    el('thead', {}, el('tr', {}, ['Name', 'Group', 'Reward', 'Text when found', 'Where', ''].map((h) => el('th', {}, h)))),
    el('tbody', {}, itemRows(list, redraw)));
  const addGroup = el('button', { class: 'btn small', onclick: () => {
    list.groups.push({ name: nextGroupName(list.groups), reward: null, target: null, dialog_title: null, dialog_intro_text: null, dialog_text: null, extra: [] });
    redraw();
  } }, 'Add a group');
  const addItem = el('button', { class: 'btn small',
    title: 'An entry without a node: place the node in GIANTS Editor, or in a placeable, with the same name',
    onclick: () => { addEntry(list); redraw(); focusLast(); } }, 'Add an entry');
  return [
    el('p', { class: 'muted' }, sourceLine(list)),
    list.problem ? el('div', { class: 'problem-box' }, list.problem) : null,
    el('div', { class: 'coll-settings' },
      el('label', {}, 'Achievement ', achievement),
      el('label', {}, 'Show the rest on the map after ', threshold, ' are found')),
    el('h3', {}, 'Groups'), groupsTable, addGroup,
    el('h3', {}, countLine(list)), itemsTable, addItem,
  ];
}

// Resolves with { list, dropNodes } on Save, or null. Cancel, Escape and a press beside it close
// it, after "Discard changes?" once something was edited.
export function collectiblesDialog(list) {
  return new Promise((resolve) => {
    const body = el('div', { class: 'coll-body' });
    const drop = el('input', { type: 'checkbox', checked: true });
    const asOpened = JSON.stringify(list);
    let saved = null;
    const focusLast = () => {
      const names = body.querySelectorAll('.coll-table:last-of-type tbody tr td:first-child input');
      if (names.length) names[names.length - 1].focus();
    };
    const redraw = () => body.replaceChildren(...editorBody(list, redraw, focusLast).filter(Boolean));
    redraw();
    let form = null;
    const box = el('div', { class: 'dialog coll-dialog', role: 'dialog', 'aria-modal': 'true', 'aria-label': 'Edit the collectibles' },
      el('h2', {}, 'Collectibles'),
      body,
      el('label', { class: 'coll-drop' }, drop, ' Take collectibles deleted here out of the map i3d too'),
      el('div', { class: 'dialog-buttons' },
        el('button', { class: 'btn', onclick: () => form.tryClose() }, 'Cancel'),
        el('button', { class: 'btn primary', onclick: async () => {
          if (!(await nodesMissingAllowed(list))) return;
          saved = { list, dropNodes: drop.checked };
          form.close();
        } }, 'Save')));
    form = modalForm(box, () => JSON.stringify(list) !== asOpened, () => resolve(saved));
  });
}

// ---- placing a new collectible ----

function pictureBox(size, pic, marks) {
  const [width, height] = size;
  const box = el('div', { class: 'coll-map', style: `aspect-ratio: ${width} / ${height}` });
  if (pic && pic.overview && pic.overview.url) box.append(el('img', { src: pic.overview.url, alt: '' }));
  for (const m of marks) {
    box.append(el('span', { class: 'coll-dot' + (m.stray ? ' stray' : ''), title: m.name,
      style: `left: ${((m.pos[0] + width / 2) / width) * 100}%; top: ${((m.pos[1] + height / 2) / height) * 100}%` }));
  }
  const mark = el('span', { class: 'coll-mark', hidden: true });
  box.append(mark);
  return { box, mark };
}

function placeFields(c) {
  const placed = c.items.filter((i) => i.pos);
  const template = el('select', { 'aria-label': 'Copy of' },
    placed.map((i) => el('option', { value: i.name }, i.name + ' (' + i.group + ')')));
  const name = el('input', { type: 'text', 'aria-label': 'Name' });
  const group = el('select', { 'aria-label': 'Group' }, c.groups.map((g) => el('option', { value: g.name }, g.name)));
  const reward = el('input', { type: 'number', step: 1, placeholder: 'none', 'aria-label': 'Reward' });
  const x = el('input', { type: 'number', step: 1, 'aria-label': 'x' });
  const z = el('input', { type: 'number', step: 1, 'aria-label': 'z' });
  const follow = () => {
    const chosen = placed.find((i) => i.name === template.value) || placed[0];
    const names = [...c.items.map((i) => i.name), ...c.stray.map((s) => s.name)];
    name.value = nextName(placed[placed.length - 1].name, names);
    group.value = chosen.group;
    reward.value = shown(chosen.reward);
  };
  template.addEventListener('change', follow);
  follow();
  return { template, name, group, reward, x, z };
}

export function placeCollectible(c, setup, pic) {
  const size = (pic && pic.size) || (setup && setup.size) || [2048, 2048];
  const f = placeFields(c);
  const marks = [...c.items.filter((i) => i.pos).map((i) => ({ name: i.name, pos: i.pos })),
    ...c.stray.filter((s) => s.pos).map((s) => ({ name: s.name, pos: s.pos, stray: true }))];
  const { box: picture, mark } = pictureBox(size, pic, marks);
  const [width, height] = size;
  const showMark = () => {
    mark.hidden = f.x.value === '' || f.z.value === '';
    if (mark.hidden) return;
    mark.style.left = ((Number(f.x.value) + width / 2) / width) * 100 + '%';
    mark.style.top = ((Number(f.z.value) + height / 2) / height) * 100 + '%';
  };
  picture.addEventListener('click', (e) => {
    const r = picture.getBoundingClientRect();
    f.x.value = Math.round(((e.clientX - r.left) / r.width) * width - width / 2);
    f.z.value = Math.round(((e.clientY - r.top) / r.height) * height - height / 2);
    showMark();
  });
  f.x.addEventListener('input', showMark);
  f.z.addEventListener('input', showMark);
  let close = null;
  const place = async () => {
    if (f.x.value === '' || f.z.value === '') {
      toast('Click the map where it should go, or type x and z.', true);
      return;
    }
    close();
    const req = { template: f.template.value, name: f.name.value.trim(), group: f.group.value,
      reward: numberValue(f.reward.value), x: Number(f.x.value), z: Number(f.z.value) };
    const result = await busy('Placing the collectible…', () => invoke('collectibles_place', mapArgs({ req })));
    if (!result) return;
    await afterChange('Placed ' + req.name + '. ' + result.notes.join(' ') + ' The Backups tab can undo it.');
  };
  const field = (label, input) => el('label', {}, label, input);
  const dialog = el('div', { class: 'dialog coll-dialog', role: 'dialog', 'aria-modal': 'true' },
    el('h2', {}, 'Place a new collectible'),
    el('p', { class: 'muted' }, 'Click the map where it should go. The new one is a copy of the collectible you pick: the same model at the same height above the ground, next to it in the map i3d. Check it in GIANTS Editor afterwards; it may sit in a wall or a tree.'),
    el('div', { class: 'coll-place-fields' },
      field('Copy of ', f.template), field('Name ', f.name), field('Group ', f.group), field('Reward ', f.reward),
      field('x ', f.x), field('z ', f.z)),
    picture,
    el('div', { class: 'dialog-buttons' },
      el('button', { class: 'btn', onclick: () => close() }, 'Cancel'),
      el('button', { class: 'btn primary', onclick: place }, 'Place it')));
  close = openModal(dialog, () => close(), '');
}

// ---- removing all ----

function nodeDescription([file, collectibles, targets]) {
  const parts = [];
  if (collectibles) parts.push(plural(collectibles, 'collectible'));
  if (targets) parts.push(plural(targets, 'target node'));
  return parts.join(' and ') + ' from ' + file;
}

function planText(plan, mapXml) {
  let text = 'This takes out ';
  text += plan.nodes.length ? plan.nodes.map(nodeDescription).join('; ') : 'no nodes (the map i3d has none)';
  const mapXmlChanged = mapXml && plan.changed_files.some((f) => f === mapXml || mapXml.endsWith('/' + f));
  if (mapXmlChanged) text += ', and <collectibles> from map.xml';
  text += '.';
  if (plan.deleted_files.length) text += ' ' + plan.deleted_files.join(', ') + ' is deleted.';
  return text;
}

export async function removeAllCollectibles(setup) {
  const plan = await busy('Finding every collectible…', () => invoke('collectibles_remove_all', mapArgs({ apply: false })));
  if (!plan) return;
  const message = [planText(plan, setup.map_xml || ''), ...plan.notes, ...plan.warnings,
    'The map is backed up first, and the Backups tab can undo it. Close GIANTS Editor first.'].join('\n\n');
  if (!(await ask(message, 'Remove all collectibles?', { okLabel: 'Remove all', danger: true }))) return;
  const result = await busy('Taking the collectibles out…', () => invoke('collectibles_remove_all', mapArgs({ apply: true })));
  if (!result) return;
  const count = result.nodes.reduce((sum, n) => sum + n[1], 0);
  await afterChange('Removed ' + plural(count, 'collectible') + ' from the map. The Backups tab can undo it.');
}

// ---- the card ----

// The Collectibles card's buttons for the map setup view, from the map setup data (its
// `collectibles` block, `size` and `map_xml`) and the view's map picture (null without one).
export function setupCollectibles(setup, pic) {
  return el('div', { class: 'coll-actions' }, collectibleActions(setup.collectibles, setup, pic));
}

contribute('setup-card', 30, setupCollectibles);
