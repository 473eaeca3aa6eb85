'use strict';
// A real-sized map mod for the browser tests, made at test time: a map i3d naming 4096 px density
// and info layers (GDM, GRLE and PNG as the game writes them) and one 8192 px layer, a few hundred
// files (placeables with their i3ds, store items, tree kinds placed a few hundred times, foliage,
// farmlands, starting vehicles and hand tools, a Precision Farming block, collectibles, texts), and
// the same map as a zip. `variant` changes the numbers a tab shows (tree counts, seed rates,
// vehicles), so that two maps made from it can be told apart on every tab.

const fs = require('node:fs');
const path = require('node:path');
const harness = require('./harness');

// ---- layer files ----

// A GRLE of `side` px a side and `bytes` bytes a pixel whose pixel (x, y) is value(x, y), where the
// value only changes every `block` px along a row: runs are written the way the game's tools write
// them (v v n-2, the count chained in units of M).
function blockGrle(side, bytes, value, block = 256) {
  const M = bytes === 1 ? 255 : 65535;
  const units = [];
  const emitRun = (v, n) => {
    if (n === 1) { units.push(v); return; }
    units.push(v, v);
    let rest = n - 2;
    while (rest >= M) { units.push(M); rest -= M; }
    units.push(rest);
  };
  let runValue = null;
  let runLength = 0;
  for (let y = 0; y < side; y++) {
    for (let x = 0; x < side; x += block) {
      const v = value(x, y);
      if (v === runValue) { runLength += block; continue; }
      if (runLength) emitRun(runValue, runLength);
      runValue = v;
      runLength = block;
    }
  }
  emitRun(runValue, runLength);
  const data = Buffer.alloc(units.length * bytes);
  units.forEach((u, i) => (bytes === 1 ? data.writeUInt8(u, i) : data.writeUInt16LE(u, i * 2)));
  const head = Buffer.alloc(21);
  head.write('GRLE', 0, 'latin1');
  head.writeUInt16LE(1, 4);
  head.writeUInt16LE(side / 256, 6);
  head.writeUInt16LE(side / 256, 10);
  head[13] = bytes;
  head.writeUInt32LE(data.length, 17);
  return Buffer.concat([head, data]);
}

// A GDM of `side` px (chunks of 256 px) whose chunks hold value(chunk index).
function blockGdm(side, boundaries, value) {
  const dimLog2 = Math.log2(side / 256);
  return harness.constantGdm({ dimLog2, chunkLog2: 8, boundaries, chunkValue: value });
}

// ---- the text files ----

const FRUITS = ['wheat', 'barley', 'canola', 'maize', 'sunflower', 'soybean', 'potato', 'sugarbeet'];
// Real maps name some tree kinds by species and growth stage: names and paths too long to wrap.
const TREE_KINDS = ['oak', 'beech', 'birch', 'maple', 'pine', 'norwaySpruceStage05', 'weepingWillowStage04', 'poplar', 'lime', 'ash'];
const PLACEABLE_KINDS = ['silo', 'shed', 'barn', 'cowBarn', 'sellingStation', 'greenhouse', 'windTurbine', 'fence', 'house', 'bakery'];

function modDesc(title, mapId, storeItems) {
  return ['<?xml version="1.0" encoding="utf-8" standalone="no"?>',
    '<modDesc descVersion="92">',
    '    <author>Big Map Tester</author>',
    '    <version>1.2.0.0</version>',
    `    <title><en>${title}</en><de>${title} (DE)</de></title>`,
    '    <description><en><![CDATA[A real-sized test map.]]></en></description>',
    '    <iconFilename>icon_bigmap.dds</iconFilename>',
    '    <multiplayer supported="true"/>',
    '    <storeItems>',
    ...storeItems.map((f) => `        <storeItem xmlFilename="${f}"/>`),
    '    </storeItems>',
    '    <maps>',
    `        <map id="${mapId}" className="Mission00" filename="$dataS/scripts/missions/mission00/Mission00.lua" configFilename="maps/map.xml"`,
    '             defaultVehiclesXMLFilename="maps/config/vehicles.xml" defaultPlaceablesXMLFilename="maps/config/placeables.xml"',
    '             defaultHandToolsXMLFilename="maps/config/handTools.xml" defaultItemsXMLFilename="maps/config/items.xml">',
    `            <title><en>${title}</en></title>`,
    '            <description><en>A real-sized test map.</en></description>',
    '            <iconFilename>maps/overview.dds</iconFilename>',
    '        </map>',
    '    </maps>',
    '</modDesc>',
    ''].join('\r\n');
}

function seedRates(variant) {
  return FRUITS.map((f, i) => [
    `                <fruitType name="${f.toUpperCase()}">`,
    `                    <seedRates rates="${150 + i * 10 + variant} ${300 + i * 10 + variant} ${450 + i * 10 + variant}" usages="0.03 0.05 0.07"/>`,
    '                    <soilTypes>',
    ...[1, 2, 3, 4].map((s) => `                        <soilType index="${s}" yields="${(0.9 + s * 0.02).toFixed(2)} 1 ${(1.1 - s * 0.02).toFixed(2)}"/>`),
    '                    </soilTypes>',
    '                </fruitType>'].join('\n'));
}

function mapXml(side, variant) {
  const metres = side / 2;
  return [`<map width="${metres}" height="${metres}" imageFilename="maps/overview.dds">`,
    '    <filename>maps/map.i3d</filename>',
    '    <farmlands filename="maps/config/farmlands.xml" densityMapFilename="maps/data/infoLayer_farmlands.grle" numChannels="8" pricePerHa="60000"/>',
    '    <collectibles filename="maps/config/collectibles.xml"/>',
    '    <fruitTypes filename="maps/config/fruitTypes.xml"/>',
    '    <storeItems filename="maps/config/storeItems.xml"/>',
    '    <hotspots>',
    ...Array.from({ length: 12 }, (_, i) =>
      `        <placeableHotspot text="$l10n_hotspot_${i}" type="${i % 2 ? 'FISHPOND' : 'OTHER'}" worldPosition="${-metres / 2 + 70 * i + 13} ${metres / 2 - 90 * i - 7}"/>`),
    '    </hotspots>',
    '    <precisionFarming>',
    '        <!-- seed rates of the map\'s crops -->',
    '        <seedRateMap>',
    '            <fruitTypes>',
    ...seedRates(variant),
    '            </fruitTypes>',
    '        </seedRateMap>',
    '    </precisionFarming>',
    '</map>',
    ''].join('\n');
}

// The trees: kinds of their own below maps/trees placed by reference, and a few built into the i3d.
function treeI3d(kind, i) {
  return ['<?xml version="1.0" encoding="iso-8859-1"?>',
    `<i3D name="${kind}" version="1.6">`,
    '  <Scene>',
    `    <TransformGroup name="${kind}" lodDistance="0 ${60 + i * 10} ${200 + i * 20}" nodeId="1">`,
    `      <Shape name="${kind}Trunk" splitType="${(i % 5) + 1}" materialIds="1" nodeId="2"/>`,
    `      <Shape name="${kind}_LOD0" materialIds="2" nodeId="3"/>`,
    `      <Shape name="${kind}_LOD1" materialIds="2" clipDistance="${i % 3 ? 400 : 2500}" nodeId="4"/>`,
    `      <Shape name="${kind}_LOD2" materialIds="2" nodeId="5"/>`,
    '    </TransformGroup>',
    '  </Scene>',
    '</i3D>',
    ''].join('\n');
}

function placeableXml(kind, i) {
  return ['<?xml version="1.0" encoding="utf-8" standalone="no"?>',
    `<placeable type="${i % 3 ? 'simplePlaceable' : 'silo'}">`,
    '    <storeData>',
    `        <name>$l10n_shopItem_${kind}${i}</name>`,
    `        <image>placeables/${kind}${i}/store_${kind}${i}.dds</image>`,
    `        <price>${10000 + i * 1500}</price>`,
    '        <lifetime>1000</lifetime>',
    '        <brand>LIZARD</brand>',
    '        <species>placeable</species>',
    `        <category>${i % 2 ? 'sheds' : 'silos'}</category>`,
    '    </storeData>',
    `    <base><filename>placeables/${kind}${i}/${kind}${i}.i3d</filename></base>`,
    '</placeable>',
    ''].join('\n');
}

function placeableI3d(kind, i) {
  return ['<?xml version="1.0" encoding="iso-8859-1"?>',
    `<i3D name="${kind}${i}" version="1.6">`,
    '  <Scene>',
    `    <TransformGroup name="${kind}${i}" clipDistance="${i % 4 ? 600 : 3000}" nodeId="1">`,
    `      <Shape name="walls" materialIds="1" nodeId="2"/>`,
    `      <Shape name="roof" materialIds="1" clipDistance="${300 + i * 5}" nodeId="3"/>`,
    '      <Shape name="collision" materialIds="1" nonRenderable="true" nodeId="4"/>',
    '    </TransformGroup>',
    '  </Scene>',
    '</i3D>',
    ''].join('\n');
}

const PLACEABLE_COUNT = 60;
const placeableName = (i) => PLACEABLE_KINDS[i % PLACEABLE_KINDS.length] + i;
const placeableFile = (i) => `placeables/${placeableName(i)}/${placeableName(i)}.xml`;

function placeablesList(metres) {
  const rows = [];
  for (let n = 0; n < 240; n++) {
    const i = n % PLACEABLE_COUNT;
    rows.push(`    <placeable filename="${placeableFile(i)}" uniqueId="placeable${n}" farmId="${n % 4}" ` +
      `position="${(n * 37) % metres - metres / 2} 0 ${(n * 53) % metres - metres / 2}" rotation="0 ${n % 360} 0"/>`);
  }
  rows.push('    <placeable filename="$data/placeables/brandless/sellingStations/sellingStationGrain.xml" uniqueId="baseStation" farmId="0" position="10 0 10"/>');
  return ['<?xml version="1.0" encoding="utf-8" standalone="no"?>', '<placeables>', ...rows, '</placeables>', ''].join('\n');
}

function vehiclesList(count, metres) {
  const rows = [];
  for (let n = 0; n < count; n++) {
    rows.push(`    <vehicle filename="data/vehicles/brand${n % 7}/model${n}/model${n}.xml" uniqueId="vehicle${n}" farmId="${(n % 3) + 1}" ` +
      `position="${(n * 71) % metres - metres / 2} 0 ${(n * 29) % metres - metres / 2}">`);
    rows.push(`        <component index="1" farmId="${(n % 3) + 1}"/>`);
    rows.push('    </vehicle>');
  }
  return ['<?xml version="1.0" encoding="utf-8" standalone="no"?>', '<vehicles>', ...rows, '</vehicles>', ''].join('\r\n');
}

function handToolsList() {
  const rows = Array.from({ length: 20 }, (_, n) =>
    `    <handTool filename="data/handTools/tool${n % 4}/tool.xml" uniqueId="handTool${n}" farmId="${(n % 2) + 1}" position="${n * 3} 0 ${n * 5}"/>`);
  return ['<?xml version="1.0" encoding="utf-8" standalone="no"?>', '<handTools>', ...rows, '</handTools>', ''].join('\n');
}

function itemsList() {
  const rows = Array.from({ length: 40 }, (_, n) =>
    `    <item className="Bale" filename="data/objects/bales/roundbales/roundbale150.xml" uniqueId="item${n}" farmId="1" position="${n} 0 ${-n}" fillType="STRAW"/>`);
  return ['<?xml version="1.0" encoding="utf-8" standalone="no"?>', '<items>', ...rows, '</items>', ''].join('\n');
}

function farmlandsList(count) {
  const rows = Array.from({ length: count }, (_, n) =>
    `        <farmland id="${n + 1}" priceScale="${(0.8 + (n % 5) * 0.1).toFixed(1)}" npcName="FORESTER"${n < 3 ? ' defaultFarmProperty="true"' : ''}/>`);
  return ['<?xml version="1.0" encoding="utf-8" standalone="no"?>', '<map>', '    <farmlands infoLayer="farmlands" pricePerHa="60000">',
    ...rows, '    </farmlands>', '</map>', ''].join('\n');
}

function foliageXml(name) {
  return ['<?xml version="1.0" encoding="utf-8"?>', '<foliageType>', `    <fruitType name="${name}"/>`, '    <foliageLayers>',
    `        <foliageLayer name="${name}" plantSeparation="0.12 0.12" plantOffset="0 0"/>`, '    </foliageLayers>', '</foliageType>', ''].join('\n');
}

function collectiblesList(count) {
  return ['<?xml version="1.0" encoding="utf-8" standalone="no" ?>', '<collectibles>', '    <group name="bells" moneyReward="500"/>',
    ...Array.from({ length: count }, (_, n) => `    <collectible name="bell${String(n + 1).padStart(2, '0')}" group="bells" moneyReward="250"/>`),
    '</collectibles>', ''].join('\n');
}

function storeItemsList() {
  return ['<?xml version="1.0" encoding="utf-8" standalone="no"?>', '<storeItems>',
    ...Array.from({ length: PLACEABLE_COUNT }, (_, i) => `    <storeItem xmlFilename="${placeableFile(i)}"/>`),
    '</storeItems>', ''].join('\n');
}

function fruitTypesXml() {
  return ['<?xml version="1.0" encoding="utf-8" standalone="no"?>', '<map>', '    <fruitTypes>',
    ...FRUITS.map((f) => `        <fruitType name="${f.toUpperCase()}" filename="$data/foliage/${f}/${f}.xml"/>`),
    '    </fruitTypes>', '</map>', ''].join('\n');
}

function textsXml(lang) {
  const rows = [
    ...Array.from({ length: 12 }, (_, i) => `        <text name="hotspot_${i}" text="Spot ${i} (${lang})"/>`),
    ...Array.from({ length: PLACEABLE_COUNT }, (_, i) => `        <text name="shopItem_${placeableName(i)}" text="${placeableName(i)} (${lang})"/>`)];
  return ['<?xml version="1.0" encoding="utf-8" standalone="no"?>', '<l10n>', '    <texts>', ...rows, '    </texts>', '</l10n>', ''].join('\n');
}

// The map i3d: the terrain with its layers, the foliage, the tree groups, some props placed by
// reference, shapes built in and the collectibles with their user attributes.
function mapI3d({ side, bigSide, variant, treesPerKind, collectibles }) {
  const metres = side / 2;
  const files = [];
  const fileId = (name) => { files.push(name); return files.length; };
  const ids = {
    height: fileId('data/terrain.heightmap.png'),
    fruits: fileId('data/densityMap_fruits.gdm'),
    ground: fileId('data/densityMap_ground.gdm'),
    stones: fileId('data/densityMap_stones.gdm'),
    farmlands: fileId('data/infoLayer_farmlands.grle'),
    soil: fileId('data/infoLayer_soilmap.grle'),
    tip: fileId('data/infoLayer_tipCollisionGenerated.grle'),
    indoor: fileId('data/infoLayer_indoorMask.png'),
    foliage: FRUITS.map((f) => fileId(`foliage/${f}/${f}.xml`)),
    trees: TREE_KINDS.map((k) => fileId(`trees/${k}/${k}.i3d`)),
    props: Array.from({ length: 8 }, (_, i) => fileId(`objects/prop${i}/prop${i}.i3d`)),
  };
  const lines = ['<?xml version="1.0" encoding="iso-8859-1"?>', '<i3D name="map" version="1.6">', '  <Files>',
    ...files.map((f, i) => `    <File fileId="${i + 1}" filename="${f}"/>`), '  </Files>', '  <Scene>'];
  let node = 100;
  lines.push(`    <TerrainTransformGroup name="terrain" heightMapId="${ids.height}" unitsPerPixel="${metres / (side / 4)}" nodeId="${node++}">`,
    '      <Layers>',
    `        <FoliageMultiLayer densityMapId="${ids.fruits}" numChannels="10" numTypeIndexChannels="5">`,
    ...FRUITS.map((f, i) => `          <FoliageType name="${f}" foliageXmlId="${ids.foliage[i]}"/>`),
    '        </FoliageMultiLayer>',
    `        <DetailLayer name="terrainDetail" densityMapId="${ids.ground}" numDensityMapChannels="10"/>`,
    `        <FoliageMultiLayer densityMapId="${ids.stones}" numChannels="3" numTypeIndexChannels="0"/>`,
    `        <InfoLayer name="farmlands" fileId="${ids.farmlands}" numChannels="8"/>`,
    `        <InfoLayer name="soilmap" fileId="${ids.soil}" numChannels="2"/>`,
    `        <InfoLayer name="tipCollisionGenerated" fileId="${ids.tip}" numChannels="1"/>`,
    `        <InfoLayer name="indoorMask" fileId="${ids.indoor}" numChannels="1"/>`,
    '      </Layers>',
    '    </TerrainTransformGroup>');
  lines.push(`    <TransformGroup name="trees" nodeId="${node++}">`);
  TREE_KINDS.forEach((kind, k) => {
    lines.push(`      <TransformGroup name="${kind}Group" nodeId="${node++}">`);
    for (let n = 0; n < treesPerKind + (k % 3) * variant; n++) {
      lines.push(`        <ReferenceNode name="${kind}" translation="${(n * 17 + k * 131) % metres - metres / 2} 80 ${(n * 23 + k * 97) % metres - metres / 2}" ` +
        `rotation="0 ${(n * 7) % 360} 0" referenceId="${ids.trees[k]}" nodeId="${node++}"/>`);
    }
    lines.push('      </TransformGroup>');
  });
  lines.push('    </TransformGroup>');
  lines.push(`    <TransformGroup name="builtInWillows" nodeId="${node++}">`);
  for (let n = 0; n < 5 + variant; n++) {
    lines.push(`      <TransformGroup name="builtWillow" lodDistance="0 80" translation="${n * 11} 80 ${n * 13}" nodeId="${node++}">`,
      `        <Shape name="builtWillowTrunk" splitType="3" materialIds="1" nodeId="${node++}"/>`,
      `        <Shape name="builtWillowLod0" materialIds="1" nodeId="${node++}"/>`,
      '      </TransformGroup>');
  }
  lines.push('    </TransformGroup>');
  lines.push(`    <TransformGroup name="town" nodeId="${node++}">`);
  for (let n = 0; n < 120; n++) {
    lines.push(`      <ReferenceNode name="prop${n % 8}" translation="${n * 3} 80 ${n * 5}" referenceId="${ids.props[n % 8]}" nodeId="${node++}"/>`);
  }
  for (let n = 0; n < 40; n++) {
    lines.push(`      <Shape name="house${n}" materialIds="1" clipDistance="${n % 2 ? 800 : 1500}" translation="${n * 9} 80 ${-n * 9}" nodeId="${node++}"/>`);
  }
  lines.push('    </TransformGroup>');
  lines.push(`    <TransformGroup name="collectibles" nodeId="${node++}">`);
  const collectibleNodes = [];
  for (let n = 0; n < collectibles; n++) {
    collectibleNodes.push(node);
    lines.push(`      <TransformGroup name="bell${String(n + 1).padStart(2, '0')}" translation="${(n * 61) % metres - metres / 2} 85 ${(n * 43) % metres - metres / 2}" nodeId="${node++}">`,
      `        <Shape name="bellMesh" materialIds="1" nodeId="${node++}"/>`, '      </TransformGroup>');
  }
  lines.push('    </TransformGroup>', '  </Scene>', '  <UserAttributes>');
  collectibleNodes.forEach((id, n) => lines.push(`    <UserAttribute nodeId="${id}">`,
    '      <Attribute name="onCreate" type="scriptCallback" value="Collectible.onCreate"/>',
    `      <Attribute name="name" type="string" value="bell${String(n + 1).padStart(2, '0')}"/>`, '    </UserAttribute>'));
  lines.push('  </UserAttributes>', '</i3D>', '');
  return lines.join('\n');
}

function propI3d(i) {
  return `<?xml version="1.0" encoding="iso-8859-1"?>\n<i3D name="prop${i}">\n  <Scene>\n    <TransformGroup name="prop${i}" nodeId="1">\n` +
    `      <Shape name="body" materialIds="1" clipDistance="${i % 2 ? 150 : 2000}" nodeId="2"/>\n    </TransformGroup>\n  </Scene>\n</i3D>\n`;
}

// ---- the map ----

// The files of the map mod (relative path -> text or bytes). `side` is the size of the density and
// info layers (4096), `bigSide` the one layer made larger (8192: the tip collision layer).
function bigMapFiles({ title = 'Big Map', mapId = 'BigMap', side = 4096, bigSide = 8192, variant = 0 } = {}) {
  const metres = side / 2;
  const files = {};
  const treesPerKind = 30 + variant * 5;
  const collectibles = 24 + variant;
  files['modDesc.xml'] = modDesc(title, mapId, Array.from({ length: PLACEABLE_COUNT }, (_, i) => placeableFile(i)));
  files['maps/map.xml'] = mapXml(side, variant);
  files['maps/map.i3d'] = mapI3d({ side, bigSide, variant, treesPerKind, collectibles });
  // The layers.
  const chunkValue = (c) => (c % 7) + ((c % 3) << 5);
  files['maps/data/densityMap_fruits.gdm'] = blockGdm(side, [5, 10], chunkValue);
  files['maps/data/densityMap_ground.gdm'] = blockGdm(side, [4, 10], (c) => c % 11);
  files['maps/data/densityMap_stones.gdm'] = blockGdm(side, [3], (c) => c % 4);
  files['maps/data/infoLayer_farmlands.grle'] = blockGrle(side / 2, 1, (x, y) => 1 + ((x >> 8) + (y >> 8) * 8) % 48);
  files['maps/data/infoLayer_soilmap.grle'] = blockGrle(side, 1, (x, y) => ((x >> 9) + (y >> 9)) % 4);
  // As long a name as the layers GIANTS Editor generates.
  files['maps/data/infoLayer_tipCollisionGenerated.grle'] = blockGrle(bigSide, 1, (x, y) => ((x >> 10) + (y >> 10)) % 2);
  files['maps/data/infoLayer_indoorMask.png'] = harness.greyPng(side, side, (x, y) => ((x >> 9) + (y >> 9)) % 2 ? 255 : 0);
  files['maps/data/terrain.heightmap.png'] = harness.greyPng(side / 4 + 1, side / 4 + 1, (x, y) => (x + y) & 0xff);
  // Foliage, trees, props and placeables.
  for (const f of FRUITS) files[`maps/foliage/${f}/${f}.xml`] = foliageXml(f);
  TREE_KINDS.forEach((k, i) => { files[`maps/trees/${k}/${k}.i3d`] = treeI3d(k, i); });
  for (let i = 0; i < 8; i++) files[`maps/objects/prop${i}/prop${i}.i3d`] = propI3d(i);
  for (let i = 0; i < PLACEABLE_COUNT; i++) {
    const kind = PLACEABLE_KINDS[i % PLACEABLE_KINDS.length];
    files[placeableFile(i)] = placeableXml(kind, i);
    files[`placeables/${placeableName(i)}/${placeableName(i)}.i3d`] = placeableI3d(kind, i);
  }
  // The lists.
  files['maps/config/placeables.xml'] = placeablesList(metres);
  files['maps/config/vehicles.xml'] = vehiclesList(50 + variant * 7, metres);
  files['maps/config/handTools.xml'] = handToolsList();
  files['maps/config/items.xml'] = itemsList();
  files['maps/config/farmlands.xml'] = farmlandsList(48);
  files['maps/config/collectibles.xml'] = collectiblesList(collectibles);
  files['maps/config/storeItems.xml'] = storeItemsList();
  files['maps/config/fruitTypes.xml'] = fruitTypesXml();
  for (const lang of ['en', 'de', 'fr', 'pl', 'cz', 'nl']) files[`translations/translation_${lang}.xml`] = textsXml(lang);
  return files;
}

// Writes the map as a folder (or a zip when `where` ends in ".zip"); answers `where`.
function makeBigMap(where, options) {
  return harness.makeMap(where, bigMapFiles(options));
}

module.exports = { bigMapFiles, makeBigMap, blockGrle, blockGdm, FRUITS, TREE_KINDS };
