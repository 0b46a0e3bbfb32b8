// Read-aloud: turns a reply into the utterance the helper speaks, decides whether it is the
// playback of the current voice session, and keeps what Repeat needs (the last readable
// text, whether a manual read is playing). Connectors call speakText; Repeat will too.
import { EVENTS } from '../core/events.js';
import { log } from '../../shared/log.js';
import { getErrorMessage } from '../errors.js';
import {
  cleanForTts, cleanMultilingualForTts, cleanText, detectTovikResponseLanguage, isJunkText,
} from '../text.js';

const FOREIGN_SCRIPT = /[\u0370-\u052f\u0590-\u097f\u3040-\u30ff\u3400-\u9fff\uac00-\ud7af]/;

// The voice session as read-aloud sees it; a page without Voice Mode has none.
export const NO_VOICE = Object.freeze({
  session: () => null,
  hfRouteOK: () => false,
  hfPaint: () => {},
  hfEnd: () => {},
});

export function createReadAloud({ window: win, client, site, bus, voice = NO_VOICE, now = () => Date.now() }) {
  let lastReadableText = '';
  let manualReadActive = false;

  function setLastReadableText(text) {
    lastReadableText = String(text ?? '');
  }

  async function speakText(text, options = {}) {
    try {
      if (client.isBridgeTabBackgrounded()) {
        log('Skipping local readback from background tab:', site.label);
        return;
      }
      const raw = String(text ?? '');
      // The reply's own language decides the voice, never the dictation language.
      const language = detectTovikResponseLanguage(raw);
      const keepUnicode = (language !== 'en' && /[^\x00-\x7f]/.test(raw)) || FOREIGN_SCRIPT.test(raw);
      const spoken = keepUnicode ? cleanMultilingualForTts(cleanText(raw)) : cleanForTts(cleanText(raw));
      if (!spoken || isJunkText(spoken)) return;

      let session = null;
      const current = voice.session();
      if (options.handsFreeAuto && current && !current.single && current.phase === 'waiting'
          && voice.hfRouteOK(current)) {
        session = current;
        session.phase = 'speaking';
        session.started = now();
        voice.hfPaint('reading aloud');
      } else if (current && current.single) {
        // A reply is never read over the user's dictation, nor does it end it: Repeat has it.
        if (options.remember !== false) setLastReadableText(spoken);
        log('Read-aloud held back while dictating; Repeat reads it.');
        return;
      } else if (current) {
        voice.hfEnd('unrelated playback');
      }

      if (options.remember !== false) setLastReadableText(spoken);

      log('Read-aloud text language:', language);
      log('Sending:', spoken.slice(0, 160));

      const body = { text: spoken, site: site.id, host: win.location.hostname };
      if (language !== 'en' && language !== 'auto') {
        body.tovik_language = language;
        body.tovik_match_voice = true;
      }
      if (session) body.tovik_hands_free = true;

      try {
        const res = await client.postSpeech(body);
        log(`${site.label} spoke:`, spoken.slice(0, 160));
        if (!session || voice.session() === session) {
          bus.emit(EVENTS.playbackStarted, { text: spoken, handsFree: Boolean(session), session, response: res });
        }
      } catch (err) {
        if (session && voice.session() === session) voice.hfEnd('speech dispatch failed');
        log('Speak failed:', getErrorMessage(err));
      }
    } catch (err) {
      log('Speak failed:', getErrorMessage(err));
    }
  }

  return {
    speakText,
    setLastReadableText,
    getLastReadableText: () => lastReadableText,
    // Repeat and Re-read from here set this while their playback runs; automatic reading
    // never interrupts them.
    isManualReadbackActive: () => manualReadActive,
    setManualReadbackActive(active) {
      manualReadActive = Boolean(active);
    },
    markManualReadStopped() {
      manualReadActive = false;
    },
  };
}
