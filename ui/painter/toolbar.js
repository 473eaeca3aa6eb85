// The painter's view: the toolbar of tools, brush size, part and value, the legend beside the map,
// and the stage fitted to the window.

import { $, el, errText, toggleButton } from '../core/dom.js';
import { invoke } from '../core/shell.js';
import { dl, shortName, drawDataLayers } from '../datalayers/state.js';
import { legendBlock, NOTHING_TO_DRAW, overviewUrl } from '../datalayers/mapview.js';
import { painterStage, drawWholePainting } from './canvas.js';
import { savePainter } from './save.js';
import { closePainter } from './session.js';

// Where the map has no picture, the ground under the painting is plain dark: said under the map.
const NO_PICTURE = "The map has no overview picture (map.xml's imageFilename), so the ground under the painting is plain dark.";

export function painterView() {
  const p = dl.painter;
  const { stage, bar, redraw, opacity } = painterStage(p);
  const options = p.part.options.length ? p.part.options : [];
  const valueSelect = el('select', { 'aria-label': 'Value', onchange: (e) => { p.brushValue = Number(e.target.value); } },
    p.part.zero ? null : el('option', { value: 0, selected: p.brushValue === 0 }, 'nothing'),
    options.map(([v, name]) => el('option', { value: v, selected: v === p.brushValue }, name)),
    options.length ? null : Array.from({ length: Math.min(2 ** Math.min(p.part.bits, 8), 256) - 1 }, (_, i) => i + 1)
      .map((v) => el('option', { value: v, selected: v === p.brushValue }, String(v))));
  const tools = el('div', { class: 'painter-tools' },
    ['brush', 'fill', 'replace'].map((t) => toggleButton(t[0].toUpperCase() + t.slice(1), p.tool === t, () => { p.tool = t; drawDataLayers(); })),
    el('label', {}, 'Size ', el('input', { type: 'number', min: 1, max: 64, value: p.size, 'aria-label': 'Brush size', onchange: (e) => { p.size = Math.max(1, Number(e.target.value) || 1); } })),
    p.parts.length > 1 ? el('label', {}, 'Part ', el('select', { onchange: (e) => { p.part = p.parts[Number(e.target.value)]; p.brushValue = 1; drawDataLayers(); } },
      p.parts.map((f, i) => el('option', { value: i, selected: f === p.part }, f.name)))) : null,
    el('label', {}, 'Value ', valueSelect),
    opacity,
    bar,
    el('button', { class: 'btn primary', onclick: () => savePainter(p) }, 'Save'),
    el('button', { class: 'btn', onclick: () => closePainter(p) }, 'Close'));
  queueMicrotask(() => {
    fitPainterStage();
    if (p.drawnPart !== p.part && dl.painter === p) {
      drawWholePainting(p);
      redraw();
    }
  });
  return el('div', { class: 'painter' }, el('h3', {}, 'Painting ' + shortName(p.layer)), tools,
    el('div', { class: 'painter-body' }, stage, painterSide(p)),
    el('p', { class: 'muted painter-hint' }, 'Wheel: zoom · right button, middle button or Space + drag: move the map',
      overviewUrl === null ? el('br') : null, overviewUrl === null ? NO_PICTURE : null));
}

// Beside the painter's map: the legend of the layer picture coloured by the part shown, as the map
// view shows it. The picture read when the painter opened gives it when it shows that part; another
// part's is read once, and a save reads them again.
function painterSide(p) {
  const side = el('div', { class: 'painter-side' });
  const index = p.fields.indexOf(p.part);
  if (!p.legends) p.legends = { [p.picture.field]: p.picture };
  const known = p.legends[index];
  if (known) { fillPainterSide(p, side, known); return side; }
  side.append(el('span', { class: 'muted' }, 'reading…'));
  if (known === undefined) readPainterLegend(p, index);
  return side;
}

function fillPainterSide(p, side, picture) {
  side.replaceChildren(picture.error
    ? el('span', { class: 'muted', title: picture.error }, 'The legend could not be read.')
    : picture.legend.length
      ? legendBlock(picture, { open: p.legendOpen !== false, onToggle: (open) => { p.legendOpen = open; } })
      : el('span', { class: 'muted' }, NOTHING_TO_DRAW));
}

// Reads the picture of the layer coloured by field `index` for its legend; the painter's side shows
// it when it arrives, unless the painter moved on.
async function readPainterLegend(p, index) {
  const legends = p.legends;
  legends[index] = null;
  let picture;
  try {
    picture = await invoke('layer_picture', { id: p.mapId, path: p.layer.path, field: index });
  } catch (e) {
    picture = { error: errText(e) };
  }
  if (p.legends !== legends) return; // read again since: a save came between
  legends[index] = picture;
  const side = $('tab-data').querySelector('.painter-side');
  if (dl.painter === p && p.part === p.fields[index] && side) fillPainterSide(p, side, picture);
}

// The stage as large as the tab allows without growing taller than the window, so the tools above
// it stay in sight while painting. In a short window the tools go beside the stage, above the
// legend, and the pane scrolls to the stage, which takes the pane's whole height; where even that
// is too little it keeps a size to paint on, and the tab scrolls.
const PAINTER_LEAST_SIDE = 240;
const SHORT_PANE = 480; // px of the pane below the header, under which the tools go beside the stage
function fitPainterStage() {
  const stage = $('tab-data').querySelector('.painter-stage');
  const p = dl.painter;
  if (!stage || !p || $('tab-data').hidden) return;
  const main = $('main');
  const body = stage.parentElement; // the stage with the legend beside it
  const side = body.querySelector('.painter-side');
  const painter = body.closest('.painter');
  const tools = painter.querySelector('.painter-tools');
  const short = !!side && main.clientHeight < SHORT_PANE;
  painter.classList.toggle('painter-short', short);
  if (short && tools.parentElement !== side) side.prepend(tools);
  if (!short && tools.parentElement === side) body.before(tools);
  const mainTop = main.getBoundingClientRect().top;
  const padding = parseFloat(getComputedStyle(main).paddingTop);
  const bodyTop = body.getBoundingClientRect().top - mainTop + main.scrollTop;
  const above = short ? padding : stage.getBoundingClientRect().top - mainTop + main.scrollTop;
  const hint = body.nextElementSibling ? body.nextElementSibling.getBoundingClientRect().height + 8 : 0;
  const below = parseFloat(getComputedStyle(main).paddingBottom) + 16 + hint; // the card's padding and border
  const room = main.clientHeight - above - below;
  // The legend keeps its least width beside the map; where that leaves too little, it goes below.
  const besides = side ? parseFloat(getComputedStyle(side).minWidth) + parseFloat(getComputedStyle(body).columnGap) : 0;
  const across = body.clientWidth - besides >= PAINTER_LEAST_SIDE ? body.clientWidth - besides : body.clientWidth;
  const width = Math.max(Math.min(across, PAINTER_LEAST_SIDE), Math.floor(Math.min(across, Math.max(room, PAINTER_LEAST_SIDE) * (p.width / p.height))));
  stage.style.width = width + 'px';
  if (side) side.style.maxHeight = Math.max(PAINTER_LEAST_SIDE, Math.floor(width * (p.height / p.width))) + 'px';
  if (short) main.scrollTop = bodyTop - padding;
}
window.addEventListener('resize', fitPainterStage);
