// The browser's "read-from-here" keyboard command, passed on by the background worker to
// the tab it was pressed in: Re-read from here at the caret or the selection, as the Repeat
// menu's item does when chosen with a key.
import { READ_FROM_HERE } from '../../shared/messages.js';
import { log } from '../../shared/log.js';

export function createReadFromHereCommand({ runtime, repeat, voiceMode = null }) {
  function onMessage(message) {
    if (!message || message.type !== READ_FROM_HERE) return undefined;
    try {
      if (voiceMode) voiceMode.hfEnd('manual replay');
      repeat.readFromHereAtSelection();
    } catch (err) {
      log('Re-read from here command failed:', err && err.message ? err.message : String(err));
    }
    // No reply.
    return undefined;
  }

  function start(signal) {
    const events = runtime && runtime.onMessage;
    if (!events || typeof events.addListener !== 'function') return;
    events.addListener(onMessage);
    if (signal) signal.addEventListener('abort', () => events.removeListener(onMessage), { once: true });
  }

  return { start, onMessage };
}
