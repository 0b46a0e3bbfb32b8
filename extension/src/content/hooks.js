// Functions and state that other parts of the content script install here as they are built
// (the voice session, the Repeat cache, the floating control's menus). A hook that is not
// installed is simply skipped, which is also what happens when its feature is idle.
export function createHooks() {
  return {
    // The page-wide voice session record (single, phase, started, ...), or null.
    hf: null,
    hfRouteOK: null,
    hfPaint: null,
    hfEnd: null,
    hfWaitForPlayback: null,
    setLastReadableText: null,
    markManualReadStopped: null,
    cancelReadFromHereMode: null,
    closeAboutPanel: null,
    closeReadMenu: null,
  };
}

// Calls an installed hook; its failure is logged, never thrown to the caller.
export function callHook(hooks, name, ...args) {
  const fn = hooks[name];
  if (typeof fn !== 'function') return undefined;
  try {
    return fn(...args);
  } catch (err) {
    console.warn(`[AI Sayvo] ${name} failed:`, err);
    return undefined;
  }
}
