// What the XML editor's parts call of each other against the way they import: each fills in its own
// as it loads (the editor imports every part before a file opens), so that the text window asks the
// view to draw, an edit tells the typing, and a save or a keystroke redraws the editor's head,
// while no part imports a part that imports it back.
export const xeParts = {
  drawHead: null, openFile: null, // editor.js
  afterEdit: null, // typing.js
  schedule: null, revealLater: null, caretMoved: null, // view.js
};
