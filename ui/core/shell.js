// The page's access to the program: command calls, events and the open dialog.

import { pathDialog } from './dialogs.js';
import { toast } from './dom.js';

// The page talks to the local server: commands as POST /invoke/<name> with the launch token,
// events as Server-Sent Events. Without a token in the page's address there is no shell.
export const vrnShell = (() => {
  const token = new URLSearchParams(location.search).get('token') || '';
  // The window this page is: the game-log window has a page of its own.
  const windowLabel = location.pathname.endsWith('/gamelog.html') ? 'gamelog' : 'main';
  const NOT_IN_APP = 'Not running inside the app.';
  const NOT_ITS_ANSWER = (status) => 'The program did not answer this request itself' + (status === 200 ? '' : ` (HTTP ${status})`) +
    ': something between the page and the program answered instead, or the program was restarted. Reload the page and try again.';

  async function invoke(name, args) {
    let res;
    try {
      res = await postArgs(name, args);
    } catch (e) {
      throw new Error(String((e && e.message) || e));
    }
    return readAnswer(res);
  }

  // The one place an answer of the program is read. Its refusals are plain text with their code
  // and field beside them, its results JSON; anything else (a web page of a proxy, an error page
  // after a restart) did not come from it, and the page says so instead of showing a parse error.
  async function readAnswer(res) {
    const text = await res.text();
    if (res.status !== 200) {
      const own = (res.headers.get('content-type') || '').startsWith('text/plain');
      const error = new Error(own ? text : NOT_ITS_ANSWER(res.status));
      error.code = res.headers.get('x-vrn-error-code') || '';
      const field = res.headers.get('x-vrn-error-field');
      error.field = field ? decodeURIComponent(field) : '';
      throw error;
    }
    if (text === '') return null;
    try {
      return JSON.parse(text);
    } catch {
      throw new Error(NOT_ITS_ANSWER(res.status));
    }
  }

  // A command that answers bytes with their media type: the bytes as a Blob, or null when it
  // answered JSON (null: there is nothing to show).
  // The command called with its arguments as JSON, the response as it came.
  function postArgs(name, args) {
    if (!token) throw new Error(NOT_IN_APP);
    return fetch('/invoke/' + encodeURIComponent(name), {
      method: 'POST',
      headers: { 'content-type': 'application/json', 'x-vrn-token': token },
      body: JSON.stringify(args || {}),
    });
  }

  async function invokeBlob(name, args) {
    const res = await postArgs(name, args);
    if (res.status !== 200) return readAnswer(res);
    if ((res.headers.get('content-type') || '').startsWith('application/json')) return null;
    return res.blob();
  }

  // A command that takes bytes: `body` (a Blob, its parts given as they lie) as its body, and
  // `headers` (name -> text) for what it needs beside them, each percent-encoded. Its answer is
  // read as every answer is.
  async function invokeBytes(name, body, headers = {}) {
    if (!token) throw new Error(NOT_IN_APP);
    const sent = { 'content-type': 'application/octet-stream', 'x-vrn-token': token };
    for (const [key, value] of Object.entries(headers)) sent[key] = encodeURIComponent(value);
    let res;
    try {
      res = await fetch('/invoke/' + encodeURIComponent(name), { method: 'POST', headers: sent, body });
    } catch (e) {
      throw new Error(String((e && e.message) || e));
    }
    return readAnswer(res);
  }

  // A command that answers raw bytes: them as an ArrayBuffer, as they arrived.
  async function invokeBuffer(name, args) {
    const res = await postArgs(name, args);
    if (res.status !== 200) return readAnswer(res);
    return res.arrayBuffer();
  }

  const handlers = {};
  const endedHandlers = [];
  let source = null;
  // Once the program says it ends, the stream is closed rather than tried again every few
  // seconds; a page of an earlier start is refused by the next program and stays closed too.
  function openSource() {
    source = new EventSource('/events?window=' + windowLabel + '&token=' + encodeURIComponent(token));
    source.addEventListener('program-ended', () => {
      source.close();
      for (const h of endedHandlers) h();
    });
  }
  function onEnded(fn) {
    endedHandlers.push(fn);
  }
  function stopListening() {
    if (source) source.close();
  }
  function listen(event, fn) {
    if (!token) return;
    if (!source) openSource();
    if (!handlers[event]) {
      handlers[event] = [];
      source.addEventListener(event, (e) => {
        let payload = null;
        try { payload = JSON.parse(e.data); } catch { payload = e.data; }
        for (const h of handlers[event]) h(payload);
      });
    }
    handlers[event].push(fn);
  }

  // The native open dialog when the program runs its own window; the server answers 404 when it
  // has none, and from then on the page asks for the path in its own dialog. One native dialog is
  // open at a time: asked again meanwhile, the program brings it to the front and answers so
  // (`dialogOpen`), and the call resolves as cancelled.
  const DIALOG_OPEN = 'A file dialog is already open: choose there, or cancel it first.';
  let nativeDialog = !!token;
  async function openDialog(opts) {
    opts = opts || {};
    if (nativeDialog) {
      try {
        const res = await fetch('/dialog/open', {
          method: 'POST',
          headers: { 'content-type': 'application/json', 'x-vrn-token': token },
          body: JSON.stringify(opts),
        });
        if (res.status === 200) return JSON.parse(await res.text());
        if (res.status === 404) nativeDialog = false;
        if (res.status === 409 && (await res.json()).dialogOpen) {
          toast(DIALOG_OPEN);
          return null;
        }
      } catch { /* no answer: the page's own dialog below */ }
    }
    return pathDialog(opts);
  }
  const dialog = { open: openDialog };

  return { present: !!token, token, invoke, invokeBlob, invokeBytes, invokeBuffer, readAnswer, listen, onEnded, stopListening, dialog };
})();

export const invoke = vrnShell.invoke;
export const dialog = vrnShell.dialog;
export const invokeBlob = vrnShell.invokeBlob;
export const invokeBytes = vrnShell.invokeBytes;
export const invokeBuffer = vrnShell.invokeBuffer;
export const readAnswer = vrnShell.readAnswer;

// The map's overview picture as an object URL (the caller revokes it when done), or null when
// the map has none.
export async function mapPictureUrl(id) {
  const blob = await invokeBlob('map_picture', { id });
  return blob ? URL.createObjectURL(blob) : null;
}
