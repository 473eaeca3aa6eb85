// The page of one saved item in the content library: its header, the warnings about it, its tabs
// (overview, calendar, recipes, settings, pictures, files, XML) and the edits the user makes to its
// library copy, kept until they are saved or thrown away. The window (manager.js) owns the item
// list; it hands the page the few things it needs through `ctx`:
//   ctx.packs()               the library's packs
//   ctx.open(packId, key)     opens another item of the library
//   ctx.back()                back to the picture grid
//   ctx.remove(entry, packId) asks and removes the item
//   ctx.addToMaps(entry, packId)
//   ctx.save()                saves the edits

import { el, fmtCount, fmtBytes, plural, tableBox, groupNumbers } from '../core/dom.js';
import { menu } from '../core/dialogs.js';
import { pictureTile, openPictureDialog, fileName } from './managerpics.js';

export const MONTHS = ['March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November',
  'December', 'January', 'February'];
const PLANTING_GROUP = 'Planting months';
const RECIPE_GROUP = 'Recipe: ';
const OVERVIEW_PICTURES = 6;
const ICON_SIDE = 64;

// ---- the open item and its edits ----

// page: library_item's answer; fields / parts: id -> new value or text; fill / fruit: the whole
// new category list, or null while unchanged.
const edit = { page: null, tab: 'overview', fields: new Map(), parts: new Map(), fill: null, fruit: null };

export const openPage = () => edit.page;
export const hasChanges = () => edit.fields.size > 0 || edit.parts.size > 0 || edit.fill !== null || edit.fruit !== null;

function forgetChanges() {
  edit.fields = new Map();
  edit.parts = new Map();
  edit.fill = null;
  edit.fruit = null;
}

// Keeps `page` as the open item with no edits; the same item keeps its tab, another starts on the
// Overview.
export function startPage(page) {
  const same = edit.page && edit.page.pack_id === page.pack_id && edit.page.item.key === page.item.key;
  edit.page = page;
  if (!same) edit.tab = 'overview';
  forgetChanges();
}

export function closePage() {
  edit.page = null;
  forgetChanges();
}

export function dropChanges() {
  forgetChanges();
}

// The edits as library_item_save takes them.
export function changesToSave() {
  return {
    fields: [...edit.fields],
    parts: [...edit.parts],
    fill_categories: edit.fill,
    fruit_categories: edit.fruit,
  };
}

function setField(field, typed) {
  const value = String(typed).trim();
  if (value === field.value) edit.fields.delete(field.id);
  else edit.fields.set(field.id, value);
  refreshMarks();
}

function setPart(part, text) {
  if (text === part.text) edit.parts.delete(part.id);
  else edit.parts.set(part.id, text);
  refreshMarks();
}

const sameList = (a, b) => a.join(' ') === b.join(' ');

function setCategories(which, list) {
  const saved = which === 'fill' ? edit.page.fill_categories : edit.page.fruit_categories;
  edit[which] = sameList(list, saved) ? null : list;
  refreshMarks();
}

const fieldValue = (f) => (edit.fields.has(f.id) ? edit.fields.get(f.id) : f.value);
const partText = (p) => (edit.parts.has(p.id) ? edit.parts.get(p.id) : p.text);
const categoriesOf = (which) => edit[which] || (which === 'fill' ? edit.page.fill_categories : edit.page.fruit_categories);

// ---- marks that follow the edits without drawing the page again ----

// The drawn page: its save button and the XML boxes' "changed" tags.
let drawn = null;

function refreshMarks() {
  if (!drawn) return;
  const changed = hasChanges();
  drawn.save.disabled = !changed;
  drawn.save.textContent = changed ? 'Save changes' : 'No changes';
  for (const [id, tag] of drawn.partTags) tag.hidden = !edit.parts.has(id);
}

// ---- pieces ----

export const shownName = (entry) => entry.title || entry.name;

const categoryWord = (kinds, category) => (kinds.find(([id]) => id === category) || [category, category, category])[2];

function controlFor(field) {
  const value = fieldValue(field);
  const title = field.hint || null;
  if (field.kind === 'bool') {
    return el('input', { type: 'checkbox', checked: value === 'true', title, 'aria-label': field.label, 'data-field': field.id,
      onchange: (e) => setField(field, e.target.checked ? 'true' : 'false') });
  }
  const input = el('input', {
    type: field.kind === 'number' ? 'number' : 'text', title, 'aria-label': field.label, 'data-field': field.id,
    min: field.kind === 'number' ? '0' : null, step: field.kind === 'number' ? 'any' : null, spellcheck: 'false',
  });
  input.value = value;
  input.addEventListener('input', () => setField(field, input.value));
  return input;
}

function fieldRows(fields) {
  return el('div', { class: 'mg-fields' }, fields.map((f) =>
    el('label', { class: 'mg-field' }, el('span', { class: 'mg-field-label', title: f.hint || null }, f.label), controlFor(f))));
}

function groupsOf(fields) {
  const groups = new Map();
  for (const f of fields) {
    if (!groups.has(f.group)) groups.set(f.group, []);
    groups.get(f.group).push(f);
  }
  return groups;
}

const STATUS_TAGS = {
  pack: ['good', 'in this pack'],
  base: ['', 'base game'],
  library: ['warn', 'from another saved map'],
  missing: ['bad', 'missing'],
  unknown: ['warn', 'unknown'],
};

function fillTag(use) {
  const [look, word] = STATUS_TAGS[use.status] || ['', use.status];
  const from = (use.from || []).map(([, title]) => title).join(', ');
  return el('span', { class: 'tag' + (look ? ' ' + look : ''), title: from ? 'Saved from ' + from : null }, word);
}

// The month strip of the overview: planting from the switches as edited, harvest as read.
function plantingFlags(page) {
  const switches = page.fields.filter((f) => f.group === PLANTING_GROUP);
  return MONTHS.map((month, i) => {
    const field = switches.find((f) => f.label.startsWith(month.slice(0, 3)));
    return field ? fieldValue(field) === 'true' : !!(page.planting || [])[i];
  });
}

function calendarStrip(page) {
  const planting = plantingFlags(page);
  const harvest = page.harvest || [];
  return el('span', { class: 'ct-cal mg-cal-strip' }, MONTHS.map((month, i) => {
    const p = planting[i];
    const h = !!harvest[i];
    const mark = p && h ? 'both' : p ? 'plant' : h ? 'harvest' : '';
    const word = p && h ? 'plant and harvest' : p ? 'plant' : h ? 'harvest' : '-';
    return el('span', { class: 'ct-month' + (mark ? ' ' + mark : ''), title: month + ': ' + word }, month[0]);
  }));
}

const hasCalendar = (page) => page.fields.some((f) => f.group === PLANTING_GROUP) ||
  (page.planting || []).some(Boolean) || (page.harvest || []).some(Boolean);

const recipeText = (pairs) => pairs.map(([name, amount]) => amount + ' ' + name).join(' + ') || 'nothing';

// ---- the header and the warnings ----

function header(page, ctx, kinds) {
  const entry = page.item;
  const line = [entry.name, 'saved from ' + page.pack_title, plural(entry.files, 'file') + ', ' + fmtBytes(entry.bytes), entry.detail && groupNumbers(entry.detail)]
    .filter((s) => s).join(' · ');
  const save = el('button', { class: 'btn primary mg-save', onclick: () => ctx.save() }, 'No changes');
  drawn.save = save;
  return el('div', { class: 'mg-item-head' },
    el('button', { class: 'btn ghost mg-back', onclick: () => ctx.back() }, '← All'),
    pictureTile(page.pack_id, entry.icon, ICON_SIDE, { letter: (shownName(entry)[0] || '?').toUpperCase() }),
    el('div', { class: 'mg-item-title' },
      el('h1', {}, shownName(entry), ' ', el('span', { class: 'tag' }, categoryWord(kinds, entry.category)),
        entry.edited ? [' ', el('span', { class: 'tag warn' }, 'edited')] : null),
      el('div', { class: 'muted small mg-item-line' }, line)),
    el('div', { class: 'ct-buttons' },
      el('button', { class: 'btn', disabled: entry.blocked !== null && entry.blocked !== undefined, title: entry.blocked || null,
        onclick: () => ctx.addToMaps(entry, page.pack_id) }, 'Add to maps…'),
      el('button', { class: 'btn danger', onclick: () => ctx.remove(entry, page.pack_id) }, 'Remove'),
      save));
}

const FILL_WARNINGS = {
  missing: (names) => (names.length === 1 ? names[0] + ' is' : names.join(', ') + ' are') +
    ' neither in your library nor in the base game: maps you add this item to must get ' + (names.length === 1 ? 'it' : 'them') + ' elsewhere.',
  library: (names) => 'Only other saved maps have ' + names.join(', ') + ': add ' + (names.length === 1 ? 'it' : 'them') + ' from there too.',
  unknown: (names) => names.join(', ') + (names.length === 1 ? ' is' : ' are') +
    ' not in your library. Set the game folder in Settings to tell whether the base game has ' + (names.length === 1 ? 'it' : 'them') + '.',
};

function warnings(page) {
  const entry = page.item;
  const lines = [];
  if (entry.blocked) lines.push('This item cannot be added to other maps: ' + entry.blocked);
  if ((entry.needs_mods || []).length) lines.push('It uses files of other mods, which players need installed: ' + entry.needs_mods.join(', '));
  for (const status of ['missing', 'library', 'unknown']) {
    const names = (entry.fills || []).filter((u) => u.status === status).map((u) => u.name);
    if (names.length) lines.push(FILL_WARNINGS[status](names));
  }
  return lines.length ? el('div', { class: 'mg-warnings' }, lines.map((l) => el('p', { class: 'ct-note warn' }, l))) : null;
}

// ---- the tabs ----

function tabsOf(page) {
  const settings = page.fields.filter((f) => f.group !== PLANTING_GROUP && !f.group.startsWith(RECIPE_GROUP));
  const category = page.item.category;
  return [
    ['overview', 'Overview', true],
    ['calendar', 'Calendar', hasCalendar(page)],
    ['recipes', 'Recipes (' + fmtCount(page.recipes.length) + ')', page.recipes.length > 0],
    ['settings', 'Settings', settings.length > 0 || category === 'fill' || category === 'crop'],
    ['pictures', 'Pictures (' + fmtCount(page.images.length) + ')', page.images.length > 0],
    ['files', 'Files (' + fmtCount(page.files.length) + ')', true],
    ['xml', 'XML', page.parts.length > 0],
  ].filter(([, , shown]) => shown);
}

function linkedItems(page, ctx) {
  const pack = ctx.packs().find((p) => p.id === page.pack_id);
  const items = pack ? pack.items || [] : [];
  const seen = new Set();
  const out = [];
  for (const key of page.links || []) {
    const item = items.find((i) => i.key === key);
    if (!item || seen.has(key) || key === page.item.key) continue;
    seen.add(key);
    out.push(item);
  }
  return out;
}

function fillUses(page) {
  const uses = page.item.fills || [];
  const groups = [
    ['Takes in', uses.filter((u) => u.takes && !u.gives)],
    ['Puts out', uses.filter((u) => u.gives && !u.takes)],
    ['Stores or handles', uses.filter((u) => u.takes === u.gives)],
  ].filter(([, of]) => of.length);
  if (!groups.length) return null;
  return el('div', { class: 'mg-fills' }, groups.map(([heading, of]) => el('div', { class: 'mg-fill-group' },
    el('h3', {}, heading), el('ul', {}, of.map((u) => el('li', {}, u.name, ' ', fillTag(u)))))));
}

function overviewTab(page, ctx, show) {
  const links = linkedItems(page, ctx);
  const facts = page.facts || [];
  const images = page.images || [];
  return [
    links.length ? el('div', { class: 'mg-block' }, el('h3', {}, 'Goes with it'),
      el('div', { class: 'chips' }, links.map((i) => el('button', { class: 'chip mg-link', onclick: () => ctx.open(page.pack_id, i.key) }, shownName(i))))) : null,
    facts.length || hasCalendar(page) ? el('dl', { class: 'ov-rows mg-facts' },
      facts.map(([label, value]) => [el('dt', {}, label), el('dd', {}, value)]),
      hasCalendar(page) ? [el('dt', {}, 'Calendar'), el('dd', {}, calendarStrip(page))] : null) : null,
    page.recipes.length ? el('div', { class: 'mg-block' }, el('h3', {}, plural(page.recipes.length, 'recipe')),
      el('ul', { class: 'mg-recipe-list' }, page.recipes.map((r) => el('li', {}, el('b', {}, r.name || r.id), ': ',
        recipeText(r.inputs), ' → ', recipeText(r.outputs))))) : null,
    fillUses(page),
    images.length ? el('div', { class: 'mg-block' }, el('h3', {}, 'Pictures'),
      el('div', { class: 'mg-pictures' }, images.slice(0, OVERVIEW_PICTURES).map((img) => pictureCard(page, img, 96))),
      images.length > OVERVIEW_PICTURES ? el('button', { class: 'btn small', onclick: () => show('pictures') }, 'See all ' + fmtCount(images.length) + ' pictures') : null) : null,
  ];
}

function calendarTab(page) {
  const switches = page.fields.filter((f) => f.group === PLANTING_GROUP);
  const harvest = page.harvest || [];
  const plantCell = (month, i) => {
    const field = switches.find((f) => f.label.startsWith(month.slice(0, 3)));
    if (field) {
      return el('td', {}, el('input', { type: 'checkbox', class: 'mg-switch', checked: fieldValue(field) === 'true', title: field.hint || null,
        'aria-label': 'Planting in ' + month, onchange: (e) => setField(field, e.target.checked ? 'true' : 'false') }));
    }
    return el('td', { class: 'muted' }, (page.planting || [])[i] ? 'Yes' : '');
  };
  return tableBox(el('table', { class: 'table mg-calendar' },
    el('thead', {}, el('tr', {}, el('th', {}, ''), MONTHS.map((m) => el('th', { title: m }, m.slice(0, 3))))),
    el('tbody', {},
      el('tr', {}, el('th', {}, 'Planting'), MONTHS.map(plantCell)),
      el('tr', {}, el('th', {}, 'Harvest'), MONTHS.map((m, i) => el('td', { class: 'mg-harvest' }, harvest[i] ? 'Yes' : ''))))));
}

function recipesTab(page) {
  return page.recipes.map((r) => {
    const fields = page.fields.filter((f) => f.group === RECIPE_GROUP + r.id);
    return el('div', { class: 'mg-block mg-recipe' },
      el('h3', {}, r.name || r.id, r.name && r.name !== r.id ? [' ', el('span', { class: 'muted small' }, r.id)] : null),
      el('p', { class: 'small' }, 'Takes ' + recipeText(r.inputs) + ' and makes ' + recipeText(r.outputs) + '.'),
      el('p', { class: 'muted small' }, [r.cycles_per_hour ? r.cycles_per_hour + ' cycles an hour' : '', r.cost_per_hour ? 'costs ' + r.cost_per_hour + ' an hour' : '']
        .filter((s) => s).join(' · ')),
      fields.length ? fieldRows(fields) : null);
  });
}

function categoryEditor(which) {
  const page = edit.page;
  const options = which === 'fill' ? page.fill_category_options : page.fruit_category_options;
  const box = el('div', { class: 'mg-block mg-cats', 'data-cats': which });
  const draw = () => {
    const list = categoriesOf(which);
    const input = el('input', { type: 'text', list: 'mg-cat-options-' + which, placeholder: 'Add a category', spellcheck: 'false',
      'aria-label': 'Add a category' });
    const add = () => {
      const name = input.value.trim().toUpperCase();
      if (name && !list.includes(name)) setCategories(which, [...list, name]);
      draw();
      box.querySelector('input').focus();
    };
    input.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); add(); } });
    box.replaceChildren(
      el('h3', {}, which === 'fill' ? 'Fill type categories' : 'Fruit type categories'),
      el('div', { class: 'chips' }, list.length ? list.map((name) => el('span', { class: 'chip mg-cat' }, name,
        el('button', { class: 'btn ghost small', title: 'Remove ' + name, 'aria-label': 'Remove ' + name,
          onclick: () => { setCategories(which, list.filter((n) => n !== name)); draw(); } }, '×')))
        : el('span', { class: 'muted small' }, 'In no category.')),
      el('div', { class: 'mg-cat-add' }, input, el('button', { class: 'btn small', onclick: add }, 'Add'),
        el('datalist', { id: 'mg-cat-options-' + which }, (options || []).filter((o) => !list.includes(o)).map((o) => el('option', { value: o })))));
  };
  box.addEventListener('contextmenu', (e) => menu(e, [
    ['Remove all categories', () => { setCategories(which, []); draw(); }],
    ['Put back the saved ones', () => { edit[which] = null; refreshMarks(); draw(); }],
  ]));
  draw();
  return box;
}

function settingsTab(page) {
  const fields = page.fields.filter((f) => f.group !== PLANTING_GROUP && !f.group.startsWith(RECIPE_GROUP));
  const category = page.item.category;
  return [
    [...groupsOf(fields)].map(([group, of]) => el('div', { class: 'mg-block' }, el('h3', {}, group || 'Settings'), fieldRows(of))),
    category === 'fill' ? categoryEditor('fill') : null,
    category === 'crop' ? categoryEditor('fruit') : null,
  ];
}

function pictureCard(page, img, side) {
  return el('figure', { class: 'mg-figure' },
    pictureTile(page.pack_id, img.path, side, { label: img.label, onOpen: () => openPictureDialog(page.pack_id, img) }),
    el('figcaption', { class: 'small muted', title: img.path }, img.label || fileName(img.path)));
}

function picturesTab(page) {
  return el('div', { class: 'mg-pictures' }, page.images.map((img) => pictureCard(page, img, 128)));
}

function filesTab(page) {
  const total = page.files.reduce((sum, [, bytes]) => sum + bytes, 0);
  const regs = page.registrations || [];
  return [
    regs.length ? el('div', { class: 'mg-block' }, el('h3', {}, 'What adding it to a map sets up (' + fmtCount(regs.length) + ')'),
      el('ul', { class: 'mg-regs' }, regs.map((r) => el('li', {}, r)))) : null,
    tableBox(el('table', { class: 'table mg-files' },
      el('thead', {}, el('tr', {}, el('th', {}, 'File'), el('th', {}, 'Size'))),
      el('tbody', {}, page.files.map(([path, bytes]) => el('tr', {}, el('td', { class: 'mono small' }, path), el('td', {}, fmtBytes(bytes))))),
      el('tfoot', {}, el('tr', {}, el('th', {}, plural(page.files.length, 'file')), el('th', {}, fmtBytes(total)))))),
  ];
}

function xmlTab(page) {
  return page.parts.map((part, i) => {
    const tag = el('span', { class: 'tag warn', hidden: !edit.parts.has(part.id) }, 'changed');
    drawn.partTags.set(part.id, tag);
    const text = partText(part);
    const area = el('textarea', { class: 'mono mg-xml', spellcheck: 'false', 'aria-label': part.label, 'data-part': part.id,
      rows: Math.min(30, text.split('\n').length + 1) });
    area.value = text;
    area.addEventListener('input', () => setPart(part, area.value));
    const open = page.parts.length === 1 || (i === 0 && edit.parts.has(part.id));
    return el('details', { class: 'ct-section mg-part', open }, el('summary', {}, part.label, ' ', tag), area);
  });
}

// ---- the page ----

// Draws the open item into `box`; `kinds` are the library's sections (id, heading, word).
export function drawItemPage(box, ctx, kinds) {
  const page = edit.page;
  drawn = { save: null, partTags: new Map() };
  const body = el('div', { class: 'mg-tab-body' });
  const bar = el('nav', { class: 'mg-item-tabs' });
  const list = tabsOf(page);
  if (!list.some(([id]) => id === edit.tab)) edit.tab = 'overview';
  const show = (id) => {
    edit.tab = id;
    for (const b of bar.children) b.classList.toggle('active', b.dataset.tab === id);
    drawn.partTags = new Map();
    const makers = { overview: () => overviewTab(page, ctx, show), calendar: () => calendarTab(page), recipes: () => recipesTab(page),
      settings: () => settingsTab(page), pictures: () => picturesTab(page), files: () => filesTab(page), xml: () => xmlTab(page) };
    body.replaceChildren(...[makers[id]()].flat(2).filter(Boolean));
    refreshMarks();
  };
  bar.append(...list.map(([id, label]) => el('button', { class: 'tab', 'data-tab': id, onclick: () => show(id) }, label)));
  box.replaceChildren(el('div', { class: 'mg-item' }, header(page, ctx, kinds), warnings(page), bar, body));
  show(edit.tab);
}
