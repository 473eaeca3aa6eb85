// The fixes the back end's fix table lists, in run order: [{ id, title, ticked }], "ticked" false
// for a fix offered only when the user asks for it. Asked for once; a failed answer is asked again.

import { invoke } from './shell.js';

let asked = null;

export function fixList() {
  if (!asked) asked = invoke('test_fix_list', {}).catch((e) => { asked = null; throw e; });
  return asked;
}

// The ids of the fixes never ticked with the rest.
export const optInFixes = () => fixList().then((fixes) => new Set(fixes.filter((f) => !f.ticked).map((f) => f.id)));
