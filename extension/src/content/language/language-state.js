// The tab's speech-language preference, kept in step with the helper (which the tray menu
// also writes). A save in flight freezes reads, and a read that began before a save is
// discarded by the revision check, so a slow poll never undoes the user's choice. Every
// change goes out on the bus (languageChanged); what the page shows of it is the language
// choice's (features/language-ui.js).
import { TOVIK_LANGUAGE_ENDPOINT } from '../../shared/helper-endpoints.js';
import { EVENTS } from '../core/events.js';

export const TOVIK_SUPPORTED_LANGUAGES = Object.freeze([
  'auto', 'en', 'it', 'es', 'fr', 'de', 'pt', 'hi', 'ja', 'zh', 'nl', 'pl', 'ko', 'ar', 'ru', 'tr',
]);
export const TOVIK_LANGUAGE_KEY = 'tovik_voice_language_v323';
export const TOVIK_LANGUAGE_POLL_MS = 4000;

export function isSupportedLanguage(code) {
  return typeof code === 'string' && TOVIK_SUPPORTED_LANGUAGES.includes(code);
}

// Page local storage shared by every tab of the site's origin; errors are ignored.
export function pageStorage(win) {
  return {
    get(key) {
      try {
        return win.localStorage.getItem(key);
      } catch {
        return null;
      }
    },
    set(key, value) {
      try {
        win.localStorage.setItem(key, value);
      } catch {
        // storage unavailable: the value lives in memory only
      }
    },
    remove(key) {
      try {
        win.localStorage.removeItem(key);
      } catch {
        // storage unavailable: nothing was stored
      }
    },
  };
}

// bus, when given, hears every change of the language (languageChanged) and of the
// helper's answering (helperStatus).
export function createLanguageState({ window: win, helperFetch, bus = null }) {
  const doc = win.document;
  const storage = pageStorage(win);
  const stored = storage.get(TOVIK_LANGUAGE_KEY);

  const state = {
    tovikLanguage: isSupportedLanguage(stored) ? stored : 'auto',
    tovikLanguagePendingSave: false,
    tovikLanguageRevision: 0,
    tovikLanguageHydrated: false,
    // Whether the helper answered the last poll; null until the first answer or failure.
    helperOnline: null,
  };

  // The poll doubles as the page's view of the helper: the control shows when it is down.
  function noteHelper(online) {
    if (state.helperOnline === online) return;
    state.helperOnline = online;
    if (bus) bus.emit(EVENTS.helperStatus, { online });
  }

  // outside: the change was made elsewhere by a person (see languageChanged).
  function adoptTovikLanguage(code, { outside = false } = {}) {
    if (!isSupportedLanguage(code)) return;
    const changed = state.tovikLanguage !== code;
    state.tovikLanguage = code;
    storage.set(TOVIK_LANGUAGE_KEY, code);
    if (changed && bus) bus.emit(EVENTS.languageChanged, { language: code, outside: Boolean(outside) });
  }

  function getTovikSpeechLanguage() {
    return state.tovikLanguage;
  }

  function isDocumentVisible() {
    return !doc.hidden && doc.visibilityState !== 'hidden';
  }

  async function refreshTovikLanguage() {
    if (state.tovikLanguagePendingSave) return;
    const revision = state.tovikLanguageRevision;
    const stale = () => state.tovikLanguagePendingSave || state.tovikLanguageRevision !== revision;
    try {
      const res = await helperFetch(TOVIK_LANGUAGE_ENDPOINT, { cache: 'no-store' });
      noteHelper(true);
      if (!res.ok || stale()) return;
      const body = await res.json();
      if (stale() || !body || body.ok !== true) return;
      // A change made in the tray menu is a real user change; the first read is not.
      adoptTovikLanguage(body.language, { outside: state.tovikLanguageHydrated });
      state.tovikLanguageHydrated = true;
    } catch (err) {
      // The helper is not running (yet): the last browser choice stays. A JSON error is an
      // answer all the same.
      if (err instanceof TypeError) noteHelper(false);
    }
  }

  async function saveTovikLanguage(code) {
    if (!isSupportedLanguage(code)) return false;
    state.tovikLanguagePendingSave = true;
    state.tovikLanguageRevision += 1;
    adoptTovikLanguage(code);
    try {
      const res = await helperFetch(TOVIK_LANGUAGE_ENDPOINT, {
        method: 'POST',
        cache: 'no-store',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ language: code }),
      });
      if (!res.ok) return false;
      const body = await res.json();
      if (body && body.ok === true) {
        adoptTovikLanguage(body.language);
        return true;
      }
      return false;
    } catch {
      return false;
    } finally {
      state.tovikLanguagePendingSave = false;
    }
  }

  // One read now, one whenever the tab becomes visible or focused, and every 4 s while visible.
  // signal: the content script's lifetime; its end stops the listeners and the poll.
  function startTovikLanguageSync(signal = undefined) {
    refreshTovikLanguage();
    doc.addEventListener('visibilitychange', () => {
      if (isDocumentVisible()) refreshTovikLanguage();
    }, { signal });
    win.addEventListener('focus', () => {
      refreshTovikLanguage();
    }, { signal });
    const poll = win.setInterval(() => {
      if (isDocumentVisible()) refreshTovikLanguage();
    }, TOVIK_LANGUAGE_POLL_MS);
    if (signal) signal.addEventListener('abort', () => win.clearInterval(poll), { once: true });
    return poll;
  }

  return {
    state,
    adoptTovikLanguage,
    getTovikSpeechLanguage,
    refreshTovikLanguage,
    saveTovikLanguage,
    isDocumentVisible,
    startTovikLanguageSync,
    isHelperOffline: () => state.helperOnline === false,
  };
}
