'use strict';
// Writes inputs shaped like real map files of near 1 MiB for the fuzzers' large pass, which grows
// its inputs a few bytes at a time and so would seldom reach sizes where a reader's cost for its
// size shows: a splines i3d written on one line, a scene with many elements on lines of their own,
// one element with tens of thousands of attributes, a TestRunner result of many issues and a JSON
// object of many keys.
//   node tests/fuzz/large_inputs.js <folder> [bytes]   writes <folder>/<target>/large_<what>.<ext>
// of about `bytes` each (1,000,000 by default). The same size always gives the same bytes; the
// committed corpus keeps two of the xml target's at 90 KB (slow_*.xml), where they cost most.

const fs = require('node:fs');
const path = require('node:path');

// Under the large pass's 1 MiB by default, with room for the fuzzer's growth.
const kSize = Number(process.argv[3] || 1000 * 1000);

// Pieces from `make(i)` until the text reaches the size.
function fill(head, make, tail) {
  const parts = [head];
  let size = head.length + tail.length;
  for (let i = 0; ; i++) {
    const piece = make(i);
    if (size + piece.length > kSize) break;
    parts.push(piece);
    size += piece.length;
  }
  parts.push(tail);
  return parts.join('');
}

const number = (i, scale) => ((i * 7919) % 100000 / scale).toFixed(3);

// A splines i3d as the editor exports it: every curve point on the one line.
function splinesOneLine() {
  const head = '<?xml version="1.0" encoding="iso-8859-1"?><i3D name="splines" version="1.6" ' +
    'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><Asset><Export program="GIANTS Editor 64bit" ' +
    'version="10.0.0"/></Asset><Files/><Materials/><Shapes><NurbsCurve name="road" shapeId="1" degree="3" form="open">';
  const tail = '</NurbsCurve></Shapes><Scene><Shape name="road" shapeId="1" nodeId="2" castsShadows="true"/>' +
    '</Scene><UserAttributes/></i3D>';
  return fill(head, (i) => `<cv c="${number(i, 10)}, ${number(i + 1, 100)}, ${number(i + 2, 10)}"/>`, tail);
}

// A scene of many small shapes, each on its line under nested groups.
function sceneOnLines() {
  const head = '<?xml version="1.0" encoding="iso-8859-1"?>\n<i3D name="map" version="1.6">\n  <Files>\n' +
    '    <File fileId="1" filename="textures/a.dds"/>\n  </Files>\n  <Scene>\n    <TransformGroup name="town" nodeId="1">\n';
  const tail = '    </TransformGroup>\n  </Scene>\n</i3D>\n';
  return fill(head, (i) => (i % 50 === 0 ? `      <TransformGroup name="block${i}" nodeId="${i + 2}"/>\n` :
    `      <Shape name="s${i}" translation="${number(i, 10)} 0 ${number(i + 3, 10)}" nodeId="${i + 2}" materialIds="1"/>\n`), tail);
}

// One element holding every attribute, as a user attribute list gone wrong might.
function manyAttributes() {
  return fill('<?xml version="1.0"?>\n<map><attributes', (i) => ` a${i}="${i % 997}"`, '/></map>\n');
}

// A TestRunner result with one group of many issues, each naming a file.
function bigTestResult() {
  const head = '<?xml version="1.0" encoding="utf-8"?>\n<testRunResult>\n  <testdatapath>C:/mods/MyMap</testdatapath>\n' +
    '  <results testrunOutcome="FAIL">\n    <tests><testGroup name="Store" passed="False"><unusedFiles>';
  const tail = '</unusedFiles><note>size &lt; 2 &amp; more</note></testGroup></tests>\n  </results>\n</testRunResult>\n';
  return fill(head, (i) => `<unusedFile file="maps/textures/t${i}.dds" size="${i % 900 + 1} KB"/>`, tail);
}

// A JSON object of many keys, each holding a small record, as a long list of settings would.
function bigJson() {
  const body = fill('{"version":1,"maps":{', (i) => `${i ? ',' : ''}"map${i}":{"title":"Map ${i} \\u00e4","size":${i % 4096},"on":${i % 2 ? 'true' : 'false'}}`, '}}');
  return body;
}

const inputs = {
  xml: { splines_one_line: splinesOneLine(), scene_on_lines: sceneOnLines(), many_attributes: manyAttributes() },
  testresult: { many_issues: bigTestResult(), splines_one_line: splinesOneLine() },
  json: { many_keys: bigJson() },
};

const out = process.argv[2];
if (!out) {
  console.error('usage: node tests/fuzz/large_inputs.js <folder> [bytes]');
  process.exit(2);
}
for (const [target, files] of Object.entries(inputs)) {
  fs.mkdirSync(path.join(out, target), { recursive: true });
  const ext = target === 'json' ? 'json' : 'xml';
  for (const [what, text] of Object.entries(files)) fs.writeFileSync(path.join(out, target, `large_${what}.${ext}`), text);
}
