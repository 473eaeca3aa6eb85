'use strict';
// The converter's time for PNG to GRLE as a user meets it, the whole process from start to exit,
// on 4096 and 8192 px layers of one and two bytes a pixel shaped like real ones (fields with
// slanted borders, lanes of 0 between them, a stray pixel in about every thousand), each PNG in
// two forms: as the converter itself writes it (GRLE to PNG) and as a picture editor saves it
// (zlib's default level, the up filter). Beside each, in the same run: `cp` of the PNG to a new
// file, and the same conversion by a second converter when one is given (the build before a
// change, say), whose output must be the same bytes. Prints the median of `rounds` runs and the
// load; it never asserts.
//
// Usage: node bench/convertspeed.js <grleconvert> [baseline grleconvert] [rounds]

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { spawnSync } = require('node:child_process');

const { pngChunk } = require(path.join(__dirname, '..', 'tests', 'e2e', 'harness'));

const converter = process.argv[2];
const baseline = process.argv[3] && !/^\d+$/.test(process.argv[3]) ? process.argv[3] : null;
const rounds = Number(process.argv[baseline ? 4 : 3] || 5);

// ---- layers ----

function hash(a, b) {
  let h = (Math.imul(a, 0x9e3779b1) ^ Math.imul(b, 0x85ebca77)) >>> 0;
  h = (h ^ (h >>> 15)) >>> 0;
  h = Math.imul(h, 0x2c1b3c6d) >>> 0;
  return (h ^ (h >>> 13)) >>> 0;
}

// The layer's rows as PNG samples with the up filter (the first row with none), the value in
// grey for one byte a pixel, else in red and green.
function layerRows(side, bytes) {
  const samples = bytes === 1 ? 1 : 3;
  const stride = side * samples + 1;
  const raw = Buffer.alloc(stride * side);
  const cell = Math.max(16, side / 24);
  const ids = bytes === 1 ? 250 : 700;
  const row = Buffer.alloc(stride - 1);
  const prev = Buffer.alloc(stride - 1);
  for (let y = 0; y < side; y++) {
    for (let x = 0; x < side; x++) {
      const sx = x + Math.floor(y / 3);
      let v = 0;
      if (sx % cell >= 3 && y % cell >= 3) v = hash(Math.floor(sx / cell), Math.floor(y / cell)) % ids;
      if (hash(x, Math.imul(y, 7919) >>> 0) % 997 === 0) v = hash(y, x) % ids;
      row[x * samples] = v & 0xff;
      if (bytes === 2) row[x * samples + 1] = v >>> 8;
    }
    const at = y * stride;
    raw[at] = y === 0 ? 0 : 2;
    for (let i = 0; i < row.length; i++) raw[at + 1 + i] = (row[i] - (y === 0 ? 0 : prev[i])) & 0xff;
    row.copy(prev);
  }
  return raw;
}

function editorPng(side, bytes) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(side, 0);
  ihdr.writeUInt32BE(side, 4);
  ihdr[8] = 8;
  ihdr[9] = bytes === 1 ? 0 : 2;
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), pngChunk('IHDR', ihdr),
    pngChunk('IDAT', zlib.deflateSync(layerRows(side, bytes), { level: 6 })), pngChunk('IEND', Buffer.alloc(0))]);
}

const LAYERS = [
  { side: 4096, bytes: 1 },
  { side: 4096, bytes: 2 },
  { side: 8192, bytes: 1 },
  { side: 8192, bytes: 2 },
];

// ---- runs ----

function seconds(argv) {
  const t0 = process.hrtime.bigint();
  const r = spawnSync(argv[0], argv.slice(1), { encoding: 'utf8' });
  const s = Number(process.hrtime.bigint() - t0) / 1e9;
  if (r.status !== 0) throw new Error(`${argv.join(' ')} failed (${r.status}):\n${r.stderr}`);
  return s;
}

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

const fmt = (n, d = 3) => n.toFixed(d).padStart(8);
const load = () => os.loadavg().map((l) => l.toFixed(2)).join(' ');

function measure(name, png, dir, channels) {
  const out = path.join(dir, 'out.grle');
  const old = path.join(dir, 'old.grle');
  const copy = path.join(dir, 'copy.png');
  const args = ['--channels', String(channels)];
  const now = [];
  const before = [];
  const cp = [];
  for (let r = 0; r < rounds; r++) {
    fs.rmSync(out, { force: true });
    now.push(seconds([converter, png, out, ...args]));
    if (baseline) {
      fs.rmSync(old, { force: true });
      before.push(seconds([baseline, png, old, ...args]));
    }
    fs.rmSync(copy, { force: true });
    cp.push(seconds(['cp', png, copy]));
  }
  const same = baseline ? (fs.readFileSync(out).equals(fs.readFileSync(old)) ? 'yes' : 'NO') : '-';
  const t = median(now);
  const c = median(cp);
  const b = baseline ? median(before) : NaN;
  console.log(`${name.padEnd(22)} ${fmt(fs.statSync(png).size / 1e6, 2)} ${fmt(fs.statSync(out).size / 1e6, 2)} ` +
    `${fmt(t)} ${fmt(c)} ${fmt(t / c, 1)} ${baseline ? fmt(b) + fmt(t / b, 2) : '       -       -'}   ${same}`);
}

function main() {
  if (!converter || !fs.existsSync(converter) || (baseline && !fs.existsSync(baseline))) {
    console.error('usage: node bench/convertspeed.js <grleconvert> [baseline grleconvert] [rounds]');
    process.exit(2);
  }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vrn-convertspeed-'));
  try {
    console.log(`load: ${load()}; median of ${rounds} runs; s: the converter, cp_s: cp of the PNG,` +
      ` old_s: the baseline converter, new/old: s over old_s, same: identical GRLE bytes`);
    console.log(`${'png > grle'.padEnd(22)}   png_MB  grle_MB        s     cp_s   /cp      old_s new/old same`);
    for (const l of LAYERS) {
      const stem = `${l.side}-${l.bytes}B`;
      const edited = path.join(dir, stem + '-editor.png');
      fs.writeFileSync(edited, editorPng(l.side, l.bytes));
      // The converter's own PNG of the same layer, made from its GRLE.
      const grle = path.join(dir, stem + '.grle');
      const own = path.join(dir, stem + '-own.png');
      seconds([converter, edited, grle, '--channels', String(8 * l.bytes)]);
      seconds([converter, grle, own]);
      measure(stem + ' editor', edited, dir, 8 * l.bytes);
      measure(stem + ' converter', own, dir, 8 * l.bytes);
    }
    console.log(`load: ${load()}`);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

if (require.main === module) main();
module.exports = { editorPng };
