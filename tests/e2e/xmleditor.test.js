'use strict';
// Drives the XML editor in headless Chromium against the real program: the window opens from the
// map header at the first listed file, another file is opened from the list, edited and saved (its
// byte-order mark and CRLF line endings kept), a text that is not well-formed is reported and asks
// before saving, a save refused because a second page saved the file first shows what changed
// there and saves over it or keeps its text aside, find and go to line move the caret, and closing
// after a save reads the map again.
// A 20 MB i3d text shows how long the window takes to first paint and to redraw after a keystroke
// (printed, with only generous bounds asserted), and that going to its ends, find, typing far down
// and undo work on it although the text area holds only the lines around the view. In a file of
// 20,000 lines a selection made by Shift+click or by dragging past the view's edge reaches past
// those lines, and copying it, deleting it and saving act on the whole file.
//
// Usage: node xmleditor.test.js <path of vrn-map-manager> [artefacts folder]
// Exits 77 (skipped) when Chromium is not installed.

const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

harness.programArgs(__filename);

const BOM = '\uFEFF';
const MAP_XML = BOM + '<map>\r\n    <filename>maps/map.i3d</filename>\r\n    <fruitTypes filename="maps/fruits.xml"/>\r\n</map>\r\n';

const MAP_SCHEMA = '<?xml version="1.0" encoding="utf-8"?>\n<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">\n' +
  '  <xs:element name="map"><xs:complexType><xs:sequence>\n' +
  '    <xs:element name="filename" type="xs:string"/>\n' +
  '    <xs:element name="fruitTypes"><xs:complexType><xs:attribute name="filename" type="xs:string"/></xs:complexType></xs:element>\n' +
  '    <xs:element name="x"><xs:complexType><xs:attribute name="a" type="xs:int"/></xs:complexType></xs:element>\n' +
  '  </xs:sequence></xs:complexType></xs:element>\n</xs:schema>\n';

// An i3d text of about `bytes` bytes: many shapes below one scene.
function bigI3d(bytes) {
  const parts = ['<?xml version="1.0" encoding="iso-8859-1"?>\n<i3D name="big">\n  <Scene>\n'];
  let size = parts[0].length;
  for (let i = 0; size < bytes; i++) {
    const line = `    <Shape name="rock${i}" translation="${i % 997} 12.5 ${i % 331}" rotation="0 ${i % 360} 0" shapeId="${i}" nodeId="${i + 7}"/>\n`;
    parts.push(line);
    size += line.length;
  }
  parts.push('  </Scene>\n</i3D>\n');
  return parts.join('');
}

const nextFrame = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));

test('XML editor', { timeout: 240000 }, async (t) => {
  const s = await harness.session(t, { name: 'e2e-xmleditor' });
  const { root, page, pageErrors, shot } = s;
  const mapDir = harness.makeMap(path.join(root, 'maps', 'FS25_Edit'), harness.mapFiles('Edit Valley', { 'maps/map.xml': MAP_XML }));
  // A game folder whose schema of the map XML knows the map's elements, so an unknown attribute is noted.
  const gameDir = path.join(root, 'game');
  harness.writeFiles(gameDir, { 'FarmingSimulator2025.exe': '', 'data/maps/.keep': '', 'shared/xml/schema/map.xsd': MAP_SCHEMA });
  const current = await (await s.invoke('settings_get', {})).json();
  const saved = await s.invoke('settings_save', { settings: Object.assign({}, current.settings, { game_dir: gameDir }) });
  const savedText = await saved.text();
  assert.equal(saved.status, 200, savedText);
  assert.deepEqual(JSON.parse(savedText).problems, []);
  await harness.addMaps(s, [mapDir]);
  await harness.openPage(s);
  await harness.openMap(page, 'Edit Valley');

  const win = page.locator('#xmlEditor');
  const text = win.locator('textarea.xe-text');
  const status = win.locator('.xe-status');
  const caret = win.locator('.xe-pos');

  await t.test('the header button opens the first listed file', async () => {
    await page.locator('#editXml').click();
    await win.locator('.xe-path', { hasText: 'modDesc.xml' }).waitFor();
    assert.deepEqual(await win.locator('.xe-file .xe-fname').allTextContents(), ['modDesc.xml', 'map.i3d', 'map.xml']);
    await status.getByText('✓ Well-formed XML').waitFor();
    assert.equal(await win.locator('.xe-fileinfo').textContent(), 'LF · UTF-8 · ' + Buffer.byteLength(harness.modDesc({ title: 'Edit Valley' })) + ' B');
    await page.evaluate(() => document.getElementById('editXml').click());
    assert.equal(await page.locator('#xmlEditor').count(), 1, 'a second press opens no second window');
  });

  await t.test('a file with a mark and CRLF is shown coloured and saved as it was read', async () => {
    await win.locator('.xe-file', { hasText: 'map.xml' }).click();
    await win.locator('.xe-path', { hasText: 'maps/map.xml' }).waitFor();
    assert.match(await win.locator('.xe-fileinfo').textContent(), /^CRLF · UTF-8 with BOM · /);
    await win.locator('.xe-colour .x-tag', { hasText: 'fruitTypes' }).waitFor();
    assert.deepEqual(await win.locator('.xe-colour .x-tag').allTextContents(), ['map', 'filename', 'filename', 'fruitTypes', 'map']);
    assert.deepEqual(await win.locator('.xe-colour .x-attr').allTextContents(), ['filename']);
    assert.equal(await text.inputValue(), MAP_XML.slice(1).replace(/\r\n/g, '\n'));

    await text.press('Control+End');
    await text.press('ArrowUp');
    await text.press('ArrowUp');
    await text.press('End');
    await text.press('Enter');
    await page.keyboard.type('<x a="1"/>');
    await win.locator('.tag', { hasText: 'unsaved' }).waitFor();
    assert.equal(await caret.textContent(), 'Ln 4, Col 15');
    await page.keyboard.press('Control+s');
    await page.locator('#toast', { hasText: 'Saved maps/map.xml. How it was before is on the Backups tab.' }).waitFor();
    assert.equal(await win.locator('.tag', { hasText: 'unsaved' }).isVisible(), false);
    const written = fs.readFileSync(path.join(mapDir, 'maps/map.xml'), 'utf8');
    assert.equal(written, BOM + '<map>\r\n    <filename>maps/map.i3d</filename>\r\n    <fruitTypes filename="maps/fruits.xml"/>\r\n    <x a="1"/>\r\n</map>\r\n',
      'the mark and the CRLF line endings are kept, and Enter kept the indent');
  });

  await t.test('a text that is not well-formed is shown and asks before saving', async () => {
    await page.keyboard.type('<broken');
    const problem = status.locator('button', { hasText: /^✗ Line \d+, column \d+: ./ });
    await problem.waitFor();
    const line = /^✗ Line (\d+)/.exec(await problem.textContent())[1];
    assert.equal(await win.locator('.xe-nums-in .bad').textContent(), line, 'the number of the line is marked');
    await page.keyboard.press('Control+s');
    const question = page.locator('.overlay.confirm .dialog');
    await question.getByText('Save it anyway?').waitFor();
    await question.getByText('The game cannot load the file like this.').waitFor();
    await question.getByRole('button', { name: 'Cancel' }).click();
    assert.ok(fs.readFileSync(path.join(mapDir, 'maps/map.xml'), 'utf8').indexOf('broken') < 0, 'nothing was saved');
    for (let i = 0; i < '<broken'.length; i++) await text.press('Backspace');
    await status.getByText('✓ Well-formed XML').waitFor();
  });

  await t.test('a problem says which characters and which tag the reader stopped at', async () => {
    const cases = [
      ['<a x=1/>', 'Line 1, column 6: Unexpected token: 1 (at "1/>", in <a>)'],
      ['<map>\n  <b c="1" <d/>\n</map>', /^Line 2, column 12: .+ \(at "<d\/>", in <b>\)$/],
      ['<a><</a>', /^Line 1, column 4: .+ \(at "<<\/a>", in <a>\)$/],
    ];
    for (const [xml, expected] of cases) {
      const p = await page.evaluate(async (x) => (await import('/xmleditor/check.js')).xeProblem(x), xml);
      const said = `Line ${p.line}, column ${p.column}: ${p.message}`;
      if (typeof expected === 'string') assert.equal(said, expected, xml);
      else assert.match(said, expected, xml);
    }
  });

  // Waits until the map XML on disk holds the pattern, looking again each time a save of the page
  // `by` is answered (a refused save writes nothing, and a save's toast may still show an earlier
  // one). Then waits for the editor to take the answer in (until then it counts the text as unsaved).
  const onDisk = async (pattern, by = page) => {
    const read = () => fs.readFileSync(path.join(mapDir, 'maps/map.xml'), 'utf8');
    const isSave = (r) => new URL(r.url()).pathname === '/invoke/map_text_save';
    while (!pattern.test(read())) {
      if (!(await by.waitForEvent('requestfinished', { predicate: isSave }).then(() => true, () => false))) break;
    }
    assert.match(read(), pattern);
  };
  const savedWith = async (pattern) => {
    await onDisk(pattern);
    await win.locator('.tag', { hasText: 'unsaved' }).waitFor({ state: 'hidden' });
  };

  const mapXmlPath = path.join(mapDir, 'maps/map.xml');
  const question = page.locator('.overlay.confirm .dialog');

  await t.test('a cleared text is shown as no element and saved only once confirmed', async () => {
    const before = fs.readFileSync(mapXmlPath, 'utf8');
    // Blank text holds no element: the page says so where the program's check says it.
    await text.press('Control+a');
    await text.press('Backspace');
    await status.getByText('✗ Line 1, column 1: no element found').waitFor();
    await page.keyboard.press('Control+s');
    await question.getByText('Save it anyway?').waitFor();
    await question.getByText('maps/map.xml is not well-formed XML yet:').waitFor();
    await question.getByText('Line 1, column 1: no element found').waitFor();
    await question.getByRole('button', { name: 'Cancel' }).click();
    assert.equal(fs.readFileSync(mapXmlPath, 'utf8'), before, 'nothing was saved');

    await page.keyboard.press('Control+s');
    await question.getByRole('button', { name: 'Save anyway' }).click();
    await savedWith(/^\uFEFF$/);
    // The next save names the version the first one answered.
    await text.press('Control+z');
    await win.locator('.tag', { hasText: 'unsaved' }).waitFor();
    await page.keyboard.press('Control+s');
    await savedWith(/<x a="1"\/>/);
    assert.equal(fs.readFileSync(mapXmlPath, 'utf8'), before);

    // Blanks and line breaks alone hold no element either; the end is where the reader stops.
    await text.press('Control+a');
    await page.keyboard.type('  ');
    await page.keyboard.press('Enter');  // the new line takes the blanks before it
    await status.getByText('✗ Line 2, column 3: no element found').waitFor();
    const unsaved = win.locator('.tag', { hasText: 'unsaved' });
    for (let i = 0; i < 20 && await unsaved.isVisible(); i++) await text.press('Control+z');
    await unsaved.waitFor({ state: 'hidden' });
    await status.getByText('✓ Well-formed XML').waitFor();
  });

  await t.test('a save after another page saved the file is refused and offers to reload', async () => {
    // The other page: reads the file and saves its own edit.
    const id = await harness.openMapId(page);
    const other = await (await s.invoke('map_text_read', { id, path: 'maps/map.xml' })).json();
    const theirs = other.text.replace('</map>\r\n', '</map><!-- from the other page -->\r\n');
    const answer = await s.invoke('map_text_save', { id, path: 'maps/map.xml', text: theirs, bom: other.bom, version: other.version });
    assert.equal(answer.status, 200, await answer.text());

    await text.press('Control+Home');
    await page.keyboard.type('<!-- mine -->');
    await page.keyboard.press('Control+s');
    await question.getByText('maps/map.xml changed since it was opened', { exact: false }).waitFor();
    assert.equal(fs.readFileSync(mapXmlPath, 'utf8'), BOM + theirs, 'the other page\'s save stands');
    await question.getByRole('button', { name: 'Reload' }).click();
    await win.locator('.tag', { hasText: 'unsaved' }).waitFor({ state: 'hidden' });
    assert.equal(await text.inputValue(), theirs.replace(/\r\n/g, '\n'));
  });

  await t.test('after a second page saved the file, the first is shown what changed there and saves over it', async () => {
    // The second page opens the same file in its own editor and saves a line of its own.
    const other = await page.context().newPage();
    await other.goto(s.url);
    await harness.dismissLaunchInfo(other);
    await harness.openMap(other, 'Edit Valley');
    await other.locator('#editXml').click();
    const otherWin = other.locator('#xmlEditor');
    await otherWin.locator('.xe-file', { hasText: 'map.xml' }).click();
    await otherWin.locator('.xe-path', { hasText: 'maps/map.xml' }).waitFor();
    const otherText = otherWin.locator('textarea.xe-text');
    await otherText.press('Control+Home');
    await other.keyboard.type('<!-- second page -->');
    await other.keyboard.press('Control+s');
    await other.locator('#toast', { hasText: 'Saved maps/map.xml.' }).waitFor();
    const theirs = fs.readFileSync(mapXmlPath, 'utf8');
    assert.match(theirs, /second page/);

    // The first page edits the version it loaded; its save is refused, and the dialog shows the
    // line as it was loaded and as the second page left it.
    const loaded = await text.inputValue();
    await text.press('Control+End');
    await page.keyboard.type('<!-- first page -->');
    const mine = await text.inputValue();
    await page.keyboard.press('Control+s');
    await question.getByText('maps/map.xml changed since it was opened', { exact: false }).waitFor();
    const rows = await question.locator('.xe-diff-row').allTextContents();
    assert.deepEqual(rows, ['1−' + loaded.split('\n')[0], '1+' + theirs.slice(1).split('\r\n')[0]]);
    assert.equal(fs.readFileSync(mapXmlPath, 'utf8'), theirs, 'nothing was written before the answer');
    await shot('xmleditor-conflict');
    await question.getByRole('button', { name: 'Save over' }).click();
    await savedWith(/first page/);
    assert.equal(fs.readFileSync(mapXmlPath, 'utf8'), BOM + mine.replace(/\n/g, '\r\n'), 'the file holds the first page\'s text');

    // The next save of the first page names the version its save over answered.
    await page.keyboard.type(' ');
    await page.keyboard.press('Control+s');
    await savedWith(/first page --> $/);
    await text.press('Backspace');
    await page.keyboard.press('Control+s');
    await savedWith(/first page -->$/);

    // Once more, and the first page keeps its text aside: it is on the clipboard, and the editor
    // shows the file as the second page saved it.
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(s.url).origin });
    await otherWin.locator('.xe-file', { hasText: 'modDesc.xml' }).click();
    await otherWin.locator('.xe-file', { hasText: 'map.xml' }).click();
    await otherWin.locator('.xe-path', { hasText: 'maps/map.xml' }).waitFor();
    await otherText.press('Control+Home');
    await other.keyboard.type('<!-- again -->');
    await other.keyboard.press('Control+s');
    await onDisk(/again/, other);
    const secondText = fs.readFileSync(mapXmlPath, 'utf8');
    await page.keyboard.type('<!-- aside -->');
    const aside = await text.inputValue();
    await page.keyboard.press('Control+s');
    await question.getByRole('button', { name: 'Keep my text aside' }).click();
    await page.locator('#toast', { hasText: 'Your text of maps/map.xml is on the clipboard' }).waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), aside.replace(/\n/g, '\r\n'));
    assert.equal(await text.inputValue(), secondText.slice(1).replace(/\r\n/g, '\n'));
    assert.equal(fs.readFileSync(mapXmlPath, 'utf8'), secondText, 'keeping the text aside writes nothing');
    await other.close();
  });

  await t.test('find selects the next match and :N goes to a line', async () => {
    await text.press('Control+Home');
    await page.keyboard.press('Control+f');
    const box = win.locator('.xe-findbox');
    await box.fill('FILENAME');
    const places = [];
    for (let i = 0; i < 3; i++) {
      await box.press('Enter');
      places.push(await caret.textContent());
    }
    assert.deepEqual(places, ['Ln 2, Col 14', 'Ln 2, Col 37', 'Ln 3, Col 25']);
    await win.locator('.xe-match').waitFor();  // drawn on the next frame
    assert.equal(await text.evaluate((ta) => ta.value.slice(ta.selectionStart, ta.selectionEnd)), 'filename');
    await box.press('Enter');
    assert.equal(await win.locator('.xe-note').textContent(), 'Back at the top');
    assert.equal(await caret.textContent(), 'Ln 2, Col 14');
    await box.press('Shift+Enter');
    assert.equal(await win.locator('.xe-note').textContent(), 'Back at the end');
    assert.equal(await caret.textContent(), 'Ln 3, Col 25');
    await box.fill('nowhere');
    await box.press('Enter');
    assert.equal(await win.locator('.xe-note').textContent(), 'Not found');
    await box.fill(':3');
    await box.press('Enter');
    assert.equal(await win.locator('.xe-find').isVisible(), false);
    assert.equal(await caret.textContent(), 'Ln 3, Col 1');
    await page.keyboard.press('Control+g');
    assert.equal(await box.inputValue(), ':');
    await box.fill(':999');
    await box.press('Enter');
    assert.equal(await caret.textContent(), 'Ln 6, Col 1', 'a line past the end goes to the last line');
  });


  await t.test('a value the schema does not know is noted, saved, and undone on the Backups tab', async () => {
    const before = fs.readFileSync(path.join(mapDir, 'maps/map.xml'));
    await text.press('Control+Home');
    await text.press('ArrowDown');
    await text.press('ArrowDown');
    await text.press('End');
    for (let i = 0; i < 2; i++) await text.press('ArrowLeft');
    await page.keyboard.type(' fruitCount="7"');
    // Typing slowly can leave the check a half-typed attribute to report first; what counts is
    // the note once the typing is done.
    const note = status.locator('button.xe-warn', { hasText: /^⚠ Line 3: .*fruitCount/ });
    await note.waitFor();
    await text.focus();
    await page.keyboard.press('Control+s');
    await savedWith(/<fruitTypes filename="maps\/fruits.xml" fruitCount="7"\/>/);
    await page.keyboard.press('Escape');
    await win.waitFor({ state: 'detached' });

    await page.locator('#tabs .tab[data-tab="backups"]').click();
    const row = page.locator('.backup-row').first();
    await row.getByRole('button', { name: 'Revert' }).click();
    await page.locator('.overlay.confirm .dialog').getByRole('button', { name: 'Revert' }).click();
    await page.locator('#toast', { hasText: /^Reverted: / }).waitFor();
    assert.deepEqual(fs.readFileSync(path.join(mapDir, 'maps/map.xml')), before);
  });

  await t.test('closing after a save reads the map again', async () => {
    await page.locator('#editXml').click();
    await win.locator('.xe-file', { hasText: 'map.xml' }).click();
    await win.locator('.xe-path', { hasText: 'maps/map.xml' }).waitFor();
    await text.press('Control+End');
    await page.keyboard.type('<!-- again -->');
    await page.keyboard.press('Control+s');
    await savedWith(/<!-- again -->/);
    const read = page.waitForRequest((r) => new URL(r.url()).pathname === '/invoke/open_map');
    await page.keyboard.press('Escape');
    await win.waitFor({ state: 'detached' });
    await read;  // the map is read again
  });

  await t.test('saving modDesc.xml brings its version to the library row at once', async () => {
    const row = page.locator('.map-item', { hasText: 'Edit Valley' });
    assert.match(await row.innerText(), /v1\.0\.0\.0/);
    assert.equal(await row.locator('[data-older-game]').count(), 0);
    await page.locator('#editXml').click();
    await win.locator('.xe-path', { hasText: 'modDesc.xml' }).waitFor();
    // The descriptor as written for the game before: descVersion 72 and a new version.
    const edited = fs.readFileSync(path.join(mapDir, 'modDesc.xml'), 'utf8')
      .replace('descVersion="92"', 'descVersion="72"').replace('1.0.0.0', '2.5.0.0');
    await text.fill(edited);
    await win.locator('.tag', { hasText: 'unsaved' }).waitFor();
    await page.keyboard.press('Control+s');
    await row.getByText(/v2\.5\.0\.0/).waitFor();
    assert.equal(await row.locator('[data-older-game]').innerText(), 'FS22');
    await page.keyboard.press('Escape');
    await win.waitFor({ state: 'detached' });
    await page.locator('#mapTitle [data-older-game="FS22"]').waitFor();
    await shot('xmleditor-older-game');
    await page.setViewportSize({ width: 860, height: 560 });
    await shot('xmleditor-older-game-small');
    await page.setViewportSize({ width: 1280, height: 900 });
  });

  await t.test('two files whose names differ in letter case only are two files on this platform', async () => {
    harness.writeFiles(mapDir, { 'maps/notes.xml': '<notes>small</notes>\n', 'maps/Notes.xml': '<notes>capital</notes>\n' });
    await page.evaluate(async () => (await import('/xmleditor/editor.js')).openXmlEditor('maps/notes.xml'));
    await win.locator('.xe-path').getByText(/^maps\/notes\.xml$/).waitFor();
    await win.locator('.xe-file[title^="maps/Notes.xml "]').click();
    await win.locator('.xe-path').getByText(/^maps\/Notes\.xml$/).waitFor();
    assert.match(await text.inputValue(), /capital/);
    await page.keyboard.press('Escape');
    await win.waitFor({ state: 'detached' });
    for (const name of ['notes.xml', 'Notes.xml']) fs.rmSync(path.join(mapDir, 'maps', name));
  });

  await t.test('a 20 MB i3d opens and redraws quickly', async () => {
    const big = bigI3d(20 * 1024 * 1024);
    await page.route('**/invoke/map_text_read', async (route) => {
      const body = route.request().postDataJSON();
      if (body.path !== 'maps/big.i3d') return route.continue();
      return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ path: 'maps/big.i3d', text: big, bom: false }) });
    });
    const opened = await page.evaluate(async () => {
      const { openXmlEditor } = await import('/xmleditor/editor.js');
      const t0 = performance.now();
      const opening = openXmlEditor('maps/big.i3d', 120000);
      const painted = () => document.querySelector('#xmlEditor .xe-colour') && document.querySelector('#xmlEditor .xe-colour').textContent;
      while (!painted()) await new Promise((r) => requestAnimationFrame(r));
      const firstPaint = performance.now() - t0;
      await opening;
      const read = performance.getEntriesByType('resource').filter((e) => e.name.includes('/invoke/map_text_read')).pop();
      return { firstPaint, answered: read ? read.responseEnd - t0 : NaN, rows: document.querySelectorAll('#xmlEditor .xe-nums-in div').length,
        top: document.querySelector('#xmlEditor .xe-nums-in div').textContent };
    });
    assert.ok(opened.rows < 120, `only the lines in view are drawn (${opened.rows})`);
    assert.ok(Number(opened.top) > 119000 && Number(opened.top) < 120000, 'the view stands at the line asked for: ' + opened.top);
    await status.getByText('Too long to check while typing.').waitFor();

    // Per keystroke: the whole time to the next frame, the text area's own edit (with the editor's
    // input handler inside it) and the editor's input handler alone.
    const keys = await page.evaluate(async () => {
      const ta = document.querySelector('#xmlEditor textarea');
      ta.focus();
      let before = 0;
      let handler = 0;
      const atCapture = () => { before = performance.now(); };
      const atBubble = () => { handler = performance.now() - before; };
      document.addEventListener('input', atCapture, true);
      document.addEventListener('input', atBubble);
      const runs = [];
      for (let i = 0; i < 10; i++) {
        const t0 = performance.now();
        document.execCommand('insertText', false, 'x');
        const edit = performance.now() - t0;
        await new Promise((r) => requestAnimationFrame(() => r()));
        runs.push({ total: performance.now() - t0, edit, handler });
      }
      const idle = [];
      for (let i = 0; i < 10; i++) {
        const t0 = performance.now();
        await new Promise((r) => requestAnimationFrame(() => r()));
        idle.push(performance.now() - t0);
      }
      document.removeEventListener('input', atCapture, true);
      document.removeEventListener('input', atBubble);
      const median = (key) => runs.map((r) => r[key]).sort((a, b) => a - b)[5];
      return { total: median('total'), edit: median('edit'), handler: median('handler'), idle: idle.sort((a, b) => a - b)[5],
        worst: Math.max(...runs.map((r) => r.total)) };
    });
    assert.ok((await win.locator('.xe-colour').textContent()).includes('x'));
    console.log(`20 MB i3d: first paint ${opened.firstPaint.toFixed(0)} ms after opening ` +
      `(the text's answer in after ${opened.answered.toFixed(0)} ms); a keystroke redrawn in ${keys.total.toFixed(1)} ms ` +
      `(median of 10, worst ${keys.worst.toFixed(1)} ms), of which the text area's edit takes ${keys.edit.toFixed(1)} ms ` +
      `and the editor's input handler ${keys.handler.toFixed(1)} ms; a frame without a keystroke takes ${keys.idle.toFixed(1)} ms`);
    await shot('xmleditor-big');
    // Generous bounds only, so that a slow machine does not fail the test; the figures are printed.
    assert.ok(opened.firstPaint - opened.answered < 10000, 'the first paint follows the answer within 10 s');
    assert.ok(keys.total < 1000, 'a keystroke is redrawn within 1 s');
  });

  await t.test('on the 20 MB i3d the ends of the file, find, typing and undo reach past the lines held', async () => {
    const lineCount = bigI3d(20 * 1024 * 1024).split('\n').length;
    const unsaved = win.locator('.tag', { hasText: 'unsaved' });
    for (let i = 0; i < 10 && (await unsaved.isVisible()); i++) await text.press('Control+z');
    assert.equal(await unsaved.isVisible(), false, 'undoing the keystrokes makes the file clean again');
    assert.ok(!(await text.inputValue()).includes('x<Shape'), 'the typed letters are gone');

    await text.press('Control+End');
    assert.equal(await caret.textContent(), `Ln ${lineCount.toLocaleString('en-US')}, Col 1`);
    await text.press('Control+Home');
    assert.equal(await caret.textContent(), 'Ln 1, Col 1');

    await page.keyboard.press('Control+f');
    const box = win.locator('.xe-findbox');
    await box.fill('ROCK150000"');
    await box.press('Enter');
    assert.equal(await caret.textContent(), 'Ln 150,004, Col 29');
    await page.keyboard.press('Escape');
    await page.keyboard.type('Q');
    await unsaved.waitFor();
    await win.locator('.xe-colour .x-str', { hasText: 'Q translation="' }).waitFor();
    const nums = await win.locator('.xe-nums-in div').allTextContents();
    assert.ok(nums.includes('150004'), 'the view shows the edited line');

    await text.press('Control+z');
    await unsaved.waitFor({ state: 'hidden' });
    await win.locator('.xe-colour .x-str', { hasText: 'rock150000"' }).waitFor();
    await text.press('Control+y');
    await unsaved.waitFor();
    await win.locator('.xe-colour .x-str', { hasText: 'Q translation="' }).waitFor();

    // Select all takes the whole file, not only the lines held: typing replaces all of it.
    await text.press('Control+a');
    await page.keyboard.type('Z');
    assert.equal(await caret.textContent(), 'Ln 1, Col 2');
    assert.equal(await text.inputValue(), 'Z');
    await text.press('Control+z');
    await text.press('Control+End');
    assert.equal(await caret.textContent(), `Ln ${lineCount.toLocaleString('en-US')}, Col 1`);
  });

  // A file of 20,000 lines, held as a window of lines around the view: a selection reaches past
  // that window, and copying, deleting and saving act on the whole of it.
  const longLines = ['<?xml version="1.0" encoding="utf-8"?>', '<items>'];
  for (let i = 1; longLines.length < 19999; i++) longLines.push(`    <item index="${i}" name="row ${i}"/>`);
  longLines.push('</items>', '');
  const longPath = path.join(mapDir, 'maps/long.xml');
  const lineOf = (pos) => Number(/^Ln ([\d,]+),/.exec(pos)[1].replace(/,/g, ''));
  // Scrolls the view to a line without moving the caret; answers the line's height on the page.
  const showLine = async (n) => {
    await page.evaluate((n) => {
      const sc = document.querySelector('#xmlEditor .xe-scroll');
      sc.scrollTop = 6 + (n - 1) * 19 - sc.clientHeight / 2;
    }, n);
    // The numbers are drawn again as the view scrolls: find the line's number and measure it in one
    // step, so a redraw between the two cannot leave a number that is gone.
    const middle = await page.waitForFunction((n) => {
      const shown = [...document.querySelectorAll('#xmlEditor .xe-nums-in div')].find((d) => d.textContent === String(n));
      if (!shown) return null;
      const box = shown.getBoundingClientRect();
      return box.height > 0 ? box.y + box.height / 2 : null;
    }, n);
    return middle.jsonValue();
  };
  // The text a copy gives: what the editor put into the copy event, or else the text area's selection.
  const copied = async () => {
    await page.evaluate(() => {
      window.xeCopied = null;
      const ta = document.querySelector('#xmlEditor textarea');
      document.addEventListener('copy', (e) => {
        window.xeCopied = e.defaultPrevented ? e.clipboardData.getData('text/plain') : ta.value.slice(ta.selectionStart, ta.selectionEnd);
      }, { once: true });
    });
    await page.keyboard.press('Control+c');
    await page.waitForFunction(() => window.xeCopied !== null);
    return page.evaluate(() => window.xeCopied);
  };

  await t.test('in a file of 20,000 lines Shift+click selects from line 10 to line 15,000', async () => {
    await page.keyboard.press('Escape');
    await Promise.race([win.waitFor({ state: 'detached' }), question.waitFor()]);
    if (await question.isVisible()) await question.getByRole('button', { name: 'Discard' }).click();
    await win.waitFor({ state: 'detached' });
    fs.writeFileSync(longPath, longLines.join('\r\n'));
    await page.evaluate(async () => {
      const { openXmlEditor } = await import('/xmleditor/editor.js');
      await openXmlEditor('maps/long.xml');
    });
    await win.locator('.xe-path', { hasText: 'maps/long.xml' }).waitFor();
    const sc = await win.locator('.xe-scroll').boundingBox();
    await page.mouse.click(sc.x + 2, await showLine(10));
    assert.equal(await caret.textContent(), 'Ln 10, Col 1');
    const y = await showLine(15000);
    await page.keyboard.down('Shift');
    await page.mouse.click(sc.x + sc.width - 40, y);
    await page.keyboard.up('Shift');
    assert.equal(await caret.textContent(), `Ln 15,000, Col ${longLines[14999].length + 1}`);
    assert.equal(await copied(), longLines.slice(9, 15000).join('\n'));
  });

  await t.test('Shift with a key keeps the anchor far away, and typing replaces the whole selection', async () => {
    await page.keyboard.press('Shift+ArrowDown');
    await page.keyboard.press('Shift+ArrowDown');
    assert.equal(await caret.textContent(), `Ln 15,002, Col ${longLines[14999].length + 1}`);
    assert.equal(await copied(), longLines.slice(9, 15001).join('\n') + '\n' + longLines[15001].slice(0, longLines[14999].length));
    await page.keyboard.type('X');
    assert.equal(await caret.textContent(), 'Ln 10, Col 2');
    await text.press('Control+a');
    const typed = longLines.slice(0, 9).concat(['X' + longLines[15001].slice(longLines[14999].length)], longLines.slice(15002));
    assert.equal(await copied(), typed.join('\n'));
    await text.press('Control+z');
    await win.locator('.tag', { hasText: 'unsaved' }).waitFor({ state: 'hidden' });
    await text.press('Control+a');
    assert.equal(await copied(), longLines.join('\n'), 'undo brings every line back');
  });

  await t.test('a word selected in view, then scrolled away from, is extended by Shift+click', async () => {
    const sc = await win.locator('.xe-scroll').boundingBox();
    const cw = await page.evaluate(() => {
      const c = document.createElement('canvas').getContext('2d');
      c.font = '13px Consolas, "Cascadia Mono", "Courier New", monospace';
      return c.measureText('M').width || 7.15;
    });
    await page.mouse.dblclick(sc.x + 6 + 6.5 * cw, await showLine(300));
    assert.equal(await text.evaluate((ta) => ta.value.slice(ta.selectionStart, ta.selectionEnd)), 'item');
    const y = await showLine(100);
    await page.keyboard.down('Shift');
    await page.mouse.click(sc.x + 2, y);
    await page.keyboard.up('Shift');
    assert.equal(await caret.textContent(), 'Ln 100, Col 1');
    const wordAt = longLines[299].indexOf('item');
    assert.equal(await copied(), longLines.slice(99, 299).join('\n') + '\n' + longLines[299].slice(0, wordAt));
  });

  await t.test('a drag past the bottom edge scrolls and extends the selection; deleting it is saved', async () => {
    const sc = await win.locator('.xe-scroll').boundingBox();
    await page.mouse.move(sc.x + 2, await showLine(5000));
    await page.mouse.down();
    const below = Math.min(sc.y + sc.height + 60, page.viewportSize().height - 2);
    await page.mouse.move(sc.x + 2, below, { steps: 5 });
    // The view scrolls while the pointer stays below it, well past the lines held around line 5,000.
    await page.waitForFunction(() => Number(/Ln ([\d,]+)/.exec(document.querySelector('#xmlEditor .xe-pos').textContent)[1]
      .replace(/,/g, '')) > 5600);
    await page.mouse.up();
    const pos = await caret.textContent();
    const head = lineOf(pos);
    assert.match(pos, /, Col 1$/);
    assert.equal(await win.locator(`.xe-nums-in div:text-is("${head}")`).count(), 1, 'the view shows where the selection ends');
    assert.equal(await copied(), longLines.slice(4999, head - 1).join('\n') + '\n');

    await page.keyboard.press('Delete');
    assert.equal(await caret.textContent(), 'Ln 5,000, Col 1');
    const unsaved = win.locator('.tag', { hasText: 'unsaved' });
    await unsaved.waitFor();
    await page.keyboard.press('Control+s');
    await unsaved.waitFor({ state: 'hidden' });
    const expected = longLines.slice(0, 4999).concat(longLines.slice(head - 1)).join('\r\n');
    assert.deepEqual(fs.readFileSync(longPath), Buffer.from(expected), 'the lines selected are gone, every other byte kept');
  });

  assert.deepEqual(pageErrors, []);
});
