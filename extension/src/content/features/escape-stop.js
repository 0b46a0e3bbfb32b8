// Escape always silences read-aloud, whatever has focus. Every feature hears the press as
// stopAll (Voice Mode ends its session, the control closes its menus, Re-read from here
// leaves its pointing mode); the helper gets one stop per press. The chat site still gets the
// key (its own Escape closes a dialog or cancels an edit) unless the press stopped or closed
// something of ours the page knows was active: then the press was ours alone.
import { EVENTS } from '../core/events.js';
import { log, warn } from '../../shared/log.js';

export const ESCAPE_DEBOUNCE_MS = 250;
const BODY_DELAY_MS = 500;

function isEscape(event) {
  return event.key === 'Escape' || event.code === 'Escape' || event.keyCode === 27;
}

// isActive: whether anything of ours is running or open (a voice session, the microphone,
// a manual read, the pointing mode, a menu of the control).
export function createHardEscStop({
  window: win, bus, stopVoice, readAloud, now = () => Date.now(), isActive = () => true,
}) {
  const doc = win.document;
  let lastStop = -Infinity;
  let installed = false;
  // Key-down decides for the whole press: its key-up goes where the key-down went.
  let pressWasOurs = false;
  let handled = null;

  function onKey(event) {
    try {
      // The same event reaches several of our listeners (window, document, root, body).
      if (!isEscape(event) || handled === event) return;
      handled = event;
      if (event.type === 'keydown') pressWasOurs = Boolean(isActive());
      if (pressWasOurs) {
        event.preventDefault();
        event.stopImmediatePropagation();
        event.stopPropagation();
      }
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
