'use strict';
// How much slower the Windows program runs under Wine than the Linux one: both answer open_map,
// map_check and one change (the descriptor's author, saved and reverted) over HTTP on the same
// generated 2048 m map (tests/e2e/bigmap.js), each timed as the best of a few rounds. Prints, never
// asserts. Run it against Release builds of both:
//
//   node bench/wineratio.js <Linux vrn-map-manager> <Windows vrn-map-manager.exe> [wine-run] [rounds]

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');

const [linuxProgram, windowsProgram, runner, roundsArg] = process.argv.slice(2);
if (!linuxProgram || !windowsProgram) {
  console.error('usage: node bench/wineratio.js LINUX_PROGRAM WINDOWS_PROGRAM [RUNNER] [ROUNDS]');
  process.exit(2);
}
const rounds = Number(roundsArg || 3);
const bigmap = require(path.join(__dirname, '..', 'tests', 'e2e', 'bigmap'));

function start(program, wine, dataDir) {
  const token = 'b'.repeat(64);
  const shown = (p) => (wine ? 'Z:' + p.replaceAll('/', '\\') : p);
  const env = { ...process.env, LOCALAPPDATA: shown(dataDir), VRN_MM_TOKEN: token, VRN_MM_UPDATE_FEED: 'http://127.0.0.1:9/latest' };
  const args = [path.resolve(program), '--no-window'];
  const child = wine ? spawn(runner || 'wine', args, { env }) : spawn(args[0], args.slice(1), { env });
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/listening on (http:\/\/127\.0\.0\.1:\d+\/)/);
      if (m) resolve({ child, base: m[1], token, shown });
    });
    child.on('exit', (code) => reject(new Error(`${program} exited (${code}): ${out}`)));
  });
}

async function timeOperations(program, wine, mapDir, root) {
  const dataDir = fs.mkdtempSync(path.join(root, 'data-'));
  const app = await start(program, wine, dataDir);
  const invoke = async (name, body) => {
    const t0 = process.hrtime.bigint();
    const res = await fetch(new URL('/invoke/' + name, app.base), {
      method: 'POST', headers: { 'x-vrn-token': app.token, 'content-type': 'application/json' }, body: JSON.stringify(body),
    });
    const text = await res.text();
    if (res.status !== 200) throw new Error(`${name}: ${text}`);
    return { ms: Number(process.hrtime.bigint() - t0) / 1e6, result: JSON.parse(text) };
  };
  try {
    const { result } = await invoke('library_add', { paths: [app.shown(mapDir)] });
    // Under Wine the data folder may be the prefix's own (its registry overrides LOCALAPPDATA), with
    // maps of earlier runs in its library.
    const id = result.library.maps.find((m) => m.path === app.shown(mapDir)).id;
    const best = { open_map: Infinity, map_check: Infinity, change: Infinity };
    for (let r = 0; r < rounds; r++) {
      best.open_map = Math.min(best.open_map, (await invoke('open_map', { id })).ms);
      best.map_check = Math.min(best.map_check, (await invoke('map_check', { id })).ms);
      best.change = Math.min(best.change, (await invoke('moddesc_save', { id, changes: { author: `Round ${r}` } })).ms);
    }
    return best;
  } finally {
    app.child.kill();
  }
}

async function main() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vrn-wineratio-'));
  try {
    const mapDir = path.join(root, 'BigMap');
    bigmap.makeBigMap(mapDir);
    const linux = await timeOperations(linuxProgram, false, mapDir, root);
    const windows = await timeOperations(windowsProgram, true, mapDir, root);
    for (const key of Object.keys(linux)) {
      console.log(`${key.padEnd(10)} Linux ${linux[key].toFixed(0).padStart(6)} ms  Wine ${windows[key].toFixed(0).padStart(6)} ms  ratio ${(windows[key] / linux[key]).toFixed(2)}`);
    }
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
