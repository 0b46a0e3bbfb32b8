// The page's one polite live region: what the product is doing (recording, transcribing,
// text inserted or kept, a failure and its reason, Voice Mode's phase) is spoken by screen
// readers from here, without ever moving focus. Any feature may call announce(text).
//
// The region exists before its first message (a live region added together with its text is
// often not read), is visually hidden but not display:none (that would silence it), and a
// message equal to the last one is changed by one invisible character so that it is read
// again.
import { EVENTS } from './events.js';

export const ANNOUNCER_ID = 'tovik-live-announcer';
const NBSP = '\u00a0';

const HIDDEN_STYLE = {
  position: 'fixed', width: '1px', height: '1px', padding: '0', margin: '-1px', overflow: 'hidden',
  clip: 'rect(0, 0, 0, 0)', 'clip-path': 'inset(50%)', 'white-space': 'nowrap', border: '0', left: '0', top: '0',
};

// What the voice session's phase is called when read out; a single-turn session (the Mic)
// is announced by the dictation's own texts instead.
export function voicePhaseMessage(label, session, wasOn) {
  const on = Boolean(session) && !session.single;
  if (on) return label ? `Voice Mode: ${label}` : 'Voice Mode on';
  return wasOn ? 'Voice Mode off' : '';
}

export function createAnnouncer({ window: win }) {
  const doc = win.document;
  let region = null;
  let last = '';

  function ensure() {
    if (region && region.isConnected) return region;
    region = doc.getElementById(ANNOUNCER_ID);
    if (!region) {
      region = doc.createElement('div');
      region.id = ANNOUNCER_ID;
      region.setAttribute('role', 'status');
      region.setAttribute('aria-live', 'polite');
      region.setAttribute('aria-atomic', 'true');
      for (const [k, v] of Object.entries(HIDDEN_STYLE)) region.style.setProperty(k, v);
      doc.documentElement.append(region);
    }
    return region;
  }

  function announce(message) {
    const text = String(message ?? '').replace(/\s+/g, ' ').trim();
    if (!text) return '';
    const node = ensure();
    const spoken = node.textContent === text ? `${text}${NBSP}` : text;
    node.textContent = spoken;
    last = text;
    return spoken;
  }

  // The indicator's texts, read out as they are shown: every method of the dictation
  // indicator that puts a text on the page also says it here.
  function speakingIndicator(indicator) {
    return {
      ...indicator,
      showDictationIndicator(message, mode) {
        indicator.showDictationIndicator(message, mode);
        announce(message);
      },
      updateDictationIndicator(message, mode) {
        const before = indicator.element();
        const text = before ? before.textContent : null;
        indicator.updateDictationIndicator(message, mode);
        // A notice on show is not replaced, so nothing new is said.
        if (before && before.textContent !== text) announce(message);
      },
      showDictationFailure(reason) {
        indicator.showDictationFailure(reason);
        announce(`Tovik Dictation failed: ${reason}`);
      },
      showKeptTranscript(text, reason) {
        indicator.showKeptTranscript(text, reason);
        announce(`Tovik Dictation: ${reason}. Your words are kept in a notice with a Copy text button.`);
      },
    };
  }

  // Prompt insertion that says when dictated text went into the composer.
  function speakingPrompt(prompt) {
    return {
      ...prompt,
      insertTextIntoPrompt(...args) {
        const ok = prompt.insertTextIntoPrompt(...args);
        if (ok) announce('Tovik Dictation: text inserted into the prompt box.');
        return ok;
      },
    };
  }

  function start(signal, bus = null) {
    ensure();
    if (bus) {
      let wasOn = false;
      let lastPhase = '';
      bus.on(EVENTS.voiceChanged, 'announcer', ({ label, session }) => {
        const message = voicePhaseMessage(label, session, wasOn);
        wasOn = Boolean(session) && !session.single;
        if (message && message !== lastPhase) announce(message);
        lastPhase = message;
      }, signal);
      bus.on(EVENTS.readNotice, 'announcer', ({ title }) => {
        announce(title || 'Repeat options: nothing to read yet.');
      }, signal);
    }
    if (signal) signal.addEventListener('abort', () => {
      if (region) region.remove();
      region = null;
    }, { once: true });
  }

  return {
    start,
    announce,
    speakingIndicator,
    speakingPrompt,
    element: () => region,
    get last() {
      return last;
    },
  };
}
