'use strict';
// Drives the Objects tab in headless Chromium against the real program: a map with a production, a
// shed, a town group and a border and a river built into its i3d. The filters list the productions
// alone, and the background and water objects that bringing everything closer leaves out.
//
// Usage: node objects.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

harness.programArgs(__filename);

const MOD_DESC = `<?xml version="1.0" encoding="utf-8" standalone="no"?>
<modDesc descVersion="92">
    <author>Tester</author>
    <version>1.0.0.0</version>
    <title><en>Object Map</en></title>
    <maps>
        <map id="MapA" className="Mission00" configFilename="maps/map.xml" defaultPlaceablesXMLFilename="maps/placeables.xml">
            <title><en>Object Map</en></title>
        </map>
    </maps>
</modDesc>
`;

const MAP_I3D = `<?xml version="1.0" encoding="utf-8"?>
<i3D name="map">
  <Files/>
  <Scene>
    <TransformGroup name="town"><Shape name="house" materialIds="1"/></TransformGroup>
    <TransformGroup name="mapBorder"><Shape name="hills" materialIds="1"/></TransformGroup>
    <TransformGroup name="riverPlane"><Shape name="surface" materialIds="1"/></TransformGroup>
  </Scene>
</i3D>
`;

const placeable = (type, name) => `<placeable type="${type}"><base><filename>placeables/${name}/${name}.i3d</filename></base></placeable>\n`;
const placeableI3d = (name) => `<i3D name="${name}"><Scene><Shape name="${name}Body" materialIds="1"/></Scene></i3D>\n`;

test('objects tab filters', { timeout: 180000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-objects' });
  const { root, page, pageErrors, shot } = s;
  const mapDir = harness.makeMap(path.join(root, 'maps', 'FS25_ObjectMap'), harness.mapFiles('Object Map', {
    'modDesc.xml': MOD_DESC,
    'maps/map.i3d': MAP_I3D,
    'maps/placeables.xml': '<placeables>\n    <placeable filename="placeables/dairy/dairy.xml"/>\n' +
      '    <placeable filename="placeables/shed/shed.xml"/>\n</placeables>\n',
    'placeables/dairy/dairy.xml': placeable('productionPoint', 'dairy'),
    'placeables/dairy/dairy.i3d': placeableI3d('dairy'),
    'placeables/shed/shed.xml': placeable('simplePlaceable', 'shed'),
    'placeables/shed/shed.i3d': placeableI3d('shed'),
  }));
  const view = page.locator('#tab-objects');
  const filters = view.getByRole('group', { name: 'Which objects to show' });
  const shownNames = async () => (await view.locator('#objectTable tr[data-object] button.name').allInnerTexts())
    .map((text) => text.replace(/^[▸▾] /, '')).sort();

  await t.test('the map is opened and the tab scans it', async () => {
    await harness.addMaps(s, [mapDir]);
    await harness.openPage(s);
    await harness.openMap(page, 'Object Map');
    await page.locator('#tabs .tab[data-tab=objects]').click();
    await view.locator('#objectTable').waitFor();
    assert.deepEqual(await shownNames(), ['dairy', 'mapBorder', 'riverPlane', 'shed', 'town']);
    assert.deepEqual(await filters.getByRole('button').allInnerTexts(),
      ['All', 'Over 1,000 m', 'Placeables', 'Productions', 'Placed in the i3d', 'Built in', 'Background & water']);
  });

  // Each filter alone, then one that the text to find narrows further.
  const cases = [
    { filter: 'Productions', names: ['dairy'] },
    { filter: 'Background & water', names: ['mapBorder', 'riverPlane'] },
    { filter: 'Background & water', find: 'river', names: ['riverPlane'] },
    { filter: 'Productions', find: 'shed', names: [] },
  ];
  for (const c of cases) {
    await t.test(`"${c.filter}"${c.find ? ` with "${c.find}"` : ''} shows ${c.names.join(', ') || 'nothing'}`, async () => {
      await filters.getByRole('button', { name: c.filter, exact: true }).click();
      await view.getByLabel('Find an object by name, file or kind').fill(c.find || '');
      await view.locator('#objectTable').waitFor();
      assert.ok(await filters.getByRole('button', { name: c.filter, exact: true }).evaluate((b) => b.classList.contains('active')));
      assert.deepEqual(await shownNames(), c.names);
      assert.equal(await view.getByText('No object matches.').count(), c.names.length ? 0 : 1);
      await shot('objects-' + c.filter.replace(/\W+/g, '-').toLowerCase() + (c.find ? '-' + c.find : ''));
    });
  }

  await t.test('the page raised no script error', () => {
    assert.deepEqual(pageErrors, []);
  });
});
