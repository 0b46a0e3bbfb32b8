// The content script's transport to the local helper: requests with retries, the stops, and
// the runtime notes to the background. It keeps no state of any feature.
import { HEALTH_URL, SPEAKER_URL } from '../../shared/helper-endpoints.js';
import { READ_ALOUD_ACTIVE, STOP_IF_ACTIVE_TAB } from '../../shared/messages.js';
import { postStop, sendOpaqueStop, sendStop } from '../../shared/stop-request.js';
import { getErrorMessage, isExtensionContextInvalidated } from '../errors.js';
import { log, warn } from '../../shared/log.js';

const RETRY_STATUSES = new Set([408, 429, 502, 503, 504]);
export const DICTATION_STOP_LIMIT_MS = 650;
// The Mic asks the helper whether its speech model is there; no answer in time lets it start.
export const MODEL_CHECK_LIMIT_MS = 800;

// What the Mic says when the helper's speech model (its /health "model") is not ready yet,
// or null when it is ready or the helper does not report it.
export function speechModelPendingText(health) {
  const model = health && typeof health === 'object' ? health.model : null;
  if (!model || typeof model !== 'object' || model.state === 'ready' || model.state === 'checking') return null;
  const percent = Number.isInteger(model.percent) ? Math.min(100, Math.max(0, model.percent)) : null;
  if (model.state === 'downloading' && percent !== null) {
    return `the speech model is still downloading (${percent} %). Dictation works once it is ready.`;
  }
  if (model.state === 'downloading') return 'the speech model is still downloading. Dictation works once it is ready.';
  return 'the speech model is not downloaded yet; AI Sayvo keeps trying. Dictation works once it is ready.';
}

function finiteOr(value, fallback) {
  const n = Number(value);
  return Number.isFinite(n) ? n : fallback;
}

export function createHelperClient({ window: win, helperFetch, runtime }) {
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
        // A tab cut off by an extension update stays cut off: no retry brings the worker back.
        if ((signal && signal.aborted) || attempt >= attempts || isExtensionContextInvalidated(err)) throw err;
      }
      warn(`${label} retry ${attempt + 1}/${attempts}:`, getErrorMessage(lastError));
      await bridgeSleep(delay * attempt);
    }
    throw lastError || new Error(`${label} failed`);
  }

  async function stopVoice(reason = 'stop') {
    let failure;
    try {
      failure = await postStop(helperFetch);
    } catch (err) {
      failure = err;
    }
    if (!failure) log(`Voice stopped: ${reason}`);
    else log('Stop request skipped/failed. If local read-aloud is not stopping, make sure the AI Sayvo application is running:', getErrorMessage(failure));
  }

  // The microphone must not wait long for the helper: at most about 650 ms.
  async function stopVoiceBeforeDictation() {
    let timer = null;
    try {
      const controller = typeof win.AbortController === 'function' ? new win.AbortController() : null;
      const stop = sendStop(helperFetch, controller ? controller.signal : undefined).then(
        () => 'stopped',
        (err) => {
          log('Dictation stop preflight failed/skipped:', getErrorMessage(err));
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
        log('Dictation stop preflight timed out; starting mic anyway.');
        sendOpaqueStop(helperFetch).catch(() => {});
      }
      return outcome;
    } catch (err) {
      log('Dictation stop preflight skipped:', getErrorMessage(err));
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

  // Tells the background this tab now owns read-aloud, then posts the utterance.
  function postSpeech(body) {
    notifyBackground(READ_ALOUD_ACTIVE);
    return fetchLocalBridgeWithRetry(SPEAKER_URL, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    }, { attempts: 2, delayMs: 400, label: 'local readback' });
  }

  // The Mic's check before it opens the microphone: the text to show, or null to go on.
  async function speechModelPending() {
    let timer = null;
    const controller = typeof win.AbortController === 'function' ? new win.AbortController() : null;
    try {
      const health = helperFetch(HEALTH_URL, { method: 'GET', cache: 'no-store', signal: controller ? controller.signal : undefined })
        .then((res) => (res && res.ok ? res.json() : null));
      const limit = new Promise((resolve) => {
        timer = win.setTimeout(() => {
          if (controller) controller.abort();
          resolve(null);
        }, MODEL_CHECK_LIMIT_MS);
      });
      return speechModelPendingText(await Promise.race([health, limit]));
    } catch (err) {
      log('Speech model check skipped:', getErrorMessage(err));
      return null;
    } finally {
      if (timer !== null) win.clearTimeout(timer);
    }
  }

  return {
    helperFetch,
    speechModelPending,
    bridgeSleep,
    isBridgeTabBackgrounded,
    fetchLocalBridgeWithRetry,
    stopVoice,
    stopVoiceBeforeDictation,
    stopOwnedReadAloudOnConversationSwitch,
    postSpeech,
  };
}
