// Read-aloud: turns a reply into the utterance the helper speaks, decides whether it is the
// playback of the current voice session, and keeps what Repeat needs (the last readable
// text and its address, whether a manual read is playing). Connectors and Repeat call
// speakText; it tells them whether the helper took the utterance.
import { EVENTS } from '../core/events.js';
import { autoReadOn, speechMembers } from '../../shared/settings.js';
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

// settings: the reading settings store (shared/settings.js); without one, every reply is
// read at normal speed with the helper's voice, as before there were settings.
export function createReadAloud({
  window: win, client, site, bus, voice = NO_VOICE, settings = null, now = () => Date.now(),
}) {
  let lastReadableText = '';
  let lastReadableUrl = '';
  let manualReadActive = false;
  // Each utterance's name for the helper, which gives it back with the voice's progress, so
  // a status about an older reply (or another tab's) is never taken for this one.
  let utterances = 0;
  const tabMark = Math.floor(Math.random() * 0x7fffffff).toString(36);

  const announce = (stopped) => bus.emit(EVENTS.manualReadChanged, { active: manualReadActive, stopped });

  // The Repeat cache: the reply and the full address it was read on.
  function setLastReadableText(text) {
    const clean = cleanText(text);
    if (!clean || isJunkText(clean)) return;
    lastReadableText = clean;
    lastReadableUrl = String(win.location.href);
    announce(false);
  }

  // Resolves to { ok: true } once the helper took the utterance, else { ok: false, reason }
  // with a short reason a person can read; never rejects. options: handsFreeAuto (a voice
  // session may own this reply), automatic (a connector's reply, not Repeat's: it obeys the
  // automatic read-aloud setting), remember (false: leave the Repeat cache alone).
  async function speakText(text, options = {}) {
    try {
      if (client.isBridgeTabBackgrounded()) {
        log('Skipping local readback from background tab:', site.label);
        return { ok: false, reason: 'tab in the background' };
      }
      const raw = String(text ?? '');
      // The reply's own language decides the voice, never the dictation language.
      const language = detectTovikResponseLanguage(raw);
      const keepUnicode = (language !== 'en' && /[^\x00-\x7f]/.test(raw)) || FOREIGN_SCRIPT.test(raw);
      const spoken = keepUnicode ? cleanMultilingualForTts(cleanText(raw)) : cleanForTts(cleanText(raw));
      if (!spoken || isJunkText(spoken)) return { ok: false, reason: 'nothing readable' };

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
        return { ok: false, reason: 'held back while dictating' };
      } else if (options.automatic && settings && !autoReadOn(settings.get(), site.id)) {
        // Automatic read-aloud is off here: Repeat still has the reply, Voice Mode (above)
        // still reads its own.
        if (options.remember !== false) setLastReadableText(spoken);
        log('Automatic read-aloud is off for', site.label);
        return { ok: false, reason: 'automatic read-aloud is off' };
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
      if (settings) Object.assign(body, speechMembers(settings.get(), language));
      utterances += 1;
      const utteranceId = `${tabMark}-${now().toString(36)}-${utterances}`;
      body.tovik_utterance = utteranceId;

      try {
        const res = await client.postSpeech(body);
        log(`${site.label} spoke:`, spoken.slice(0, 160));
        if (!session || voice.session() === session) {
          bus.emit(EVENTS.playbackStarted, {
            text: spoken, handsFree: Boolean(session), session, response: res, utteranceId,
          });
        }
        if (res && res.ok === false) return { ok: false, reason: `AI Sayvo app answered HTTP ${res.status}` };
        return { ok: true };
      } catch (err) {
        if (session && voice.session() === session) voice.hfEnd('speech dispatch failed');
        log('Speak failed:', getErrorMessage(err));
        return { ok: false, reason: 'AI Sayvo app not reachable' };
      }
    } catch (err) {
      log('Speak failed:', getErrorMessage(err));
      return { ok: false, reason: 'read-aloud failed' };
    }
  }

  return {
    speakText,
    setLastReadableText,
    getLastReadableText: () => lastReadableText,
    getLastReadableConversationUrl: () => lastReadableUrl,
    // Repeat and Re-read from here set this while their playback runs; automatic reading
    // never interrupts them.
    isManualReadbackActive: () => manualReadActive,
    setManualReadbackActive(active) {
      manualReadActive = Boolean(active);
      announce(false);
    },
    // Stop, Escape, a new prompt, or the end of the estimated speaking time.
    markManualReadStopped() {
      manualReadActive = false;
      announce(true);
    },
  };
}
