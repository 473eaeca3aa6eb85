'use strict';
// Drives the Trees tab in headless Chromium against the real program: the scan lists a tree built
// into the map i3d that is drawn without limit, a whole-tree distance typed for it is applied,
// the file holds it and the tab, read again, shows it.
//
// Usage: node trees.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

harness.programArgs(__filename);

const MAP_I3D = `<?xml version="1.0" encoding="utf-8"?>
<i3D name="map">
  <Files/>
  <Scene>
    <TransformGroup name="forest">
      <TransformGroup name="willow" lodDistance="0 80">
        <Shape name="willowTrunk" splitType="3"/>
        <Shape name="willowLod0"/>
        <Shape name="willowLod1" clipDistance="250"/>
      </TransformGroup>
      <TransformGroup name="willow" lodDistance="0 80">
        <Shape name="willowTrunk" splitType="3"/>
        <Shape name="willowLod0"/>
      </TransformGroup>
    </TransformGroup>
  </Scene>
</i3D>
`;

test('trees tab', { timeout: 180000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-trees' });
  const { root, page, pageErrors, shot } = s;
  const mapDir = harness.makeMap(path.join(root, 'maps', 'FS25_TreeMap'), harness.mapFiles('Tree Map', { 'maps/map.i3d': MAP_I3D }));
  const i3d = path.join(mapDir, 'maps', 'map.i3d');
  const view = page.locator('#tab-trees');
  const row = view.locator('tr[data-tree="tree:willow"]');

  await t.test('the map is opened and the tab scans it', async () => {
    await harness.addMaps(s, [mapDir]);
    await harness.openPage(s);
    await harness.openMap(page, 'Tree Map');
    await page.locator('#tabs .tab[data-tab=trees]').click();
    await row.waitFor();
    assert.match(await view.locator('.warn-card h2').first().innerText(), /^2 trees are drawn farther than 1,000 m$/);
    assert.match(await row.innerText(), /built into the i3d/);
    assert.match(await row.innerText(), /LOD1 from 80 m/);
    await shot('trees-01-scan');
  });

  await t.test('a typed distance is applied, written and shown', async () => {
    const input = row.getByLabel('Whole tree of willow');
    await input.fill('15');
    assert.ok(await view.locator('#treeApplyBar').getByRole('button', { name: 'Apply' }).isDisabled());
    assert.equal(await view.locator('#treeApplyBar span').innerText(), 'A distance has to be a whole number of metres from 20 to 1,000,000.');
    await input.fill('500');
    assert.equal(await view.locator('#treeApplyBar span').innerText(), '1 new value for 1 kind of tree.');
    await view.locator('#treeApplyBar').getByRole('button', { name: 'Apply' }).click();
    await page.locator('#toast', { hasText: 'Clip distance set on 2 nodes in 1 file. The Backups tab can undo it.' }).waitFor();
    const text = fs.readFileSync(i3d, 'utf8');
    assert.equal((text.match(/<TransformGroup name="willow" (lodDistance="0 80" )?clipDistance="500">/g) || []).length, 2);
    await row.waitFor();
    assert.match(await row.innerText(), /Placed 500 m/);
    assert.equal(await view.locator('.warn-card').count(), 0);
    await shot('trees-02-applied');
  });

  await t.test('the page raised no script error', () => {
    assert.deepEqual(pageErrors, []);
  });
});
