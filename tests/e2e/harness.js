'use strict';
// What every browser test needs: the command line (program and artefacts folder), skipping when
// Chromium or playwright-core is missing, starting the real program on a free port, a browser with a
// fresh profile, command calls over HTTP, the maps the tests open (folder or zip) and the steps
// that open them, and a few file builders (zip, GRLE, GDM, PNG).

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const crypto = require('node:crypto');
const zlib = require('node:zlib');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');

const CHROMIUM = process.env.VRN_E2E_CHROMIUM || '/usr/bin/chromium';
const SKIP = 77;

// The command line, read once by programArgs; session() starts that program.
let args = null;

// Reads `node <script> <vrn-map-manager> [artefacts folder]`; exits 77 (skipped) without Chromium or
// playwright-core.
function programArgs(script) {
  args = readProgramArgs(script);
  return args;
}

function readProgramArgs(script) {
  if (!fs.existsSync(CHROMIUM)) skip(`Chromium not found at ${CHROMIUM}`, 'scripts/setup installs it');
  if (!playwrightInstalled()) {
    skip(`playwright-core is not installed in ${path.join(__dirname, 'node_modules')}`,
      '`make e2e-deps` installs it (`make test` does so first)');
  }
  const binary = process.argv[2];
  if (!binary || !fs.existsSync(binary)) {
    console.error(`usage: node ${path.basename(script)} <vrn-map-manager> [artefacts folder]`);
    process.exit(2);
  }
  const artefacts = process.argv[3] || path.join(os.tmpdir(), 'vrn-e2e-artefacts');
  fs.mkdirSync(artefacts, { recursive: true });
  return { binary, artefacts };
}

// The tests never install their packages themselves: a plain ctest writes nothing into the source
// tree or the user's npm cache, and needs no network.
function playwrightInstalled() {
  try {
    require.resolve('playwright-core', { paths: [__dirname] });
    return true;
  } catch {
    return false;
  }
}

// Exits 77, which ctest counts as skipped, with the reason and what installs the missing part. CI
// installs everything first, so there a missing part is a failure rather than a silent skip.
function skip(reason, remedy) {
  if (process.env.CI) {
    console.error(`${reason}, so the browser tests cannot run; ${remedy}.`);
    process.exit(1);
  }
  console.log(`${reason}: browser tests skipped; ${remedy}.`);
  process.exit(SKIP);
}

// playwright-core, from the lock file; readProgramArgs has checked that it is there.
function playwright() {
  return require('playwright-core');
}

// Starts the program serving only and resolves with the child and the page address once it
// prints its start line.
// The updater's feed is a closed port on the loopback unless a test serves one, so no test reaches
// the maker's site.
// `args` are added after --no-window (a fixed port, say).
function startProgram(binary, localAppData, token, env = {}, args = []) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, ['--no-window', ...args], {
      env: { ...process.env, VRN_MM_UPDATE_FEED: 'http://127.0.0.1:9/latest', ...env, LOCALAPPDATA: localAppData,
        VRN_MM_TOKEN: token },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let out = '';
    let err = '';
    const timer = setTimeout(() => reject(new Error('no "listening on" line within 20 s\n' + out + err)), 20000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/listening on (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-fA-F]+)/);
      if (m) { clearTimeout(timer); resolve({ child, url: m[1] }); }
    });
    child.stderr.on('data', (d) => { err += d; });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`program exited (${code})\n${out}${err}`)); });
  });
}

// A command call over HTTP, as the page makes it.
function invoker(url, token) {
  return (name, body) => fetch(new URL('/invoke/' + name, url), {
    method: 'POST', headers: { 'x-vrn-token': token, 'content-type': 'application/json' }, body: JSON.stringify(body),
  });
}

// Headless Chromium with a fresh profile below `root`; these machines have no network. Headless
// pages hide their scroll bars unless `scrollBars` asks for them, as the desktop window has them.
// What it keeps outside its profile (its crash reports, dconf's cache) goes below `root` as well,
// not into the user's home.
function launchBrowser(chromium, root, viewport = { width: 1280, height: 900 }, scrollBars = false) {
  const profile = fs.mkdtempSync(path.join(root, 'chromium-'));
  return chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    env: { ...process.env, XDG_CONFIG_HOME: path.join(profile, 'config'), XDG_CACHE_HOME: path.join(profile, 'cache') },
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
    ignoreDefaultArgs: scrollBars ? ['--hide-scrollbars'] : [],
    viewport,
  });
}

// The setup status comes up once the start sequence has read the settings; close it if it does.
async function dismissLaunchInfo(page) {
  const launch = page.locator('#launchInfo');
  await launch.waitFor({ state: 'visible', timeout: 5000 }).catch(() => {});
  if (await launch.isVisible().catch(() => false)) {
    await page.keyboard.press('Escape');
    await launch.waitFor({ state: 'hidden' });
  }
}

// ---- waiting for the page ----

// The command calls a page has in flight (the event stream is no call), followed from the page's
// first request on: watchCalls is called as soon as the page is made.
const callsOf = new WeakMap();
function isCall(request, name) {
  const where = new URL(request.url()).pathname;
  return name ? where === '/invoke/' + name : where.startsWith('/invoke/');
}

function watchCalls(page) {
  if (callsOf.has(page)) return;
  const calls = new Map();  // request -> its end: a promise and what resolves it
  callsOf.set(page, calls);
  page.on('request', (r) => {
    if (!isCall(r)) return;
    let ended;
    const end = new Promise((resolve) => { ended = resolve; });
    calls.set(r, { end, ended });
  });
  const done = (r) => {
    const call = calls.get(r);
    if (!call) return;
    calls.delete(r);
    call.ended();
  };
  page.on('requestfinished', done);
  page.on('requestfailed', done);
}

// Two frames drawn: what the page does on the next frame (scroll events, intersection observers,
// the code after an answer it has just read) has run by then.
function nextFrames(page) {
  return page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
}

// The page at rest: no command call in flight and nothing busy, and still so after two frames (a
// call made as another answers, or on the next frame, is waited for as well).
async function settled(page, timeout = 120000) {
  watchCalls(page);
  const calls = callsOf.get(page);
  const deadline = Date.now() + timeout;
  const left = () => Math.max(1, deadline - Date.now());
  for (;;) {
    await page.locator('#busy').waitFor({ state: 'hidden', timeout: left() });
    if (calls.size) {
      const ends = [...calls.values()].map((call) => call.end);
      let timer;
      const late = new Promise((_, fail) => {
        timer = setTimeout(() => fail(new Error('calls still in flight: ' +
          [...calls.keys()].map((r) => new URL(r.url()).pathname).join(' '))), left());
      });
      try {
        await Promise.race([Promise.all(ends), late]);
      } finally {
        clearTimeout(timer);
      }
      continue;
    }
    await nextFrames(page);
    if (!calls.size && (await page.locator('#busy').isHidden())) return;
  }
}

// Resolves once the page's next call of `name` has been answered and the page has read the answer;
// made before the step that calls it.
async function callAnswered(page, name, timeout = 30000) {
  await page.waitForEvent('requestfinished', { predicate: (r) => isCall(r, name), timeout });
  await nextFrames(page);
}

// ---- a session: the program, a browser and its page ----

// Starts the program with a fresh data folder and a browser page for it; everything is stopped
// and removed after the test `t`. The page's script errors are collected in `pageErrors`.
async function session(t, { name = 'e2e', viewport = { width: 1280, height: 900 }, env = {}, scrollBars = false } = {}) {
  assert.ok(args, 'programArgs(__filename) reads the command line before a session starts');
  const { chromium } = playwright();
  const root = fs.mkdtempSync(path.join(os.tmpdir(), `vrn-${name}-`));
  const localAppData = path.join(root, 'appdata');
  const token = crypto.randomBytes(32).toString('hex');
  const { child, url } = await startProgram(args.binary, localAppData, token, env);
  const context = await launchBrowser(chromium, root, viewport, scrollBars);
  const page = context.pages()[0] || (await context.newPage());
  watchCalls(page);
  page.setDefaultTimeout(15000);
  const pageErrors = [];
  page.on('pageerror', (e) => { pageErrors.push(e.message); if (process.env.VRN_E2E_STACKS) console.log('page error:', e.stack); });
  t.after(async () => {
    await context.close().catch(() => {});
    child.kill('SIGTERM');
    fs.rmSync(root, { recursive: true, force: true });
  });
  return {
    root, localAppData, token, url, page, pageErrors,
    dataDir: path.join(localAppData, 'com.vrn.mapmanager'),
    invoke: invoker(url, token),
    shot: (file) => page.screenshot({ path: path.join(args.artefacts, file + '.png') }).catch(() => {}),
  };
}

// ---- maps ----

// A mod descriptor with one map entry.
function modDesc({ title, mapId = 'MapA' }) {
  return ['<?xml version="1.0" encoding="utf-8" standalone="no"?>',
    '<modDesc descVersion="92">',
    '    <author>Tester</author>',
    '    <version>1.0.0.0</version>',
    `    <title><en>${title}</en></title>`,
    '    <maps>',
    `        <map id="${mapId}" className="Mission00" configFilename="maps/map.xml">`,
    `            <title><en>${title}</en></title>`,
    '        </map>',
    '    </maps>',
    '</modDesc>',
    ''].join('\n');
}

const MAP_XML = '<map>\n    <filename>maps/map.i3d</filename>\n</map>\n';
const MAP_I3D = '<i3D name="map"><Files/><Scene/></i3D>\n';

// The files of a map mod: the descriptor and map.xml / map.i3d unless given, plus `files`
// (relative path -> text or bytes).
function mapFiles(title, files = {}, mapId = 'MapA') {
  return { 'modDesc.xml': modDesc({ title, mapId }), 'maps/map.xml': MAP_XML, 'maps/map.i3d': MAP_I3D, ...files };
}

function writeFiles(dir, files) {
  for (const [rel, content] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, rel)), { recursive: true });
    fs.writeFileSync(path.join(dir, rel), content);
  }
}

// A map folder, or a zipped map when `where` ends in ".zip"; answers `where`.
function makeMap(where, files) {
  if (where.toLowerCase().endsWith('.zip')) {
    fs.mkdirSync(path.dirname(where), { recursive: true });
    writeZip(where, files);
  } else {
    writeFiles(where, files);
  }
  return where;
}

// A 256 px GRLE of one byte a pixel, every pixel 0: one run of 65536.
function emptyGrle() {
  const stream = [0, 0];
  let rest = 65536 - 2;
  while (rest >= 255) { stream.push(255); rest -= 255; }
  stream.push(rest);
  const head = Buffer.alloc(21);
  head.write('GRLE', 0, 'latin1');
  head.writeUInt16LE(1, 4);
  head.writeUInt16LE(1, 6);
  head.writeUInt16LE(1, 10);
  head[13] = 1;
  head.writeUInt16LE(stream.length & 0xffff, 17);
  head.writeUInt16LE(stream.length >> 16, 19);
  return Buffer.concat([head, Buffer.from(stream)]);
}

// A density map (GDM, "!MDF" form) whose every chunk holds one value: `chunkValue(c)` of chunk c (row
// by row over the chunk grid), split into the ranges `boundaries` (the channel past each range).
function constantGdm({ dimLog2, chunkLog2, boundaries, chunkValue = () => 0 }) {
  const channels = boundaries[boundaries.length - 1];
  const head = [...Buffer.from('!MDF', 'latin1'), dimLog2, chunkLog2, 8, channels, boundaries.length, ...boundaries.slice(0, -1)];
  const records = [];
  for (let c = 0; c < 4 ** dimLog2; c++) {
    let first = 0;
    for (const end of boundaries) {
      // b = 0 with one palette entry: the range holds that value in the whole chunk.
      const v = (chunkValue(c) >>> first) & ((2 ** (end - first)) - 1);
      records.push(0, 1, v & 0xff, v >> 8);
      first = end;
    }
  }
  return Buffer.from([...head, ...records]);
}

// An 8-bit greyscale PNG whose pixel (x, y) is grey(x, y).
function greyPng(width, height, grey = () => 0) {
  const chunk = pngChunk;
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; // bit depth; colour type 0 (grey)
  const raw = Buffer.alloc((width + 1) * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) raw[y * (width + 1) + 1 + x] = grey(x, y);
  }
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

// ---- opening ----

// Adds maps to the library through the command, as the sidebar's buttons do.
async function addMaps(s, paths) {
  const res = await s.invoke('library_add', { paths });
  assert.equal(res.status, 200, await res.text());
}

// Loads the page and closes the setup status if it comes up.
async function openPage(s) {
  await s.page.goto(s.url);
  await dismissLaunchInfo(s.page);
}

// Opens a map by clicking its row in the sidebar and waits for its title in the header.
async function openMap(page, title) {
  await page.locator('.map-item', { hasText: title }).click();
  await page.locator('#mapTitle', { hasText: title }).waitFor();
}

// The library id of the map open in the page.
const openMapId = (page) => page.evaluate(async () => (await import('/core/frame.js')).mapId());

// ---- files ----

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

function crc32(buf) {
  if (zlib.crc32) return zlib.crc32(buf);
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// One chunk of a PNG file: its length, type, data and check sum.
function pngChunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

// A zip with stored (uncompressed) entries: enough for a map mod and independent of any tool.
function writeZip(file, entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const [name, text] of Object.entries(entries)) {
    const nameBuf = Buffer.from(name, 'utf8');
    const data = Buffer.from(text, 'utf8');
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(0x0800, 6); // UTF-8 names
    local.writeUInt16LE(0, 8); // stored
    local.writeUInt16LE(0, 10);
    local.writeUInt16LE(0x21, 12); // 1980-01-01
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBuf.length, 26);
    local.writeUInt16LE(0, 28);
    locals.push(local, nameBuf, data);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x0800, 8);
    central.writeUInt16LE(0, 10);
    central.writeUInt16LE(0, 12);
    central.writeUInt16LE(0x21, 14);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(nameBuf.length, 28);
    central.writeUInt32LE(offset, 42);
    centrals.push(central, nameBuf);
    offset += 30 + nameBuf.length + data.length;
  }
  const centralBuf = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  const count = Object.keys(entries).length;
  end.writeUInt16LE(count, 8);
  end.writeUInt16LE(count, 10);
  end.writeUInt32LE(centralBuf.length, 12);
  end.writeUInt32LE(offset, 16);
  fs.writeFileSync(file, Buffer.concat([...locals, centralBuf, end]));
}

// A map whose i3d names one info layer of 4 channels at PAINT_LAYER, every pixel 0 (the painter's
// and the stale-view tests' map).
const PAINT_I3D = `<i3D name="map">
  <Files>
    <File fileId="3" filename="data/infoLayer_paint.grle"/>
  </Files>
  <Scene>
    <TerrainTransformGroup name="terrain">
      <Layers>
        <InfoLayer name="paint" fileId="3" numChannels="4"/>
      </Layers>
    </TerrainTransformGroup>
  </Scene>
</i3D>
`;
const PAINT_LAYER = 'maps/data/infoLayer_paint.grle';
const paintLayerMap = (title, mapId, extra = {}) =>
  mapFiles(title, { 'maps/map.i3d': PAINT_I3D, [PAINT_LAYER]: emptyGrle(), ...extra }, mapId);

// ---- generated maps with crops ----

// A map XML that names the map's own fill type and fruit type lists.
const CROP_MAP_XML = `<map>
    <filename>maps/map.i3d</filename>
    <fillTypes filename="maps/config/fillTypes.xml"/>
    <fruitTypes filename="maps/config/fruitTypes.xml"/>
</map>
`;
const titleCase = (name) => name[0] + name.slice(1).toLowerCase();

// The fill type list: each fill a name (titled by it) or { name, title, attrs, body }.
function fillTypesXml(fills) {
  const line = (fill) => {
    const { name, title = titleCase(name), attrs = '', body = '' } = typeof fill === 'string' ? { name: fill } : fill;
    const start = `        <fillType name="${name}" title="${title}"${attrs ? ' ' + attrs : ''}`;
    return body ? `${start}>\n${body}        </fillType>` : `${start}/>`;
  };
  return `<map>\n    <fillTypes>\n${fills.map(line).join('\n')}\n    </fillTypes>\n</map>\n`;
}

function fruitTypesXml(names) {
  if (!names.length) return '<map>\n    <fruitTypes/>\n</map>\n';
  return `<map>\n    <fruitTypes>\n${names.map((n) => `        <fruitType name="${n}"/>`).join('\n')}\n    </fruitTypes>\n</map>\n`;
}

// Planted in April and May; ready at the end of August, so harvested in September.
const CROP_GROWTH = `    <growth>
        <seasonal>
            <period index="2" plantingAllowed="true"/>
            <period index="3" plantingAllowed="true"/>
            <period index="6"><update startState="growing" endState="ready"/></period>
            <period index="7"><update startState="ready" endState="growing"/></period>
        </seasonal>
    </growth>
`;

// A crop's foliage file: its fruit type name as written, two states, and the growth above when asked.
function foliageXml(fruitName, { growth = false } = {}) {
  return `<foliageType>
    <fruitType name="${fruitName}"/>
    <foliageLayer numDensityMapChannels="4">
        <foliageState name="growing"/>
        <foliageState name="ready" isHarvestReady="true"/>
    </foliageLayer>
${growth ? CROP_GROWTH : ''}</foliageType>
`;
}

// The game's crops a crop layer may name beside the map's own.
const GAME_WHEAT = ['wheat', '$data/foliage/wheat/wheat.xml'];
const GAME_DECO_BUSH = ['decoBush', '$data/foliage/decoBush/decoBush.xml'];

// A map i3d with one multi-type crop layer (density map data/densityMap_fruits.png): its foliage
// types in order, each [name, foliage file as the i3d names it].
function cropLayerI3d(crops) {
  const files = crops.map(([, file], i) => `    <File fileId="${i + 2}" filename="${file}"/>\n`).join('');
  const types = crops.map(([name], i) => `        <FoliageType name="${name}" foliageXmlId="${i + 2}"/>\n`).join('');
  return `<i3D name="map">
  <Files>
    <File fileId="1" filename="data/densityMap_fruits.png"/>
${files}  </Files>
  <Scene>
    <TerrainTransformGroup name="terrain">
      <FoliageMultiLayer densityMapId="1" numChannels="10" numTypeIndexChannels="5">
${types}      </FoliageMultiLayer>
    </TerrainTransformGroup>
  </Scene>
</i3D>
`;
}

// The files of a generated map with its own fill types and fruit types and, given `crops`, the
// crop layer of cropLayerI3d; `files` adds the rest (foliage files, the density map, pictures).
function cropMap(title, { fills, fruits, crops = null, files = {} }, mapId = 'MapA') {
  const own = {
    'maps/map.xml': CROP_MAP_XML,
    'maps/config/fillTypes.xml': fillTypesXml(fills),
    'maps/config/fruitTypes.xml': fruitTypesXml(fruits),
  };
  if (crops) own['maps/map.i3d'] = cropLayerI3d(crops);
  return mapFiles(title, { ...own, ...files }, mapId);
}

// The content suites' map "Quinoa Valley": a crop layer of wheat and deco bushes from the game and
// the map's own quinoa between them (its foliage file `quinoaXml`), and the fill types QUINOA and
// GOATCHEESE of its own.
function quinoaValley(quinoaXml, files = {}) {
  return cropMap('Quinoa Valley', {
    fills: [{ name: 'QUINOA', title: 'Quinoa' }, { name: 'GOATCHEESE', title: 'Goat cheese' }],
    fruits: ['QUINOA'],
    crops: [GAME_WHEAT, ['quinoa', 'foliage/quinoa/quinoa.xml'], GAME_DECO_BUSH],
    files: { 'maps/foliage/quinoa/quinoa.xml': quinoaXml, ...files },
  });
}

// Holds the page's `command` back a moment and answers its questions of how far the work is with
// `progress`, so that the page is seen showing it (the back end's own telling is checked where the
// work runs). The returned function lets both go again.
async function holdWithProgress(page, command, progress, heldMs = 1500) {
  await page.route('**/invoke/job_progress', (route) =>
    route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(progress) }));
  await page.route('**/invoke/' + command, async (route) => {
    await new Promise((resolve) => setTimeout(resolve, heldMs));
    await route.continue();
  });
  return async () => {
    await page.unroute('**/invoke/job_progress');
    await page.unroute('**/invoke/' + command);
  };
}

module.exports = {
  PAINT_LAYER, paintLayerMap,
  CROP_MAP_XML, titleCase, fillTypesXml, fruitTypesXml, foliageXml, GAME_WHEAT, GAME_DECO_BUSH, cropLayerI3d, cropMap,
  quinoaValley,
  CHROMIUM, programArgs, playwright, startProgram, invoker, launchBrowser, dismissLaunchInfo, session,
  watchCalls, nextFrames, settled, callAnswered,
  modDesc, MAP_XML, MAP_I3D, mapFiles, writeFiles, makeMap, emptyGrle, constantGdm, greyPng, addMaps, openPage, openMap,
  openMapId, crc32, pngChunk, writeZip, holdWithProgress,
};
