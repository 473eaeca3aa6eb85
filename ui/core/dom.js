// Small helpers every view uses: element lookup and building, remembered values, number and size
// texts, the toast and the busy overlay.

export const $ = (id) => document.getElementById(id);

// Values the page remembers between starts (the open map, folded lists).
export const store = {
  get(key) {
    try { return localStorage.getItem(key) || ''; } catch { return ''; }
  },
  set(key, value) {
    try {
      if (value === '' || value === null || value === undefined) localStorage.removeItem(key);
      else localStorage.setItem(key, String(value));
    } catch { /* storage errors are ignored */ }
  },
};

export function el(tag, attrs, ...children) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (v === false || v === null || v === undefined) continue;
    if (k === 'class') node.className = v;
    else if (k.startsWith('on') && typeof v === 'function') node.addEventListener(k.slice(2), v);
    else if (k === 'style') node.style.cssText = v;
    else if (v === true) node.setAttribute(k, '');
    else node.setAttribute(k, String(v));
  }
  for (const c of children.flat(3)) {
    if (c === null || c === false || c === undefined) continue;
    node.append(c instanceof Node ? c : String(c));
  }
  return node;
}

export const errText = (e) => (e && e.message !== undefined ? e.message : String(e));

export function plural(n, word) {
  return n.toLocaleString('en-US') + ' ' + word + (n === 1 ? '' : 's');
}

export function fmtBytes(n) {
  if (n >= 1073741824) return (n / 1073741824).toFixed(2) + ' GB';
  if (n >= 1048576) return (n / 1048576).toFixed(1) + ' MB';
  if (n >= 1024) return (n / 1024).toFixed(0) + ' KB';
  return n + ' B';
}

export const isShown = (id) => !$(id).hidden;

// ---- toast and busy ----

let toastTimer = null;
export function toast(text, error = false) {
  const t = $('toast');
  t.textContent = text;
  t.className = 'toast' + (error ? ' error' : '');
  t.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { t.hidden = true; }, error ? 10000 : 5000);
}

// Runs the task behind the busy overlay. A failure is shown as an error toast and answers undefined.
export async function busy(text, task) {
  $('busyText').textContent = text || 'Working…';
  $('busy').hidden = false;
  try {
    return await task();
  } catch (e) {
    toast(errText(e), true);
    return undefined;
  } finally {
    $('busy').hidden = true;
  }
}
