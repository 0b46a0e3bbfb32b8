// Escape always silences read-aloud, whatever has focus, and the chat site never sees the key
// (sites use Escape to cancel a generation or close a dialog). Every feature hears the press
// as stopAll (Voice Mode ends its session, the control closes its menus, Re-read from here
// leaves its pointing mode); the helper gets one stop per press.
import { EVENTS } from '../core/events.js';
import { log, warn } from '../../shared/log.js';

export const ESCAPE_DEBOUNCE_MS = 250;
const BODY_DELAY_MS = 500;

function isEscape(event) {
  return event.key === 'Escape' || event.code === 'Escape' || event.keyCode === 27;
}

export function createHardEscStop({ window: win, bus, stopVoice, readAloud, now = () => Date.now() }) {
  const doc = win.document;
  let lastStop = -Infinity;
  let installed = false;

  function onKey(event) {
    try {
      if (!isEscape(event)) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      event.stopPropagation();
      bus.emit(EVENTS.stopAll, { reason: 'escape' });
      // Key-down and key-up of one press both arrive here: one press sends one stop.
      const t = now();
      if (t - lastStop > ESCAPE_DEBOUNCE_MS) {
        lastStop = t;
        stopVoice('escape');
        readAloud.markManualReadStopped();
      }
    } catch (err) {
      warn('Escape stop failed:', err);
    }
  }

  function listenOn(target, signal) {
    if (!target) return;
    target.addEventListener('keydown', onKey, { capture: true, signal });
    target.addEventListener('keyup', onKey, { capture: true, signal });
  }

  function installHardEscStop(signal) {
    if (installed) return;
    installed = true;
    listenOn(win, signal);
    listenOn(doc, signal);
    listenOn(doc.documentElement, signal);
    win.setTimeout(() => listenOn(doc.body, signal), BODY_DELAY_MS);
    log('Hard ESC stop installed.');
  }

  return { installHardEscStop, onKey, start: installHardEscStop };
}
