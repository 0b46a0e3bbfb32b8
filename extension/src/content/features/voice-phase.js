// Voice Mode's phase, on the page while a continuous session runs: one line at the top
// centre (clear of the composer, the control and the dictation indicator below) that says
// what the session is doing, readable at a glance and announced to screen readers. A
// single-turn dictation has the dictation indicator instead.
import { EVENTS } from '../core/events.js';

export const VOICE_PHASE_ID = 'tovik-voice-mode-phase';

export const PHASE_TEXTS = Object.freeze({
  listening: 'Voice Mode: listening',
  transcribing: 'Voice Mode: transcribing what you said',
  sending: 'Voice Mode: sending',
  'waiting for reply': 'Voice Mode: waiting for the reply',
  'reading aloud': 'Voice Mode: reading the reply aloud',
});

function css(el, rules) {
  for (const [k, v] of Object.entries(rules)) el.style.setProperty(k, String(v));
}

export function createVoicePhase({ window: win, bus }) {
  const doc = win.document;
  let line = null;

  function remove() {
    if (line) line.remove();
    line = null;
  }

  function show(text, phase) {
    if (!line) {
      line = doc.createElement('div');
      line.id = VOICE_PHASE_ID;
      // Read out by the page's one live region (core/announcer.js), not a second one here.
      css(line, {
        position: 'fixed', left: '50%', top: '12px', transform: 'translateX(-50%)', 'z-index': '2147483646',
        background: '#6d28d9', color: '#fff', 'font-family': 'system-ui, -apple-system, Segoe UI, sans-serif',
        'font-size': '14px', 'font-weight': '700', padding: '8px 16px', 'border-radius': '999px',
        'box-shadow': '0 6px 24px rgba(0,0,0,.3)', 'pointer-events': 'none', 'white-space': 'nowrap',
      });
      doc.documentElement.append(line);
    }
    line.dataset.phase = phase;
    if (line.textContent !== text) line.textContent = text;
  }

  function paint({ label, session }) {
    const text = PHASE_TEXTS[label];
    if (!session || session.single || !text) {
      if (!session || session.single || label === 'off') remove();
      return;
    }
    show(text, label);
  }

  return {
    element: () => line,
    paint,
    start(signal) {
      bus.on(EVENTS.voiceChanged, 'voice phase', paint, signal);
      if (signal) signal.addEventListener('abort', remove, { once: true });
    },
  };
}
