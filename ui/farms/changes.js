// The changes of the Farms tab to the map's default lists: moves to another farm, removals and
// pointing entries at the map's own files. Every change names the entries as the user saw them (the
// list file's stamp, and each entry's tag and unique id or file name), so a list changed meanwhile
// is refused instead of changing some other entry.

import { busy, toast } from '../core/dom.js';
import { askDelete } from '../core/dialogs.js';
import { invoke } from '../core/shell.js';
import { provided } from '../core/registry.js';
import { afterChange } from '../core/frame.js';
import { TEXTS, entryKey, entryByKey, seenOf, farmInfo, grouped } from './model.js';
import { state, reloadFarms, drawFarms } from './state.js';

// Reloads the map after a change made here, keeping the map pictures.
export function reloadAfterChange() {
  state.keepPictures = true;
  return afterChange(null, { from: 'farms' });
}

// The keys grouped by kind, the kinds in the order of their first key.
function byKind(keys) {
  const groups = new Map();
  for (const key of keys) {
    const [kind, index] = key.split('|');
    if (!groups.has(kind)) groups.set(kind, []);
    groups.get(kind).push(Number(index));
  }
  return groups;
}

// Runs one command per kind, stopping at the first failure (its error toast shows). Whatever the
// calls before it changed is reloaded and reported; a run that changed nothing reloads nothing.
async function changeEntries(keys, run, report) {
  let done = 0;
  let warning = null;
  await busy(TEXTS.updating, async () => {
    for (const [kind, indices] of byKind(keys)) {
      const answer = await run(kind, indices);
      done += answer.count;
      if (answer.warning) warning = answer.warning;
    }
  });
  if (!done) return;
  await reloadAfterChange();
  if (warning) toast(warning, true);
  toast(report(done));
  await reloadFarms();
}

export function moveEntries(keys, farmId) {
  const id = state.id;
  return changeEntries(keys, (kind, indices) =>
    invoke('farm_set', { id, kind, indices, farmId, seen: seenOf(kind, indices) }), (n) => TEXTS.moved(n, farmId));
}

function removeQuestion(keys) {
  const n = keys.length;
  const lines = keys.slice(0, 12).map((key) => {
    const e = entryByKey(key);
    return `• ${e.name || e.tag} (${farmInfo(e.farm_id).short})`;
  });
  if (n > 12) lines.push(`… and ${grouped(n - 12)} more`);
  const head = n === 1 ? "Remove this entry from the map's default files?" : `Remove these ${grouped(n)} entries from the map's default files?`;
  return `${head}\n\n${lines.join('\n')}\n\n${TEXTS.removeAfter}`;
}

export async function removeTicked() {
  const id = state.id;
  const keys = [...state.ticked].filter((key) => entryByKey(key));
  if (!keys.length) return;
  const label = keys.length === 1 ? 'Remove' : `Remove ${grouped(keys.length)}`;
  if (!(await askDelete(removeQuestion(keys), TEXTS.removeTitle, label))) return;
  state.ticked.clear();
  await changeEntries(keys, (kind, indices) =>
    invoke('farm_remove', { id, kind, indices, label: `Remove ${indices.length} default ${kind}`, seen: seenOf(kind, indices) }),
  TEXTS.removed);
  drawFarms();
}

export function removeOne(e) {
  state.ticked.clear();
  state.ticked.add(entryKey(e.kind, e.index));
  drawFarms();
  return removeTicked();
}

// Points entries that load their XML through a mod that is not installed at the map's own copy,
// and drops their modName: it names the mod the file no longer comes from, and the game skips an
// item whose modName is not loaded.
export function useMapCopy(entries) {
  const id = state.id;
  const suggested = entries.filter((e) => e.suggest);
  const keys = suggested.map((e) => entryKey(e.kind, e.index));
  return changeEntries(keys, (kind, indices) => invoke('farm_edit', {
    id, kind, label: `Point ${indices.length} default ${kind} at the map's own files`, seen: seenOf(kind, indices),
    edits: indices.map((i) => [i, [['filename', entryByKey(entryKey(kind, i)).suggest], ['modName', null]]]),
  }), TEXTS.repointed);
}

export async function showInListFile(e) {
  const editor = provided('xmlEditor');
  const view = await busy(TEXTS.readingEntry, () => invoke('farm_entry', { id: state.id, kind: e.kind, index: e.index }));
  if (view && editor) editor.open(view.file, view.line);
}
