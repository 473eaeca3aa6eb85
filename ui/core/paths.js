// Paths as the user's file system compares them. A folder named with and without a trailing
// separator is the same folder; separators and letter case follow the platform the program runs
// on: on Windows both separators are alike and case is ignored, elsewhere a name is as it is spelt.

let windowsNames = false;

// The platform as settings_get names it; until it is known, names are compared as spelt.
export function followPlatform(platform) {
  windowsNames = platform === 'windows';
}

function comparable(p) {
  let s = String(p || '');
  if (windowsNames) s = s.replace(/\\/g, '/').toLowerCase();
  // The root keeps its one separator.
  return s.replace(/(.)\/+$/, '$1');
}

export const samePath = (a, b) => comparable(a) === comparable(b);
