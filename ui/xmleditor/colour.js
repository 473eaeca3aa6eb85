// The XML editor's colouring of a line and the open text held as its lines, with the colouring
// state each line starts in.

// ---- colouring ----

// Colouring states at the start or end of a line.
const S_TEXT = 0, S_COMMENT = 1, S_TAG = 2, S_DQ = 3, S_SQ = 4, S_CDATA = 5, S_DECL = 6;

const esc = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const NAME_STOP = ' \t\r\n<>/=?"\'';
const isSpace = (c) => c === ' ' || c === '\t' || c === '\r' || c === '\n' || c === '\f' || c === '\v';

function nameEnd(line, i) {
  while (i < line.length && !NAME_STOP.includes(line[i])) i++;
  return i;
}

// The piece up to and including `close`, or the rest of the line: [end, found].
function upTo(line, i, close) {
  const at = line.indexOf(close, i);
  return at < 0 ? [line.length, false] : [at + close.length, true];
}

// Plain text with entity references marked.
function textRun(line, from, to, out) {
  const piece = line.slice(from, to);
  out.push(piece.replace(/&[A-Za-z0-9_#]+;|[&<>]/g, (m) => (m.length > 1 ? `<span class="x-ent">${esc(m)}</span>` : esc(m))));
}

// Colours one line that starts in `state` into `out` (pieces of HTML; null to only follow the
// state) and answers the state it ends in.
export function xeLex(line, state, out = null) {
  const put = (cls, from, to) => {
    if (!out || to <= from) return;
    const piece = esc(line.slice(from, to));
    out.push(cls ? `<span class="x-${cls}">${piece}</span>` : piece);
  };
  const closers = { [S_COMMENT]: ['-->', 'com', S_TEXT], [S_DQ]: ['"', 'str', S_TAG], [S_SQ]: ['\'', 'str', S_TAG],
    [S_CDATA]: [']]>', 'cdata', S_TEXT], [S_DECL]: ['>', 'decl', S_TEXT] };
  let i = 0;
  while (i < line.length) {
    const closer = closers[state];
    if (closer) {
      const [end, found] = upTo(line, i, closer[0]);
      put(closer[1], i, end);
      i = end;
      if (found) state = closer[2];
      continue;
    }
    if (state === S_TEXT) {
      const lt = line.indexOf('<', i);
      const stop = lt < 0 ? line.length : lt;
      if (stop > i) {
        if (out) textRun(line, i, stop, out);
        i = stop;
        continue;
      }
      if (line.startsWith('<!--', i)) { put('com', i, i + 4); i += 4; state = S_COMMENT; continue; }
      if (line.startsWith('<![CDATA[', i)) { put('punct', i, i + 9); i += 9; state = S_CDATA; continue; }
      if (line.startsWith('<!', i)) { put('decl', i, i + 2); i += 2; state = S_DECL; continue; }
      const open = line.startsWith('</', i) || line.startsWith('<?', i) ? 2 : 1;
      put('punct', i, i + open);
      const end = nameEnd(line, i + open);
      put('tag', i + open, end);
      i = end;
      state = S_TAG;
      continue;
    }
    // Inside a tag.
    const c = line[i];
    if (isSpace(c)) {
      let end = i + 1;
      while (end < line.length && isSpace(line[end])) end++;
      put('', i, end);
      i = end;
    } else if (c === '>' || ((c === '/' || c === '?') && line[i + 1] === '>')) {
      const end = c === '>' ? i + 1 : i + 2;
      put('punct', i, end);
      i = end;
      state = S_TEXT;
    } else if (c === '=') {
      put('', i, i + 1);
      i++;
    } else if (c === '"' || c === '\'') {
      put('str', i, i + 1);
      i++;
      state = c === '"' ? S_DQ : S_SQ;
    } else if (c === '<') {
      state = S_TEXT;  // a tag left open: the "<" starts the next one
    } else {
      const end = nameEnd(line, i);
      if (end > i) {
        put('attr', i, end);
        i = end;
      } else {
        put('bad', i, i + 1);
        i++;
      }
    }
  }
  return state;
}

// ---- the document ----

// The open text as its lines, with the colouring state each line starts in. `valid` is the last
// line whose state is known; after an edit the states further down are kept as a hint (`hint`:
// a run of lines whose states were followed one from the other), and the colouring takes them
// over once it meets them again.
export function makeDoc(text) {
  const lines = text.split('\n');
  return { lines, length: text.length, states: new Uint8Array(lines.length + 1), valid: 0, hint: null, version: 0 };
}

// The whole text, joined only when asked for (saving and the checks) and kept until the next edit.
export function docText(doc) {
  if (doc.joinedAt !== doc.version) { doc.joined = doc.lines.join('\n'); doc.joinedAt = doc.version; }
  return doc.joined;
}

// The run of states that stays followed after lines [a, bOld) are replaced: the part at or after
// bOld of the known states and of the hint, merged when they touch.
function keptRun(doc, bOld) {
  const runs = [];
  if (doc.valid >= bOld) runs.push([bOld, doc.valid]);
  if (doc.hint && doc.hint.to >= Math.max(doc.hint.from, bOld)) runs.push([Math.max(doc.hint.from, bOld), doc.hint.to]);
  if (!runs.length) return null;
  if (runs.length === 2 && runs[1][0] <= runs[0][1]) return [runs[0][0], Math.max(runs[0][1], runs[1][1])];
  return runs[runs.length - 1];
}

// Replaces lines [a, bOld) of the document with `fresh`.
export function replaceLines(doc, a, bOld, fresh) {
  const removed = doc.lines.slice(a, bOld);
  const oldChars = removed.reduce((n, s) => n + s.length, 0) + removed.length;
  const newChars = fresh.reduce((n, s) => n + s.length, 0) + fresh.length;
  const run = keptRun(doc, bOld);
  const delta = fresh.length - (bOld - a);
  if (fresh.length < 10000) doc.lines.splice(a, bOld - a, ...fresh);
  else doc.lines = doc.lines.slice(0, a).concat(fresh, doc.lines.slice(bOld));
  const states = new Uint8Array(doc.lines.length + 1);
  states.set(doc.states.subarray(0, a + 1));
  states.set(doc.states.subarray(bOld), bOld + delta);
  doc.states = states;
  doc.valid = Math.min(doc.valid, a);
  doc.hint = run ? { from: run[0] + delta, to: run[1] + delta } : null;
  doc.length += newChars - oldChars;
  doc.version++;
  return removed;
}

// A line that starts in text, holds no "<!" and closes every tag it opens (outside quoted values)
// ends in text as well: checked by one expression, much quicker than colouring it.
const CLOSED_LINE = /^[^<]*(?:<[^>"']*(?:(?:"[^"]*"|'[^']*')[^>"']*)*>[^<]*)*$/;

function endState(line, state) {
  if (state === S_TEXT && !line.includes('<!') && CLOSED_LINE.test(line)) return S_TEXT;
  return xeLex(line, state);
}

// Follows the colouring up to the start of line `upto` (inclusive).
export function knowStates(doc, upto) {
  upto = Math.min(upto, doc.lines.length);
  const { lines, states } = doc;
  while (doc.valid < upto) {
    const i = doc.valid;
    const state = endState(lines[i], states[i]);
    const hint = doc.hint;
    if (hint && i + 1 >= hint.from && i + 1 <= hint.to && states[i + 1] === state) {
      doc.valid = hint.to;
      doc.hint = null;
      continue;
    }
    states[i + 1] = state;
    doc.valid = i + 1;
    if (hint && doc.valid >= hint.from) {
      hint.from = doc.valid + 1;
      if (hint.from > hint.to) doc.hint = null;
    }
  }
}
