// What the XML editor says to the user, in one table.

import { fmtCount } from '../core/dom.js';

export const TEXTS = {
  title: 'Edit XML',
  listing: 'Looking up the map\'s XML files…',
  noFiles: 'This map has no XML files.',
  reading: 'Reading the file…',
  saving: 'Backing up and saving the file…',
  discard: (path) => `The changes to ${path} are not saved.`,
  discardTitle: 'Discard the changes?',
  saved: (path) => `Saved ${path}. How it was before is on the Backups tab.`,
  notWellFormed: (path, p) => `${path} is not well-formed XML yet:\n\n` +
    (p.line ? `Line ${p.line}, column ${p.column}: ` : '') + p.message + TEXTS.cannotLoad,
  saveAnyway: 'Save it anyway?',
  cannotLoad: '\n\nThe game cannot load the file like this.',
  conflictTitle: 'The file changed on disk',
  conflictNote: 'What changed on disk since it was opened here (− as it was opened, + as it is now):',
  conflictChoices: 'Save over writes your text over the file (how it is now stays on the Backups tab). ' +
    'Keep my text aside copies your text to the clipboard and shows the file as it is now. Reload discards your changes.',
  conflictSame: 'The lines are the same; only the bytes differ (line endings, encoding or the byte-order mark).',
  conflictMore: (n) => `… and ${fmtCount(n)} more changed ${n === 1 ? 'line' : 'lines'}.`,
  readingDisk: 'Reading the file as it is on disk…',
  keptAside: (path) => `Your text of ${path} is on the clipboard; the file shows as it is on disk now.`,
  noClipboard: 'Could not reach the clipboard, so nothing was reloaded: your text stays in the editor.',
  wellFormed: '✓ Well-formed XML',
  tooLong: 'Too long to check while typing.',
  problemTitle: 'Go to where the file stops being readable',
  notesTitle: 'What the game would ignore or cannot read, from its own XML schemas. Click to go there; click again for the next one.',
  noMatchFiles: 'No file matches.',
  backAtTop: 'Back at the top',
  backAtEnd: 'Back at the end',
  notFound: 'Not found',
};
