// Escape always silences read-aloud, whatever has focus, and the chat site never sees the key
// (sites use Escape to cancel a generation or close a dialog).
import { callHook } from './hooks.js';

export const ESCAPE_DEBOUNCE_MS = 250;
const BODY_DELAY_MS = 500;

function isEscape(event) {
  return event.key === 'Escape' || event.code === 'Escape' || event.keyCode === 27;
}

export function createHardEscStop({ window: win, hooks, stopVoice, now = () => Date.now() }) {
  const doc = win.document;
  let lastStop = -Infinity;
  let installed = false;

  function onKey(event) {
    try {
      if (!isEscape(event)) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      event.stopPropagation();
      callHook(hooks, 'hfEnd', 'escape');
      callHook(hooks, 'closeAboutPanel');
      callHook(hooks, 'closeReadMenu');
      callHook(hooks, 'cancelReadFromHereMode', 'escape');
      // Key-down and key-up of one press both arrive here: one press sends one stop.
      const t = now();
      if (t - lastStop > ESCAPE_DEBOUNCE_MS) {
        lastStop = t;
        stopVoice('escape');
        callHook(hooks, 'markManualReadStopped');
      }
    } catch (err) {
      console.warn('[AI Sayvo] Escape stop failed:', err);
    }
  }

  function listenOn(target) {
    if (!target) return;
    target.addEventListener('keydown', onKey, true);
    target.addEventListener('keyup', onKey, true);
  }

  function installHardEscStop() {
    if (installed) return;
    installed = true;
    listenOn(win);
    listenOn(doc);
    listenOn(doc.documentElement);
    win.setTimeout(() => listenOn(doc.body), BODY_DELAY_MS);
    console.log('[AI Sayvo] Hard ESC stop installed.');
  }

  return { installHardEscStop, onKey };
}
