// The page's modules import one way: no module reaches itself again through the modules it
// imports, whether they are loaded at once (`import ... from`) or later (`import(...)`), so that a
// feature's tab imports its parts and never the reverse. Prints each circle found and fails.
//   node ui_import_cycles.js UI-FOLDER
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const root = process.argv[2] && path.resolve(process.argv[2]);
if (!root) {
  console.error('usage: ui_import_cycles.js UI-FOLDER');
  process.exit(2);
}

function modules(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return modules(full);
    return entry.name.endsWith('.js') ? [full] : [];
  });
}

// What a module imports, as module paths: comments are left out, so that a word in a comment does
// not count as an import.
function imports(file) {
  const text = fs.readFileSync(file, 'utf8').replace(/\/\*[\s\S]*?\*\//g, '').replace(/^\s*\/\/.*$/gm, '');
  const found = new Set();
  const patterns = [/\bimport\s[^'"`;]*?\bfrom\s*['"]([^'"]+)['"]/g, /\bimport\s*['"]([^'"]+)['"]/g,
    /\bexport\s[^'"`;]*?\bfrom\s*['"]([^'"]+)['"]/g, /\bimport\(\s*['"]([^'"]+)['"]\s*\)/g];
  for (const pattern of patterns) {
    for (const match of text.matchAll(pattern)) {
      const spec = match[1];
      const target = spec.startsWith('/') ? path.join(root, spec) : path.resolve(path.dirname(file), spec);
      found.add(target);
    }
  }
  return [...found];
}

const files = modules(root).sort();
const graph = new Map(files.map((f) => [f, imports(f).filter((t) => t !== f && fs.existsSync(t))]));

// Strongly connected components (Tarjan): each component of more than one module holds a circle.
let counter = 0;
const index = new Map();
const low = new Map();
const stack = [];
const onStack = new Set();
const circles = [];
function visit(v) {
  index.set(v, counter);
  low.set(v, counter++);
  stack.push(v);
  onStack.add(v);
  for (const w of graph.get(v) || []) {
    if (!index.has(w)) {
      visit(w);
      low.set(v, Math.min(low.get(v), low.get(w)));
    } else if (onStack.has(w)) {
      low.set(v, Math.min(low.get(v), index.get(w)));
    }
  }
  if (low.get(v) !== index.get(v)) return;
  const component = [];
  for (let w = null; w !== v;) {
    w = stack.pop();
    onStack.delete(w);
    component.push(w);
  }
  if (component.length > 1) circles.push(component);
}
for (const f of files) if (!index.has(f)) visit(f);

// One circle through each component, as a path a reader can follow.
function circleThrough(component) {
  const inside = new Set(component);
  const start = component.slice().sort()[0];
  const seen = new Map([[start, null]]);
  const queue = [start];
  while (queue.length) {
    const v = queue.shift();
    for (const w of graph.get(v)) {
      if (w === start) {
        const way = [v];
        for (let u = seen.get(v); u !== null; u = seen.get(u)) way.push(u);
        return [...way.reverse(), start];
      }
      if (inside.has(w) && !seen.has(w)) { seen.set(w, v); queue.push(w); }
    }
  }
  return component;
}

const shown = (f) => path.relative(root, f).split(path.sep).join('/');
if (!circles.length) {
  console.log(`no import circle among ${files.length} modules`);
  process.exit(0);
}
for (const component of circles) {
  console.log(`${component.length} modules import each other: ${component.map(shown).sort().join(', ')}`);
  console.log('  for example ' + circleThrough(component).map(shown).join(' -> '));
}
process.exit(1);
