// The content script's client for the local helper: retries, stops, and read-aloud.
import { SPEAKER_URL, STOP_URL } from '../shared/helper-endpoints.js';
import { READ_ALOUD_ACTIVE, STOP_IF_ACTIVE_TAB } from '../shared/messages.js';
import { getErrorMessage } from './errors.js';
import { callHook } from './hooks.js';
import {
  cleanForTts, cleanMultilingualForTts, cleanText, detectTovikResponseLanguage, isJunkText,
} from './text.js';

const RETRY_STATUSES = new Set([408, 429, 502, 503, 504]);
export const DICTATION_STOP_LIMIT_MS = 650;
const FOREIGN_SCRIPT = /[\u0370-\u052f\u0590-\u097f\u3040-\u30ff\u3400-\u9fff\uac00-\ud7af]/;

function finiteOr(value, fallback) {
  const n = Number(value);
  return Number.isFinite(n) ? n : fallback;
}

export function createHelperClient({ window: win, helperFetch, runtime, site, hooks, now = () => Date.now() }) {
  const doc = win.document;

  function bridgeSleep(ms) {
    return new Promise((resolve) => {
      win.setTimeout(resolve, ms);
    });
  }

  function isBridgeTabBackgrounded() {
    return Boolean(doc.hidden) || doc.visibilityState === 'hidden';
  }

  // Runtime messages are fire-and-forget; after an extension reload they throw or reject.
  function notifyBackground(type) {
    try {
      const sent = runtime && runtime.sendMessage({ type });
      if (sent && typeof sent.catch === 'function') sent.catch(() => {});
    } catch {
      // the extension was reloaded; the HTTP requests still reach the helper
    }
  }

  async function fetchLocalBridgeWithRetry(url, options = {}, settings = {}) {
    const attempts = Math.max(1, finiteOr(settings.attempts ?? 3, 3));
    const delay = Math.max(100, finiteOr(settings.delayMs ?? 650, 650));
    const label = settings.label || 'local bridge request';
    const signal = options.signal;
    let lastError = null;
    for (let attempt = 1; attempt <= attempts; attempt += 1) {
      if (signal && signal.aborted) throw signal.reason;
      try {
        const res = await helperFetch(url, options);
        if (!RETRY_STATUSES.has(res.status) || attempt >= attempts) return res;
        lastError = new Error(`${label} returned HTTP ${res.status}`);
      } catch (err) {
        lastError = err;
        if ((signal && signal.aborted) || attempt >= attempts) throw err;
      }
      console.warn(`[AI Sayvo] ${label} retry ${attempt + 1}/${attempts}:`, getErrorMessage(lastError));
      await bridgeSleep(delay * attempt);
    }
    throw lastError || new Error(`${label} failed`);
  }

  async function stopVoice(reason = 'stop') {
    try {
      await helperFetch(STOP_URL, { method: 'POST', cache: 'no-store', keepalive: true });
      console.log(`[AI Sayvo] Voice stopped: ${reason}`);
    } catch (err) {
      try {
        await helperFetch(STOP_URL, { method: 'POST', mode: 'no-cors', cache: 'no-store', keepalive: true });
      } catch {
        // reported below
      }
      console.log('[AI Sayvo] Stop request skipped/failed. If local read-aloud is not stopping, make sure the AI Sayvo application is running:', getErrorMessage(err));
    }
  }

  // The microphone must not wait long for the helper: at most about 650 ms.
  async function stopVoiceBeforeDictation() {
    let timer = null;
    try {
      const controller = typeof win.AbortController === 'function' ? new win.AbortController() : null;
      const stop = helperFetch(STOP_URL, {
        method: 'POST', cache: 'no-store', keepalive: true, signal: controller ? controller.signal : undefined,
      }).then(
        () => 'stopped',
        (err) => {
          console.log('[AI Sayvo] Dictation stop preflight failed/skipped:', getErrorMessage(err));
          return 'failed';
        },
      );
      const limit = new Promise((resolve) => {
        timer = win.setTimeout(() => {
          if (controller) controller.abort();
          resolve('timeout');
        }, DICTATION_STOP_LIMIT_MS);
      });
      const outcome = await Promise.race([stop, limit]);
      if (outcome === 'timeout') {
        console.log('[AI Sayvo] Dictation stop preflight timed out; starting mic anyway.');
        helperFetch(STOP_URL, { method: 'POST', mode: 'no-cors', cache: 'no-store', keepalive: true }).catch(() => {});
      }
      return outcome;
    } catch (err) {
      console.log('[AI Sayvo] Dictation stop preflight skipped:', getErrorMessage(err));
      return 'failed';
    } finally {
      if (timer !== null) win.clearTimeout(timer);
    }
  }

  // The background stops speech only if this tab and document own it, so switching
  // conversations in one tab never silences another tab.
  function stopOwnedReadAloudOnConversationSwitch() {
    notifyBackground(STOP_IF_ACTIVE_TAB);
  }

  async function speakText(text, options = {}) {
    try {
      if (isBridgeTabBackgrounded()) {
        console.log('[AI Sayvo] Skipping local readback from background tab:', site.label);
        return;
      }
      const raw = String(text ?? '');
      // The reply's own language decides the voice, never the dictation language.
      const language = detectTovikResponseLanguage(raw);
      const keepUnicode = (language !== 'en' && /[^\x00-\x7f]/.test(raw)) || FOREIGN_SCRIPT.test(raw);
      const spoken = keepUnicode ? cleanMultilingualForTts(cleanText(raw)) : cleanForTts(cleanText(raw));
      if (!spoken || isJunkText(spoken)) return;

      let session = null;
      const current = hooks.hf;
      if (options.handsFreeAuto && current && !current.single && current.phase === 'waiting'
          && callHook(hooks, 'hfRouteOK', current)) {
        session = current;
        session.phase = 'speaking';
        session.started = now();
        callHook(hooks, 'hfPaint', 'reading aloud');
      } else if (hooks.hf) {
        callHook(hooks, 'hfEnd', 'unrelated playback');
      }

      if (options.remember !== false) callHook(hooks, 'setLastReadableText', spoken);

      console.log('[AI Sayvo] Read-aloud text language:', language);
      console.log('[AI Sayvo] Sending:', spoken.slice(0, 160));
      notifyBackground(READ_ALOUD_ACTIVE);

      const body = { text: spoken, site: site.id, host: win.location.hostname };
      if (language !== 'en' && language !== 'auto') {
        body.tovik_language = language;
        body.tovik_match_voice = true;
      }
      if (session) body.tovik_hands_free = true;

      try {
        const res = await fetchLocalBridgeWithRetry(SPEAKER_URL, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify(body),
        }, { attempts: 2, delayMs: 400, label: 'local readback' });
        console.log(`[AI Sayvo] ${site.label} spoke:`, spoken.slice(0, 160));
        if (session && hooks.hf === session) {
          Promise.resolve(callHook(hooks, 'hfWaitForPlayback', session, res)).catch(() => {});
        }
      } catch (err) {
        if (session && hooks.hf === session) callHook(hooks, 'hfEnd', 'speech dispatch failed');
        console.log('[AI Sayvo] Speak failed:', getErrorMessage(err));
      }
    } catch (err) {
      console.log('[AI Sayvo] Speak failed:', getErrorMessage(err));
    }
  }

  return {
    bridgeSleep,
    isBridgeTabBackgrounded,
    fetchLocalBridgeWithRetry,
    stopVoice,
    stopVoiceBeforeDictation,
    stopOwnedReadAloudOnConversationSwitch,
    speakText,
  };
}
