// The control's offline look: while the page's poll gets no answer from the helper, a small
// badge on the control says so, before anyone starts speaking into a dictation that could
// not be transcribed (a recording made meanwhile is kept with Retry).
import { EVENTS } from '../core/events.js';
import { CONTROL_ID } from './floating-control.js';

export const OFFLINE_BADGE_ID = 'tovik-helper-offline';
export const OFFLINE_TEXT = 'AI Sayvo is not running: start it to dictate and hear replies.';

export function createHelperOffline({ window: win, bus, isOffline = () => false }) {
  const doc = win.document;

  function paint(offline) {
    const root = doc.getElementById(CONTROL_ID);
    let badge = doc.getElementById(OFFLINE_BADGE_ID);
    if (!offline || !root) {
      if (badge) badge.remove();
      return;
    }
    if (badge) return;
    badge = doc.createElement('div');
    badge.id = OFFLINE_BADGE_ID;
    badge.setAttribute('role', 'status');
    badge.setAttribute('title', OFFLINE_TEXT);
    badge.textContent = 'AI Sayvo offline';
    for (const [k, v] of Object.entries({
      position: 'absolute', left: '0', bottom: '100%', 'margin-bottom': '6px', background: '#7f1d1d', color: '#fff',
      'font-family': 'system-ui, -apple-system, Segoe UI, sans-serif', 'font-size': '12px', 'font-weight': '700',
      padding: '3px 8px', 'border-radius': '999px', 'white-space': 'nowrap', 'pointer-events': 'none',
    })) badge.style.setProperty(k, v);
    root.append(badge);
  }

  return {
    paint,
    start(signal) {
      bus.on(EVENTS.helperStatus, 'helper offline', ({ online }) => paint(!online), signal);
      paint(isOffline());
      if (signal) signal.addEventListener('abort', () => paint(false), { once: true });
    },
  };
}
