'use strict';
// Opening a layer for painting as the page does it, through the program: `layer_values` and
// `layer_picture` asked for at once over HTTP, timed until both answers are read, on 8192 px
// layers of a generated map (a one-byte and a two-byte GRLE shaped like real ones, and a density
// map of 10 channels). Beside each: `cp` of the layer file, and the program's peak resident
// memory during the open above what it held before, less the layer file, in bytes a pixel (its
// kernel peak is reset before each open), and the processor time the program spent on it, all its
// threads (which a busy machine stretches less than the time until the answers are read). Prints
// the median of `rounds` opens and the load; it never asserts. Linux only (/proc).
//
// Usage: node bench/paintopen.js <vrn-map-manager> [rounds]
// The program's own converter (app/grleconvert/grleconvert beside it) makes the GRLE files.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const harness = require(path.join(__dirname, '..', 'tests', 'e2e', 'harness'));
const { editorPng } = require(path.join(__dirname, 'convertspeed'));

const binary = process.argv[2];
const rounds = Number(process.argv[3] || 5);

const SIDE = 8192;
const I3D = `<i3D name="map">
  <Files><File fileId="1" filename="data/one.grle"/><File fileId="2" filename="data/two.grle"/><File fileId="3" filename="data/fruits.gdm"/></Files>
  <Scene><TerrainTransformGroup><Layers>
    <InfoLayer name="one" fileId="1" numChannels="8"/>
    <InfoLayer name="two" fileId="2" numChannels="16"/>
    <DetailLayer name="fruits" densityMapId="3" numDensityMapChannels="10"/>
  </Layers></TerrainTransformGroup></Scene>
</i3D>
`;
const LAYERS = ['maps/data/one.grle', 'maps/data/two.grle', 'maps/data/fruits.gdm'];

function makeMap(dir) {
  harness.makeMap(dir, harness.mapFiles('Paint Map', { 'maps/map.i3d': I3D }));
  const converter = path.join(path.dirname(binary), 'grleconvert', 'grleconvert');
  fs.mkdirSync(path.join(dir, 'maps', 'data'), { recursive: true });
  for (const [name, bytes] of [['one', 1], ['two', 2]]) {
    const png = path.join(dir, `${name}.png`);
    fs.writeFileSync(png, editorPng(SIDE, bytes));
    const r = spawnSync(converter, [png, path.join(dir, 'maps', 'data', `${name}.grle`), '--channels', String(8 * bytes)]);
    if (r.status !== 0) throw new Error(`${converter} failed: ${r.stderr}`);
    fs.rmSync(png);
  }
  // 32 x 32 chunks of 256 px, each of its own value: a field's fruit and growth state.
  fs.writeFileSync(path.join(dir, 'maps', 'data', 'fruits.gdm'), harness.constantGdm({ dimLog2: 5, chunkLog2: 8,
    boundaries: [5, 10], chunkValue: (c) => ((c * 2654435761) >>> 0) % 1024 }));
}

function status(pid, key) {
  const line = fs.readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith(key));
  return Number(line.split(/\s+/)[1]) * 1024;
}

// The program's processor time so far, user and system, in seconds.
function cpuSeconds(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

function cpSeconds(file, dir) {
  const copy = path.join(dir, 'copy.bin');
  fs.rmSync(copy, { force: true });
  const t0 = process.hrtime.bigint();
  spawnSync('cp', [file, copy]);
  return Number(process.hrtime.bigint() - t0) / 1e9;
}

const load = () => os.loadavg().map((l) => l.toFixed(2)).join(' ');

async function main() {
  if (!binary || !fs.existsSync(binary)) {
    console.error('usage: node bench/paintopen.js <vrn-map-manager> [rounds]');
    process.exit(2);
  }
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vrn-paintopen-'));
  const token = 'c'.repeat(64);
  let app = null;
  try {
    const mapDir = path.join(root, 'PaintMap');
    makeMap(mapDir);
    const data = path.join(root, 'data');
    fs.mkdirSync(data);
    app = await harness.startProgram(binary, data, token);
    const base = new URL(app.url).origin;
    const call = (name, body) => fetch(`${base}/invoke/${name}`, {
      method: 'POST', headers: { 'x-vrn-token': token, 'content-type': 'application/json' }, body: JSON.stringify(body),
    });
    const added = await (await call('library_add', { paths: [mapDir] })).json();
    const id = added.library.maps.find((m) => m.path === mapDir).id;
    console.log(`load: ${load()}; median of ${rounds} opens of ${SIDE} px layers`);
    console.log(`${'layer'.padEnd(22)} file_MB  open_s    cp_s  open/cp  peak_B_per_px  cpu_s`);
    for (const layer of LAYERS) {
      const file = path.join(mapDir, layer);
      const times = [];
      const peaks = [];
      const cps = [];
      const cpus = [];
      for (let r = 0; r < rounds; r++) {
        const pid = app.child.pid;
        fs.writeFileSync(`/proc/${pid}/clear_refs`, '5');
        const before = status(pid, 'VmRSS');
        const cpu0 = cpuSeconds(pid);
        const t0 = process.hrtime.bigint();
        const [values, picture] = await Promise.all([call('layer_values', { id, path: layer }),
          call('layer_picture', { id, path: layer })]);
        const [bytes, json] = await Promise.all([values.arrayBuffer(), picture.text()]);
        times.push(Number(process.hrtime.bigint() - t0) / 1e9);
        cpus.push(cpuSeconds(pid) - cpu0);
        if (values.status !== 200 || picture.status !== 200 || bytes.byteLength < SIDE * SIDE) {
          throw new Error(`${layer}: ${values.status} ${picture.status} ${json.slice(0, 200)}`);
        }
        peaks.push((status(pid, 'VmHWM') - before - fs.statSync(file).size) / (SIDE * SIDE));
        cps.push(cpSeconds(file, root));
      }
      const t = median(times);
      const c = median(cps);
      console.log(`${layer.padEnd(22)} ${(fs.statSync(file).size / 1e6).toFixed(2).padStart(7)} ${t.toFixed(3).padStart(7)} ` +
        `${c.toFixed(3).padStart(7)} ${(t / c).toFixed(1).padStart(8)} ${median(peaks).toFixed(2).padStart(14)} ${median(cpus).toFixed(2).padStart(6)}`);
    }
    console.log(`load: ${load()}`);
  } finally {
    if (app) app.child.kill();
    fs.rmSync(root, { recursive: true, force: true });
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
