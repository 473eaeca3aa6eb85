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

// The last name of a path, either separator.
const lastName = (p) => String(p || '').replace(/[\\/]+$/, '').split(/[\\/]/).pop();
const parentName = (p) => lastName(String(p || '').replace(/[\\/]+$/, '').replace(/[\\/][^\\/]*$/, ''));

// What tells a map apart from another of its title: "zip in mods" (the folder the zip lies in) or
// "folder FS25_Creek" (the map's own folder).
export const mapWhere = (m) => (m.kind === 'zip' ? 'zip in ' + parentName(m.path) : 'folder ' + lastName(m.path));

// The names of maps shown side by side: a title that two of them share gets what tells each apart,
// as "Southern Creek (zip in mods)". `maps`: { title, kind, path }; answers a name for each, in order.
export function namesApart(maps) {
  const key = (m) => String(m.title || '').trim().toLowerCase();
  const counts = new Map();
  for (const m of maps) counts.set(key(m), (counts.get(key(m)) || 0) + 1);
  return maps.map((m) => (counts.get(key(m)) > 1 ? `${m.title} (${mapWhere(m)})` : m.title));
}
