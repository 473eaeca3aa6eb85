// Paths as the user's file system compares them. A folder named with and without a trailing
// separator is the same folder; separators and letter case follow the platform the program runs
// on: on Windows both separators are alike and case is ignored, elsewhere a name is as it is spelt.

let windowsNames = false;

// The platform as settings_get names it; until it is known, names are compared as spelt.
export function followPlatform(platform) {
  windowsNames = platform === 'windows';
}

// Windows compares names through its upper-casing table, one UTF-16 unit for one: "ω" is "Ω",
// but "ß" stays "ß" (its upper case is two letters) and letters beyond the BMP stay as spelt.
const upperUnit = (c) => {
  const u = c.toUpperCase();
  return u.length === 1 ? u : c;
};
const windowsFolded = (s) => s.replace(/[^\ud800-\udfff]/g, upperUnit);

function comparable(p) {
  let s = String(p || '');
  if (windowsNames) s = windowsFolded(s.replace(/\\/g, '/'));
  // The root keeps its one separator.
  return s.replace(/(.)\/+$/, '$1');
}

export const samePath = (a, b) => comparable(a) === comparable(b);
