// The black-box check of a built program, above all the Windows one under Wine: it starts the
// program serving only, loads its page, adds a map folder whose folders and files have names
// outside ASCII, changes the map through a command, reverts the change from its backup and checks
// that every file of the map is back byte for byte.
//
//   node tests/windows/blackbox.js PROGRAM [RUNNER]
//
// A PROGRAM ending in ".exe" runs through Wine where the system is not Windows: through RUNNER when
// it is given (the build's wine-run), else through wine. It runs in a Wine prefix of the check's own,
// made afresh (about 20 s), as on a clean Windows.
// Exit code 0 when everything held, 1 otherwise.
'use strict';

const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');

const program = process.argv[2];
const runner = process.argv[3];
if (!program) {
  console.error('usage: node tests/windows/blackbox.js PROGRAM [RUNNER]');
  process.exit(2);
}
const throughWine = process.platform !== 'win32' && program.toLowerCase().endsWith('.exe');

// The path as the program sees it: Wine shows the Unix root as drive Z:.
function programPath(p) {
  return throughWine ? 'Z:' + p.replaceAll('/', '\\') : p;
}

function modDesc(title, author) {
  return ['<?xml version="1.0" encoding="utf-8" standalone="no"?>',
    '<modDesc descVersion="92">',
    `    <author>${author}</author>`,
    '    <version>1.0.0.0</version>',
    `    <title><en>${title}</en><de>${title}</de></title>`,
    '    <maps>',
    '        <map id="Hof" className="Mission00" configFilename="maps/map.xml">',
    `            <title><en>${title}</en></title>`,
    '        </map>',
    '    </maps>',
    '</modDesc>',
    ''].join('\r\n');
}

// A map folder as map makers write them: CRLF lines, a byte-order mark on one file, and names
// outside ASCII in its folders and files.
function writeMap(dir) {
  const files = {
    'modDesc.xml': '\ufeff' + modDesc('Großer Hof – Süd', 'Jörg Müller'),
    'maps/map.xml': '<map>\r\n    <filename>maps/map.i3d</filename>\r\n</map>\r\n',
    'maps/map.i3d': '<i3D name="map"><Files/><Scene/></i3D>\n',
    'maps/Feldfrüchte/Weizen ä.xml': '<fruitTypes/>\n',
    'maps/Blé/Łąka ö.xml': '<fillTypes/>\n',
  };
  for (const [rel, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, rel)), { recursive: true });
    fs.writeFileSync(path.join(dir, rel), text);
  }
}

// Every file below the folder, relative, with its bytes.
function snapshot(dir) {
  const files = new Map();
  const walk = (rel) => {
    for (const entry of fs.readdirSync(path.join(dir, rel), { withFileTypes: true })) {
      const child = rel ? rel + '/' + entry.name : entry.name;
      if (entry.isDirectory()) walk(child);
      else files.set(child, fs.readFileSync(path.join(dir, child)));
    }
  };
  walk('');
  return files;
}

// The command that starts a Windows program with these arguments here.
function windowsCommand(args) {
  if (runner) return { command: runner, args };
  if (throughWine) return { command: 'wine', args };
  return { command: args[0], args: args.slice(1) };
}

// Under Wine a program takes LOCALAPPDATA from the Wine prefix's volatile registry key, which
// overrides the environment and is kept only while the prefix's wineserver runs. So the check makes
// a prefix of its own in its folder, keeps its wineserver running and sets the data folder there.
function prepareWine(root, localAppData) {
  const env = { ...process.env, WINEPREFIX: path.join(root, 'wineprefix'), WINEDEBUG: process.env.WINEDEBUG || '-all' };
  // Wine's own processes and a wineserver started to stay keep the output they were given: it goes
  // to a file, which the check shows when a step fails, never to a pipe that would stay open.
  const logFile = path.join(root, 'wine-setup.log');
  const run = (command, args, okStatuses = [0]) => {
    const log = fs.openSync(logFile, 'a');
    const done = spawnSync(command, args, { env, timeout: 300000, stdio: ['ignore', log, log] });
    fs.closeSync(log);
    assert.ok(okStatuses.includes(done.status),
      `${command} ${args.join(' ')}: ${done.error || done.status}\n${fs.readFileSync(logFile, 'utf8')}`);
  };
  const made = windowsCommand(['cmd', '/c', 'exit']);
  run(made.command, made.args);
  // 2: a wineserver runs already, kept by the runner.
  run('wineserver', ['-p'], [0, 2]);
  const set = windowsCommand(['reg', 'add', 'HKCU\\Volatile Environment', '/v', 'LOCALAPPDATA',
    '/d', programPath(localAppData), '/f']);
  run(set.command, set.args);
  return env;
}

// Ends what ran in the check's own prefix: its programs and wineserver, and the virtual screen
// wine-run may have started for it.
function endWine(env) {
  spawnSync('wineserver', ['-k'], { env });
  spawnSync('wineserver', ['-w'], { env, timeout: 30000 });
  try {
    process.kill(Number(fs.readFileSync(path.join(env.WINEPREFIX, '.screen.pid'), 'utf8')));
  } catch {
    // no screen was started, or it has ended by itself
  }
}

function start(localAppData, token, baseEnv) {
  const env = { ...baseEnv, LOCALAPPDATA: programPath(localAppData), VRN_MM_TOKEN: token,
    VRN_MM_UPDATE_FEED: 'http://127.0.0.1:9/latest' };
  const { command, args } = windowsCommand([path.resolve(program), '--no-window']);
  const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  return new Promise((resolve, reject) => {
    let out = '';
    let err = '';
    const timer = setTimeout(() => { child.kill(); reject(new Error('no "listening on" line within 120 s\n' + out + err)); }, 120000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/listening on (http:\/\/127\.0\.0\.1:\d+\/)\?token=[0-9a-fA-F]+/);
      if (m) { clearTimeout(timer); resolve({ child, base: m[1] }); }
    });
    child.stderr.on('data', (d) => { err += d; });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`program exited (${code})\n${out}${err}`)); });
  });
}

async function main() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vrn-blackbox-'));
  const mapDir = path.join(root, 'Karten öéł 地图', 'Großer Hof');
  const localAppData = path.join(root, 'Anwendungsdaten ß');
  fs.mkdirSync(localAppData, { recursive: true });
  writeMap(mapDir);
  const before = snapshot(mapDir);
  const token = crypto.randomBytes(32).toString('hex');
  let wineEnv = null;
  let child = null;
  try {
    wineEnv = throughWine ? prepareWine(root, localAppData) : null;
    const started = await start(localAppData, token, wineEnv || process.env);
    child = started.child;
    await changeAndRevert(started.base, token, mapDir, before);
    assert.ok(fs.existsSync(path.join(localAppData, 'com.vrn.mapmanager')), 'the program keeps its data in LOCALAPPDATA');
  } finally {
    if (child) child.kill();
    if (wineEnv) endWine(wineEnv);
    fs.rmSync(root, { recursive: true, force: true });
  }
}

// Loads the page, adds the map, changes its descriptor, reverts the change from its backup and
// compares every file of the map with what it was before.
async function changeAndRevert(base, token, mapDir, before) {
  const invoke = async (name, body) => {
    const res = await fetch(new URL('/invoke/' + name, base), {
      method: 'POST', headers: { 'x-vrn-token': token, 'content-type': 'application/json' }, body: JSON.stringify(body),
    });
    const text = await res.text();
    assert.equal(res.status, 200, `${name}: ${text}`);
    return JSON.parse(text);
  };
  const page = await fetch(base);
  assert.equal(page.status, 200);
  assert.match(await page.text(), /<title>[^<]*VRN Map Manager<\/title>/);

  const { library } = await invoke('library_add', { paths: [programPath(mapDir)] });
  assert.equal(library.maps.length, 1, JSON.stringify(library));
  const id = library.maps[0].id;
  await invoke('open_map', { id });

  await invoke('moddesc_save', { id, changes: { author: 'Änne Groß' } });
  const changed = fs.readFileSync(path.join(mapDir, 'modDesc.xml'), 'utf8');
  assert.match(changed, /<author>Änne Groß<\/author>/);
  assert.ok(changed.startsWith('\ufeff'), 'the byte-order mark stays');

  const backups = await invoke('backups_list', { id });
  assert.equal(backups.items.length, 1, JSON.stringify(backups));
  await invoke('backup_revert', { id, backupId: backups.items[0].id });

  const after = snapshot(mapDir);
  assert.deepEqual([...after.keys()].sort(), [...before.keys()].sort(), 'the same files, and no others');
  for (const [rel, bytes] of before) assert.ok(after.get(rel).equals(bytes), `${rel} is back byte for byte`);
  console.log('black-box check passed: page served, non-ASCII map changed and reverted byte for byte');
}

main().then(() => process.exit(0), (e) => {
  console.error(e.stack || String(e));
  process.exit(1);
});
