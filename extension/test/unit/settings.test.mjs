import test from 'node:test';
import assert from 'node:assert/strict';
import {
  DEFAULT_SETTINGS, LEGACY_SILENCE_KEY, SETTINGS_KEY, autoReadOn, createSettingsStore, normalizeSettings, speechMembers,
} from '../../src/shared/settings.js';

// chrome.storage.sync and chrome.storage.onChanged as one browser profile shares them: every
// store made on it is one tab, and a write reaches the others through the change event.
function syncArea() {
  let data = {};
  const listeners = [];
  return {
    area: {
      async get(key) {
        return Object.hasOwn(data, key) ? { [key]: structuredClone(data[key]) } : {};
      },
      async set(items) {
        const changes = {};
        for (const [key, value] of Object.entries(items)) {
          changes[key] = { oldValue: data[key], newValue: structuredClone(value) };
          data = { ...data, [key]: structuredClone(value) };
        }
        for (const fn of listeners) fn(changes, 'sync');
      },
    },
    onChanged: { addListener: (fn) => listeners.push(fn) },
    stored: () => data[SETTINGS_KEY],
  };
}

function pageStorage(initial = {}) {
  const data = { ...initial };
  return {
    get: (key) => (Object.hasOwn(data, key) ? data[key] : null),
    set: (key, value) => { data[key] = String(value); },
    remove: (key) => { delete data[key]; },
    data,
  };
}

test('missing or damaged members read as the defaults, which keep the old behaviour', () => {
  const cases = [
    [undefined, DEFAULT_SETTINGS],
    ['text', DEFAULT_SETTINGS],
    [{ autoRead: 'no', speed: 1.3, silenceDelayMs: 1234, voices: [], autoReadSites: { claude: 'off' } }, DEFAULT_SETTINGS],
    [{ autoRead: false, speed: 1.5, silenceDelayMs: 4000 }, { ...DEFAULT_SETTINGS, autoRead: false, speed: 1.5, silenceDelayMs: 4000 }],
    [{ autoReadSites: { claude: false, unknown: true }, voices: { de: ' Anna ', xx1: 'A', fr: '', it: 5 } },
      { ...DEFAULT_SETTINGS, autoReadSites: { claude: false }, voices: { de: 'Anna' } }],
  ];
  for (const [stored, expected] of cases) {
    assert.deepEqual(normalizeSettings(stored), { ...expected }, JSON.stringify(stored));
  }
});

test('automatic read-aloud: a site of its own choice wins over the global one', () => {
  const cases = [
    [{}, 'claude', true],
    [{ autoRead: false }, 'claude', false],
    [{ autoRead: false, autoReadSites: { claude: true } }, 'claude', true],
    [{ autoRead: true, autoReadSites: { claude: false } }, 'claude', false],
    [{ autoRead: true, autoReadSites: { claude: false } }, 'chatgpt', true],
  ];
  for (const [stored, site, on] of cases) assert.equal(autoReadOn(normalizeSettings(stored), site), on, JSON.stringify(stored));
});

test('speak members: the speed when not normal, the voice of the reply language', () => {
  const settings = normalizeSettings({ speed: 1.5, voices: { en: 'Test Voice English', de: 'Test Stimme' } });
  assert.deepEqual(speechMembers(settings, 'de'), { tovik_rate: 1.5, tovik_voice: 'Test Stimme' });
  assert.deepEqual(speechMembers(settings, 'auto'), { tovik_rate: 1.5, tovik_voice: 'Test Voice English' });
  assert.deepEqual(speechMembers(settings, 'fr'), { tovik_rate: 1.5 });
  assert.deepEqual(speechMembers(normalizeSettings({}), 'en'), {});
});

test('a change made in one tab reaches the others', async () => {
  const sync = syncArea();
  const options = createSettingsStore(sync);
  const tab = createSettingsStore(sync);
  await tab.load();
  const seen = [];
  tab.onChange((settings) => seen.push(settings.speed));
  await options.update({ speed: 1.25 });
  assert.equal(tab.get().speed, 1.25);
  await options.update({ autoReadSites: { claude: false } });
  assert.equal(autoReadOn(tab.get(), 'claude'), false);
  assert.deepEqual(seen, [1.25, 1.25]); // one call per change
  assert.deepEqual(sync.stored(), { speed: 1.25, autoReadSites: { claude: false } });
});

test('the old per-site silence delay moves into the synchronised settings once', async () => {
  const sync = syncArea();
  const claude = pageStorage({ [LEGACY_SILENCE_KEY]: '4000' });
  const store = createSettingsStore(sync);
  assert.equal(await store.migrateSilenceDelay(claude), true);
  assert.equal(store.get().silenceDelayMs, 4000);
  assert.equal(claude.get(LEGACY_SILENCE_KEY), null);

  // Another site's old value does not override what is already synchronised.
  const gemini = pageStorage({ [LEGACY_SILENCE_KEY]: '1500' });
  assert.equal(await createSettingsStore(sync).migrateSilenceDelay(gemini), true);
  assert.equal(sync.stored().silenceDelayMs, 4000);
  assert.equal(gemini.get(LEGACY_SILENCE_KEY), null);

  // Nothing or nonsense stored: nothing to migrate, the default stays.
  const fresh = syncArea();
  for (const page of [pageStorage(), pageStorage({ [LEGACY_SILENCE_KEY]: 'x' })]) {
    assert.equal(await createSettingsStore(fresh).migrateSilenceDelay(page), false);
  }
  assert.equal(fresh.stored(), undefined);
});
