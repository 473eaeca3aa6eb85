'use strict';
// Opens a map folder in headless Chromium against the real program and checks its Overview tab
// (tiles and report cards) and its Foliage layers tab (the layer card with its foliage types).
//
// Usage: node map_overview.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const crypto = require('node:crypto');
const { spawn, spawnSync } = require('node:child_process');

const CHROMIUM = process.env.VRN_E2E_CHROMIUM || '/usr/bin/chromium';
if (!fs.existsSync(CHROMIUM)) {
  console.log(`Chromium not found at ${CHROMIUM}: browser tests skipped.`);
  process.exit(77);
}
const binary = process.argv[2];
if (!binary || !fs.existsSync(binary)) {
  console.error('usage: node map_overview.test.js <vrn-map-manager> [artefacts folder]');
  process.exit(2);
}
const artefacts = process.argv[3] || path.join(os.tmpdir(), 'vrn-e2e-artefacts');
fs.mkdirSync(artefacts, { recursive: true });

try {
  require.resolve('playwright-core', { paths: [__dirname] });
} catch {
  const r = spawnSync('npm', ['ci', '--no-audit', '--no-fund'], { cwd: __dirname, stdio: 'inherit' });
  if (r.status !== 0) process.exit(1);
}
const { chromium } = require('playwright-core');
const { test } = require('node:test');
const assert = require('node:assert/strict');

const MOD_DESC = `<?xml version="1.0" encoding="utf-8" standalone="no"?>
<modDesc descVersion="92">
    <author>Tester</author>
    <version>1.0.0.0</version>
    <title><en>Layer Map</en></title>
    <maps>
        <map id="LayerMap" className="Mission00" configFilename="maps/map.xml">
            <title><en>Layer Map</en></title>
        </map>
    </maps>
</modDesc>
`;
const MAP_XML = `<map width="2048" height="2048">
    <filename>maps/map.i3d</filename>
    <fruitTypes>
        <fruitType filename="maps/foliage/oat/oat.xml"/>
    </fruitTypes>
</map>
`;
const MAP_I3D = `<i3D name="map">
  <Files>
    <File fileId="5" filename="data/densityMap_fruits.png"/>
    <File fileId="12" filename="foliage/wheat/wheat.xml"/>
  </Files>
  <Scene>
    <TerrainTransformGroup name="terrain" unitsPerPixel="2" heightScale="255">
      <FoliageMultiLayer densityMapId="5" numChannels="10" numTypeIndexChannels="5" compressionChannels="5">
        <FoliageType name="wheat" foliageXmlId="12"/>
        <FoliageType name="barley" foliageXmlId="12"/>
      </FoliageMultiLayer>
    </TerrainTransformGroup>
  </Scene>
</i3D>
`;

function writeMap(dir) {
  const files = {
    'modDesc.xml': MOD_DESC,
    'maps/map.xml': MAP_XML,
    'maps/map.i3d': MAP_I3D,
    'maps/foliage/wheat/wheat.xml': '<foliageType><foliageLayer numDensityMapChannels="4"/></foliageType>',
  };
  for (const [rel, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, rel)), { recursive: true });
    fs.writeFileSync(path.join(dir, rel), text);
  }
}

function startProgram(localAppData, token) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, ['--no-window'], {
      env: { ...process.env, LOCALAPPDATA: localAppData, VRN_MM_TOKEN: token },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let out = '';
    const timer = setTimeout(() => reject(new Error('no "listening on" line within 20 s\n' + out)), 20000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/listening on (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-fA-F]+)/);
      if (m) { clearTimeout(timer); resolve({ child, url: m[1] }); }
    });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`program exited (${code})\n${out}`)); });
  });
}

test('map overview and foliage layers', { timeout: 120000 }, async (t) => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vrn-e2e-map-'));
  const token = crypto.randomBytes(32).toString('hex');
  const mapDir = path.join(root, 'maps', 'FS25_LayerMap');
  writeMap(mapDir);
  const { child, url } = await startProgram(path.join(root, 'appdata'), token);
  const invoke = (name, body) => fetch(new URL('/invoke/' + name, url), {
    method: 'POST', headers: { 'x-vrn-token': token, 'content-type': 'application/json' }, body: JSON.stringify(body),
  });
  const added = await invoke('library_add', { paths: [mapDir] });
  assert.equal(added.status, 200, await added.text());

  const profile = fs.mkdtempSync(path.join(root, 'chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'],
    viewport: { width: 1280, height: 900 },
  });
  const page = context.pages()[0] || (await context.newPage());
  page.setDefaultTimeout(15000);
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(e.message));
  t.after(async () => {
    await context.close().catch(() => {});
    child.kill('SIGTERM');
    fs.rmSync(root, { recursive: true, force: true });
  });

  await page.goto(url);
  // The setup status comes up once the start sequence has read the settings; wait for it.
  const launch = page.locator('#launchInfo');
  await launch.waitFor({ state: 'visible', timeout: 5000 }).catch(() => {});
  if (await launch.isVisible().catch(() => false)) {
    await page.keyboard.press('Escape');
    await launch.waitFor({ state: 'hidden' });
  }
  await page.locator('.map-item', { hasText: 'Layer Map' }).click();

  await t.test('the Overview tab shows tiles and report cards', async () => {
    const view = page.locator('#tab-overview');
    await view.waitFor({ state: 'visible' });
    const tile = (label) => view.locator('.ov-tile', { hasText: label }).locator('.ov-tile-value');
    assert.equal(await tile('Map size').innerText(), '2048 x 2048 m');
    assert.equal(await tile('Foliage types').innerText(), '2 / 31');
    const foliage = view.locator('.ov-card[data-group="Foliage"]');
    assert.match(await foliage.innerText(), /2 of 31 foliage types, 5 type \+ 5 state channels/);
    assert.match(await view.locator('.ov-card', { hasText: 'Problems' }).locator('h2').innerText(), /^Problems \(1\)$/);
    assert.match(await view.locator('.ov-card[data-group="Extra fruit types (map.xml)"]').innerText(), /maps\/foliage\/oat\/oat\.xml/);
    await page.screenshot({ path: path.join(artefacts, 'map-overview.png') }).catch(() => {});
  });

  await t.test('the Foliage layers tab lists the layer and its types', async () => {
    await page.locator('#tabs .tab[data-tab="layers"]').click();
    const card = page.locator('#tab-layers .fl-card[data-layer="5"]');
    await card.waitFor();
    assert.equal(await card.locator('h2').innerText(), 'densityMap_fruits.gdm');
    const rows = card.locator('.fl-types tbody tr');
    assert.equal(await rows.count(), 2);
    assert.match(await rows.nth(0).innerText(), /1\s+wheat\s+foliage\/wheat\/wheat\.xml\s+4/);
    assert.match(await card.innerText(), /2 of 31 foliage types used/);
    assert.match(await card.innerText(), /Density map file not found: maps\/data\/densityMap_fruits\.gdm/);
    assert.ok(await card.getByRole('button', { name: 'Scan pixels' }).isDisabled());
    assert.ok(await card.getByRole('button', { name: 'Add foliage type…' }).isEnabled());
    await page.screenshot({ path: path.join(artefacts, 'map-foliage-layers.png') }).catch(() => {});
  });

  await t.test('the page raised no script errors', () => {
    assert.deepEqual(pageErrors, []);
  });
});
