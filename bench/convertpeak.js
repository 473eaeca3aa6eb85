'use strict';
// The converter's peak memory (the kernel's maximum resident set of the finished process, as
// `/usr/bin/time -v` reports it) and its time on generated layers of about 10 KB to 50 MB, both
// ways: GRLE (one and two bytes a pixel) to PNG and PNG back to GRLE, and density maps to PNG.
// Beside each conversion, in the same run: `cp` of the input to a new file, a C program reading
// and writing as many bytes, which is the floor of any process (`floor_MiB`); `io_MiB` is the
// input plus the output, what a converter holding both whole would hold. It prints, never asserts.
//
// Usage: node bench/convertpeak.js <path of grleconvert> [rounds]

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { spawnSync } = require('node:child_process');

const harness = require(path.join(__dirname, '..', 'tests', 'e2e', 'harness'));
const { pngChunk } = harness;

const converter = process.argv[2];
const rounds = Number(process.argv[3] || 3);
if (!converter || !fs.existsSync(converter)) {
  console.error('usage: node bench/convertpeak.js <path of grleconvert> [rounds]');
  process.exit(2);
}

// ---- layers ----

// A layer PNG of `side` px as the converter reads it (grey for one byte a pixel, RGB with the
// value in red and green for two) whose values change every `run` px along a row, with a value
// from a fixed pseudo-random sequence: the run length sets the GRLE's size.
function layerPng(side, bytes, run) {
  const samples = bytes === 1 ? 1 : 3;
  const stride = side * samples + 1;
  const raw = Buffer.alloc(stride * side);
  let seed = 12345;
  for (let y = 0; y < side; y++) {
    let v = 0;
    for (let x = 0; x < side; x++) {
      if (x % run === 0) { seed = (seed * 1103515245 + 12345) >>> 0; v = seed >>> 8; }
      const at = y * stride + 1 + x * samples;
      raw[at] = v & 0xff;
      if (bytes === 2) raw[at + 1] = (v >>> 8) & 0xff;
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(side, 0);
  ihdr.writeUInt32BE(side, 4);
  ihdr[8] = 8;
  ihdr[9] = bytes === 1 ? 0 : 2;
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), pngChunk('IHDR', ihdr),
    pngChunk('IDAT', zlib.deflateSync(raw, { level: 1 })), pngChunk('IEND', Buffer.alloc(0))]);
}

// Sides, bytes a pixel and run lengths giving GRLE files of about 10 KB to 50 MB.
const LAYERS = [
  { name: 'grle1-1024-10k', side: 1024, bytes: 1, run: 256 },
  { name: 'grle1-2048-60k', side: 2048, bytes: 1, run: 256 },
  { name: 'grle1-4096-200k', side: 4096, bytes: 1, run: 256 },
  { name: 'grle2-4096-500k', side: 4096, bytes: 2, run: 256 },
  { name: 'grle1-4096-2m', side: 4096, bytes: 1, run: 24 },
  { name: 'grle2-8192-10m', side: 8192, bytes: 2, run: 32 },
  { name: 'grle1-8192-50m', side: 8192, bytes: 1, run: 3 },
];

// Density maps of 1024 to 8192 px, each chunk one value.
const GDMS = [
  { name: 'gdm-1024', dimLog2: 2, boundaries: [8] },
  { name: 'gdm-4096', dimLog2: 4, boundaries: [5, 10] },
  { name: 'gdm-8192', dimLog2: 5, boundaries: [8, 16] },
];

// ---- runs ----

function timed(argv) {
  const r = spawnSync('/usr/bin/time', ['-f', '%M %e', ...argv], { encoding: 'utf8' });
  const last = r.stderr.trim().split('\n').pop();
  const [kb, s] = last.split(' ').map(Number);
  if (r.status !== 0) throw new Error(`${argv.join(' ')} failed (${r.status}):\n${r.stderr}`);
  return { mib: kb / 1024, s };
}

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

const MiB = (n) => n / (1 << 20);
const fmt = (n, d = 1) => n.toFixed(d).padStart(7);

function measure(rows, name, input, output, args) {
  const peaks = [];
  const secs = [];
  const floors = [];
  for (let r = 0; r < rounds; r++) {
    fs.rmSync(output, { force: true });
    const c = timed([converter, input, output, ...args]);
    peaks.push(c.mib);
    secs.push(c.s);
    const copy = output + '.copy';
    floors.push(timed(['cp', input, copy]).mib);
    fs.rmSync(copy, { force: true });
  }
  const io = MiB(fs.statSync(input).size + fs.statSync(output).size);
  const row = { name, in_MB: fs.statSync(input).size / 1e6, peak: median(peaks), floor: median(floors), io, s: median(secs) };
  rows.push(row);
  console.log(`${name.padEnd(24)} ${fmt(row.in_MB, 2)} ${fmt(row.peak)} ${fmt(row.floor)} ${fmt(row.io)} ` +
    `${fmt(row.peak / row.floor, 2)} ${fmt(row.peak / Math.max(row.io, row.floor), 2)} ${fmt(row.s, 2)}`);
}

function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vrn-convertpeak-'));
  try {
    console.log(`load: ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}; median of ${rounds} runs`);
    console.log(`${'conversion'.padEnd(24)}   in_MB  peak_MiB floor_MiB io_MiB  /floor  /io     s`);
    const rows = [];
    for (const l of LAYERS) {
      const png = path.join(dir, l.name + '.src.png');
      fs.writeFileSync(png, layerPng(l.side, l.bytes, l.run));
      const grle = path.join(dir, l.name + '.grle');
      measure(rows, l.name + ' png>grle', png, grle, ['--channels', String(8 * l.bytes)]);
      measure(rows, l.name + ' grle>png', grle, path.join(dir, l.name + '.png'), []);
    }
    for (const g of GDMS) {
      const gdm = path.join(dir, g.name + '.gdm');
      fs.writeFileSync(gdm, harness.constantGdm({ dimLog2: g.dimLog2, chunkLog2: 8, boundaries: g.boundaries,
        chunkValue: (c) => (c * 2654435761) >>> 0 }));
      measure(rows, g.name + ' gdm>png', gdm, path.join(dir, g.name + '.png'), []);
    }
    console.log(`load: ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main();
