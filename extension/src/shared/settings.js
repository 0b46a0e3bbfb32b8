// The extension-wide reading settings, one object in chrome.storage.sync: the options page
// writes it, every chat tab reads it and follows its changes (storage.onChanged), so a
// change in one place reaches every open tab without a reload. A missing or damaged member
// reads as its default, which is how the extension behaved before there were settings.
import { CHAT_SITE_ORDER } from './chat-sites.js';

export const SETTINGS_KEY = 'tovikSettings';
// The speeds offered, as factors of normal speed; the helper maps them per synthesiser.
export const SPEEDS = Object.freeze([0.75, 1, 1.25, 1.5, 1.75, 2]);
// Voice Mode's silence delay: the nine choices of the About panel (chunk-gate.js).
export const SILENCE_DELAYS_MS = Object.freeze([1000, 1500, 2000, 2500, 3000, 3500, 4000, 4500, 5000]);
// Where the About panel kept it before, in each chat site's own page storage.
export const LEGACY_SILENCE_KEY = 'tovik-hf-silence-ms';
const VOICE_NAME_LIMIT = 256;

export const DEFAULT_SETTINGS = Object.freeze({
  // Automatic read-aloud of each finished reply, for every site...
  autoRead: true,
  // ...unless a site has its own choice: { siteId: boolean }.
  autoReadSites: Object.freeze({}),
  speed: 1,
  // A voice name per reply language: { code: name }; a language without one gets the
  // tray's voice (or, for a language other than English, the first voice of that language).
  voices: Object.freeze({}),
  silenceDelayMs: 2500,
});

const isPlainObject = (value) => Boolean(value) && typeof value === 'object' && !Array.isArray(value);

// Any stored value to a complete, valid settings object.
export function normalizeSettings(raw) {
  const source = isPlainObject(raw) ? raw : {};
  const out = {
    autoRead: typeof source.autoRead === 'boolean' ? source.autoRead : DEFAULT_SETTINGS.autoRead,
    autoReadSites: {},
    speed: SPEEDS.includes(source.speed) ? source.speed : DEFAULT_SETTINGS.speed,
    voices: {},
    silenceDelayMs: SILENCE_DELAYS_MS.includes(source.silenceDelayMs)
      ? source.silenceDelayMs : DEFAULT_SETTINGS.silenceDelayMs,
  };
  if (isPlainObject(source.autoReadSites)) {
    for (const id of CHAT_SITE_ORDER) {
      if (typeof source.autoReadSites[id] === 'boolean') out.autoReadSites[id] = source.autoReadSites[id];
    }
  }
  if (isPlainObject(source.voices)) {
    for (const [code, name] of Object.entries(source.voices)) {
      const trimmed = typeof name === 'string' ? name.trim() : '';
      if (/^[a-z]{2}$/.test(code) && trimmed && trimmed.length <= VOICE_NAME_LIMIT) out.voices[code] = trimmed;
    }
  }
  return out;
}

export function autoReadOn(settings, siteId) {
  const own = settings.autoReadSites[siteId];
  return typeof own === 'boolean' ? own : settings.autoRead;
}

// The /speak members for a reply of this language: the speed when it is not normal, the
// voice chosen for the language (English for a reply whose language is undecided).
export function speechMembers(settings, language) {
  const members = {};
  if (settings.speed !== 1) members.tovik_rate = settings.speed;
  const code = language && language !== 'auto' ? language : 'en';
  if (settings.voices[code]) members.tovik_voice = settings.voices[code];
  return members;
}

// The stored silence delay of one site's page storage, if it holds a valid one.
function legacySilenceDelay(pageStorage) {
  try {
    const stored = Number(String(pageStorage.get(LEGACY_SILENCE_KEY) ?? '').trim());
    return SILENCE_DELAYS_MS.includes(stored) ? stored : null;
  } catch {
    return null;
  }
}

// area: chrome.storage.sync (get/set returning promises); onChanged: chrome.storage.onChanged.
export function createSettingsStore({ area, onChanged = null }) {
  let raw = {};
  let current = normalizeSettings(raw);
  const listeners = new Set();

  function adopt(value) {
    raw = isPlainObject(value) ? value : {};
    const next = normalizeSettings(raw);
    const changed = JSON.stringify(next) !== JSON.stringify(current);
    current = next;
    if (changed) {
      for (const fn of listeners) {
        try {
          fn(current);
        } catch {
          // one listener's fault is not another's
        }
      }
    }
  }

  if (onChanged && typeof onChanged.addListener === 'function') {
    onChanged.addListener((changes, areaName) => {
      if (areaName === 'sync' && changes && Object.hasOwn(changes, SETTINGS_KEY)) adopt(changes[SETTINGS_KEY].newValue);
    });
  }

  async function load() {
    try {
      const stored = await area.get(SETTINGS_KEY);
      adopt(stored ? stored[SETTINGS_KEY] : undefined);
    } catch {
      // storage unavailable: the defaults stay in force
    }
    return current;
  }

  // Merges the patch into what is stored (a member set to undefined is removed) and
  // writes the whole object; resolves to the new settings.
  async function update(patch) {
    const next = { ...raw, ...patch };
    for (const [name, value] of Object.entries(patch)) if (value === undefined) delete next[name];
    adopt(next);
    await area.set({ [SETTINGS_KEY]: next });
    return current;
  }

  // The first chat tab that runs after the update brings its site's old silence delay
  // along, unless the synchronised settings already have one; the old value is then removed
  // so it is never read again.
  async function migrateSilenceDelay(pageStorage) {
    const old = legacySilenceDelay(pageStorage);
    if (old === null) return false;
    await load();
    if (!SILENCE_DELAYS_MS.includes(raw.silenceDelayMs)) await update({ silenceDelayMs: old });
    try {
      pageStorage.remove(LEGACY_SILENCE_KEY);
    } catch {
      // storage unavailable: nothing to remove
    }
    return true;
  }

  return {
    load,
    update,
    migrateSilenceDelay,
    get: () => current,
    onChange(fn) {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
  };
}
