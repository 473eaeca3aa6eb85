// Every header of the program compiles on its own, so that a header never leans on what happened to
// be included before it. A source X.cpp beside its header X.hpp includes that header first, so the
// build without unity batches that `make test` makes (the optimised one) checks that header with its
// source; the headers without a source of their own are checked here one by one, each for its syntax
// alone (-fsyntax-only) with the flags of the target that compiles its folder, read from the build's
// compile commands.
//   node compiles_alone.js BUILD/compile_commands.json PROJECT-FOLDER [JOBS]
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');

const [commandsFile, root, jobsArg] = process.argv.slice(2);
if (!commandsFile || !root) {
  console.error('usage: compiles_alone.js COMPILE-COMMANDS PROJECT-FOLDER [JOBS]');
  process.exit(2);
}
const jobs = Math.max(1, Number(jobsArg) || 2);
const ownFolders = ['core', 'app', 'platform', 'tools'];

// The words of a compile command as the shell splits them (double quotes and backslashes).
function words(command) {
  const out = [];
  let word = null;
  let quoted = false;
  for (let i = 0; i < command.length; i++) {
    const c = command[i];
    if (c === '\\' && i + 1 < command.length) { word = (word ?? '') + command[++i]; continue; }
    if (c === '"') { quoted = !quoted; word = word ?? ''; continue; }
    if (!quoted && /\s/.test(c)) { if (word !== null) out.push(word); word = null; continue; }
    word = (word ?? '') + c;
  }
  if (word !== null) out.push(word);
  return out;
}

// The compiler and the flags of a command, without its input, output and dependency files.
function flagsOf(entry) {
  const all = entry.arguments ?? words(entry.command);
  // A compiler launcher (ccache) before the compiler has no part in a syntax check.
  if (path.basename(all[0]) === 'ccache') all.shift();
  const flags = [];
  for (let i = 1; i < all.length; i++) {
    const a = all[i];
    if (a === '-o' || a === '-c' || a === '-MT' || a === '-MF' || a === '-MQ') { i++; continue; }
    if (a === '-MD' || a === '-MMD') continue;
    flags.push(a);
  }
  return { compiler: all[0], flags, directory: entry.directory };
}

function isOwn(file) {
  const rel = path.relative(root, file);
  if (rel.startsWith('..') || path.isAbsolute(rel)) return false;
  return ownFolders.includes(rel.split(path.sep)[0]);
}

// The program's sources with the flags of their targets, whether the build compiles them in unity
// batches or alone.
function sourcesOf(entries) {
  const sources = [];
  for (const entry of entries) {
    const tool = flagsOf(entry);
    if (!/[\\/]Unity[\\/]unity_[^\\/]*\.cxx$/.test(entry.file)) {
      if (isOwn(entry.file) && entry.file.endsWith('.cpp')) sources.push({ file: entry.file, tool });
      continue;
    }
    const batch = fs.readFileSync(entry.file, 'utf8');
    for (const m of batch.matchAll(/^#include "([^"]+)"/gm)) {
      if (isOwn(m[1])) sources.push({ file: m[1], tool });
    }
  }
  return sources;
}

function firstInclude(file) {
  const m = fs.readFileSync(file, 'utf8').match(/^#include\s+(\S+)/m);
  return m ? m[1] : '';
}

// A source beside its own header includes that header first.
function ownHeaderFirst(sources) {
  const wrong = [];
  for (const { file } of sources) {
    const header = file.replace(/\.cpp$/, '.hpp');
    if (!fs.existsSync(header)) continue;
    const want = `"${path.relative(root, header).split(path.sep).join('/')}"`;
    if (firstInclude(file) !== want) wrong.push(`${path.relative(root, file)}: its first include must be ${want}`);
  }
  return wrong;
}

function headersOf(folder, out) {
  for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
    const p = path.join(folder, entry.name);
    if (entry.isDirectory()) headersOf(p, out);
    else if (entry.name.endsWith('.hpp')) out.push(p);
  }
  return out;
}

// The headers without a source of their own, each with the flags of the nearest folder the build
// compiles a source in (the Windows side's folders have none on Linux and are left to that build).
function loneHeaders(sources) {
  const toolOfFolder = new Map();
  for (const s of sources) if (!toolOfFolder.has(path.dirname(s.file))) toolOfFolder.set(path.dirname(s.file), s.tool);
  const lone = [];
  for (const folder of ownFolders) {
    const top = path.join(root, folder);
    if (!fs.existsSync(top)) continue;
    for (const header of headersOf(top, [])) {
      if (fs.existsSync(header.replace(/\.hpp$/, '.cpp'))) continue;
      let dir = path.dirname(header);
      while (!toolOfFolder.has(dir) && dir.startsWith(top) && dir !== top) dir = path.dirname(dir);
      const tool = toolOfFolder.get(dir);
      if (tool) lone.push({ header, tool });
    }
  }
  return lone;
}

function compile(job) {
  return new Promise((resolve) => {
    const args = [...job.tool.flags, '-fsyntax-only', '-x', 'c++', job.input];
    const child = spawn(job.tool.compiler, args, { cwd: job.tool.directory, stdio: ['pipe', 'ignore', 'pipe'] });
    let err = '';
    child.stderr.on('data', (d) => { err += d; });
    child.on('close', (code) => resolve(code === 0 ? null : `${job.name}:\n${err}`));
    child.stdin.end(job.stdin ?? '');
  });
}

async function runAll(list) {
  const failures = [];
  let next = 0;
  const worker = async () => {
    while (next < list.length) {
      const failed = await compile(list[next++]);
      if (failed) failures.push(failed);
    }
  };
  await Promise.all(Array.from({ length: jobs }, worker));
  return failures;
}

(async () => {
  const entries = JSON.parse(fs.readFileSync(commandsFile, 'utf8'));
  const sources = sourcesOf(entries);
  const wrongOrder = ownHeaderFirst(sources);
  const list = loneHeaders(sources).map((h) => {
    const rel = path.relative(root, h.header).split(path.sep).join('/');
    return { name: rel, tool: h.tool, input: '-', stdin: `#include "${rel}"\n` };
  });
  const failures = await runAll(list);
  for (const f of [...wrongOrder, ...failures]) console.error(f);
  if (wrongOrder.length || failures.length) {
    console.error(`${wrongOrder.length} sources do not include their own header first; ${failures.length} of ${list.length} headers do not compile alone`);
    process.exit(1);
  }
  console.log(`${sources.length} sources include their own header first; ${list.length} headers without a source compile alone`);
})();
