// A change signal that a feature's parts raise and its tab answers: a part says what changed, the
// tab reads and draws again, so that no part imports its tab.
export function changeSignal() {
  const handlers = new Set();
  return {
    on(fn) {
      handlers.add(fn);
      return () => handlers.delete(fn);
    },
    // Resolves once every handler has done its work (a read, a drawing).
    emit(what) {
      return Promise.all([...handlers].map((fn) => fn(what)));
    },
  };
}
