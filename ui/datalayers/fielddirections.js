// "Field work directions": the card of the map setup view that shows and changes how many
// directions the ground layer's angle channels give fields.

import { el, plural, fmtCount, tableBox, toast, busy } from '../core/dom.js';
import { ask } from '../core/dialogs.js';
import { invoke } from '../core/shell.js';
import { mapArgs, afterChange } from '../core/frame.js';

// The card for a ground summary; `onChanged` runs after a change was made.
export function fieldDirectionsCard(summary, onChanged) {
  const card = el('div', { class: 'card field-directions' }, el('h2', {}, 'Field work directions'));
  const problems = summary.problems || [];
  if (summary.angle_bits === null || summary.angle_bits === undefined) {
    card.append(el('ul', { class: 'problems' }, problems.map((t) => el('li', { class: 'error-text' }, t))));
    return card;
  }
  const bits = summary.angle_bits;
  card.append(el('p', {}, 'Fields can lie in ' + plural(summary.directions, 'direction') + ', ' + summary.step + '° apart.'));
  const rows = summary.parts.map((r) => el('tr', {}, el('td', {}, r.count === 1 ? fmtCount(r.first) : fmtCount(r.first) + '-' + fmtCount(r.first + r.count - 1)), el('td', {}, r.label)));
  for (const c of summary.unused) rows.push(el('tr', {}, el('td', {}, fmtCount(c)), el('td', { class: 'muted' }, 'Not used')));
  card.append(tableBox(el('table', { class: 'table' }, el('thead', {}, el('tr', {}, el('th', {}, 'Channels'), el('th', {}, 'Used for'))), el('tbody', {}, rows))));
  card.append(el('p', { class: 'muted' }, summary.file + ' has ' + fmtCount(summary.total) + ' channels; a ground layer can have 16.'));
  for (const w of summary.warnings || []) card.append(el('p', { class: 'warn-text' }, w));
  for (const t of problems) card.append(el('p', { class: 'error-text' }, t));
  const picker = el('select', { 'aria-label': 'Angle channels' }, summary.choices.map((c) => el('option', { value: c, selected: c === bits },
    (2 ** c) + ' directions, ' + Number((180 / 2 ** c).toFixed(3)) + '° apart' + (c === bits ? ' (now)' : ''))));
  const change = el('button', { class: 'btn primary', disabled: problems.length > 0, title: problems[0] || null,
    onclick: () => changeGroundAngles(Number(picker.value), summary, onChanged) }, 'Change…');
  const fix = summary.groups_disagree && !problems.length
    ? el('button', { class: 'btn', onclick: () => changeGroundAngles(bits, summary, onChanged) }, "Fix the editor's paint groups") : null;
  card.append(el('div', { class: 'row' }, picker, change, fix));
  return card;
}

async function changeGroundAngles(bits, summary, onChanged) {
  if (bits === summary.angle_bits && !summary.groups_disagree) { toast('That is the number the map has now.'); return; }
  const plan = await busy('Working out the change…', () => invoke('ground_angles', mapArgs({ bits, apply: false })));
  if (!plan) return;
  const fixOnly = plan.from_bits === plan.to_bits;
  const lines = ['Changed: ' + plan.changed_files.join(', ')];
  if (plan.created_files.length) lines.push('Created: ' + plan.created_files.join(', '));
  lines.push(...plan.notes, 'The map is backed up first, and the Backups tab can undo it. Close GIANTS Editor first.');
  if (!(await ask(lines.join('\n\n'), fixOnly ? 'Fix the paint groups?' : 'Change the field directions?', { okLabel: fixOnly ? 'Fix them' : 'Change' }))) return;
  const res = await busy(fixOnly ? 'Fixing the paint groups…' : 'Re-packing the ground map…', () => invoke('ground_angles', mapArgs({ bits, apply: true })));
  if (!res) return;
  const message = fixOnly
    ? "The editor's paint groups match the game now. The Backups tab can undo it."
    : 'Fields can now lie in ' + (2 ** res.to_bits) + ' directions.' +
      (res.worked_pixels ? ' ' + plural(res.worked_pixels, 'pixel') + ' of worked ground kept their direction.' : '') +
      ' Start a new savegame to play it. The Backups tab can undo it.';
  await afterChange(message);
  if (onChanged) onChanged(res);
}
