'use strict';
// The program's resident memory over a long run: a real-sized map (tests/e2e/bigmap.js) is added
// to a fresh library, then checked `count` times in a row over the HTTP bridge, as the page asks;
// after each check the program's VmRSS is read from /proc/PID/status. It prints the resident
// memory after the first check, after the last, their difference (the growth a long day of use
// would add) and the median time a check takes. Linux only; it prints, never asserts.
//
// The map's i3d is grown to about `i3d MB` with houses in its town, as a real map's scene is tens
// of megabytes.
//
// Usage: node bench/checkmemory.js <path of vrn-map-manager> [count] [folder | zip] [i3d MB]
// Give a second program to compare (say, the build before a change) with VRN_BASELINE: both run
// in turns on the same map, in the same run.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const crypto = require('node:crypto');

const e2e = path.join(__dirname, '..', 'tests', 'e2e');
const harness = require(path.join(e2e, 'harness'));
const bigmap = require(path.join(e2e, 'bigmap'));

const binary = process.argv[2];
const count = Number(process.argv[3] || 40);
const kind = process.argv[4] || 'folder';
const i3dMB = Number(process.argv[5] || 20);
if (!binary || !fs.existsSync(binary)) {
  console.error('usage: node bench/checkmemory.js <vrn-map-manager> [count] [folder|zip]');
  process.exit(2);
}

// The big map with `mb` megabytes of shapes more in its scene.
function makeMap(where, mb) {
  const files = bigmap.bigMapFiles();
  const houses = [];
  for (let n = 0, size = 0; size < mb * 1e6; n++) {
    const line = `      <Shape name="extraHouse${n}" materialIds="1" castsShadows="true" receiveShadows="true" ` +
      `clipDistance="${300 + (n % 7) * 100}" translation="${n % 2000} 80 ${(n * 7) % 2000}" nodeId="${100000 + n}"/>`;
    houses.push(line);
    size += line.length + 1;
  }
  const town = '    </TransformGroup>\n    <TransformGroup name="collectibles"';
  files['maps/map.i3d'] = files['maps/map.i3d'].replace(town, houses.join('\n') + '\n' + town);
  return harness.makeMap(where, files);
}

function residentMiB(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const m = status.match(/^VmRSS:\s+(\d+) kB/m);
  return m ? Number(m[1]) / 1024 : NaN;
}

async function call(invoke, name, body) {
  const res = await invoke(name, body);
  const text = await res.text();
  if (res.status !== 200) throw new Error(`${name}: ${res.status} ${text}`);
  return JSON.parse(text);
}

// One program's run: the map added, then checked `count` times.
async function run(program, mapPath, root) {
  const appData = fs.mkdtempSync(path.join(root, 'appdata-'));
  const token = crypto.randomBytes(32).toString('hex');
  const { child, url } = await harness.startProgram(program, appData, token);
  try {
    const invoke = harness.invoker(url, token);
    const view = await call(invoke, 'library_add', { paths: [mapPath] });
    const id = view.library.maps[0].id;
    const rss = [];
    const times = [];
    for (let i = 0; i < count; i++) {
      const t0 = Date.now();
      await call(invoke, 'map_check', { id });
      times.push(Date.now() - t0);
      rss.push(residentMiB(child.pid));
    }
    times.sort((a, b) => a - b);
    return { first: rss[0], last: rss[rss.length - 1], most: Math.max(...rss), check_ms: times[times.length >> 1] };
  } finally {
    child.kill('SIGTERM');
  }
}

function line(label, r) {
  console.log(`${label.padEnd(10)} first ${r.first.toFixed(1)} MiB, after ${count}: ${r.last.toFixed(1)} MiB ` +
    `(growth ${(r.last - r.first).toFixed(1)} MiB, most ${r.most.toFixed(1)} MiB), check median ${r.check_ms} ms`);
}

async function main() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vrn-checkmemory-'));
  try {
    const mapPath = makeMap(path.join(root, kind === 'zip' ? 'BigMap.zip' : 'BigMap'), i3dMB);
    console.log(`load before: ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}; ${kind} map, i3d of ${i3dMB} MB, ` +
      `${count} checks`);
    const programs = [['program', binary]];
    if (process.env.VRN_BASELINE) programs.push(['baseline', process.env.VRN_BASELINE]);
    for (const [label, program] of programs) line(label, await run(program, mapPath, root));
    console.log(`load after: ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
