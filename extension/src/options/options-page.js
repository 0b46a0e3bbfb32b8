// The settings page: every control writes the synchronised settings at once (no Save
// button), and a change made elsewhere (a chat tab's switch, another settings tab) is shown
// as it happens. The voices and the speech language come from the local helper; without it
// the page says so and keeps the stored choices.
import {
  SILENCE_DELAYS_MS, SPEEDS, autoReadOn, createSettingsStore,
} from '../shared/settings.js';
import { CHAT_SITE_ORDER } from '../shared/chat-sites.js';
import { SITES } from '../content/sites/registry.js';
import { LANGUAGE_OPTIONS } from '../content/language/reply-language.js';
import { HELPER_ORIGIN, TOVIK_LANGUAGE_ENDPOINT } from '../shared/helper-endpoints.js';
import { COMMAND_KEYS } from '../shared/manifest.js';

export const VOICES_URL = `${HELPER_ORIGIN}/voices`;
export const SITE_CHOICES = Object.freeze([['', 'As above'], ['on', 'On'], ['off', 'Off']]);

export function speedLabel(speed) {
  return speed === 1 ? '1× (normal)' : `${speed}×`;
}

// The voices listed for one language: those that speak it first, then the others.
export function voicesForLanguage(voices, code) {
  const speaks = voices.filter((v) => v.languages.includes(code));
  return [...speaks, ...voices.filter((v) => !v.languages.includes(code))];
}

export function startOptionsPage({ document: doc, settingsArea, fetchFn, commands = null, tabs = null }) {
  const store = createSettingsStore(settingsArea);
  const $ = (id) => doc.getElementById(id);
  const status = (text) => {
    $('status').textContent = text;
  };
  const save = (patch) => store.update(patch).then(() => status('Saved.'), (err) => status(`Not saved: ${err.message}`));

  function option(select, value, text) {
    const node = doc.createElement('option');
    node.value = value;
    node.textContent = text;
    select.append(node);
    return node;
  }

  // ---- automatic read-aloud ----
  $('auto-read').addEventListener('change', () => save({ autoRead: $('auto-read').checked }));
  const siteSelects = {};
  for (const id of CHAT_SITE_ORDER) {
    const site = SITES.find((s) => s.id === id);
    const row = doc.createElement('div');
    row.className = 'row';
    const label = doc.createElement('label');
    label.htmlFor = `auto-read-${id}`;
    label.textContent = site ? site.label : id;
    const select = doc.createElement('select');
    select.id = `auto-read-${id}`;
    for (const [value, text] of SITE_CHOICES) option(select, value, text);
    select.addEventListener('change', () => {
      const sites = { ...store.get().autoReadSites };
      if (select.value === '') delete sites[id];
      else sites[id] = select.value === 'on';
      save({ autoReadSites: sites });
    });
    row.append(label, select);
    $('site-rows').append(row);
    siteSelects[id] = select;
  }

  // ---- speed and silence delay ----
  for (const speed of SPEEDS) option($('speed'), String(speed), speedLabel(speed));
  $('speed').addEventListener('change', () => save({ speed: Number($('speed').value) }));
  for (const ms of SILENCE_DELAYS_MS) option($('silence'), String(ms), `${ms / 1000} s`);
  $('silence').addEventListener('change', () => save({ silenceDelayMs: Number($('silence').value) }));

  // ---- voices ----
  const voiceSelects = {};
  function buildVoiceRows(voices, trayVoice) {
    $('voice-rows').textContent = '';
    const fallback = trayVoice ? `Tray's voice (${trayVoice})` : "Tray's voice (system default)";
    for (const language of LANGUAGE_OPTIONS) {
      if (language.code === 'auto') continue;
      const row = doc.createElement('div');
      row.className = 'row';
      const label = doc.createElement('label');
      label.htmlFor = `voice-${language.code}`;
      label.textContent = language.shown;
      const select = doc.createElement('select');
      select.id = `voice-${language.code}`;
      option(select, '', fallback);
      for (const voice of voicesForLanguage(voices, language.code)) {
        option(select, voice.name, voice.languages.length ? `${voice.name} (${voice.languages.join(', ')})` : voice.name);
      }
      select.addEventListener('change', () => {
        const chosen = { ...store.get().voices };
        if (select.value) chosen[language.code] = select.value;
        else delete chosen[language.code];
        save({ voices: chosen });
      });
      row.append(label, select);
      $('voice-rows').append(row);
      voiceSelects[language.code] = select;
    }
    paint(store.get());
  }

  async function loadVoices() {
    try {
      const res = await fetchFn(VOICES_URL, { cache: 'no-store' });
      const body = await res.json();
      if (!res.ok || !body.ok || !Array.isArray(body.voices)) throw new Error(body.error || `HTTP ${res.status}`);
      const voices = body.voices.filter((v) => v && typeof v.name === 'string')
        .map((v) => ({ name: v.name, languages: Array.isArray(v.languages) ? v.languages.map(String) : [] }));
      $('voice-note').textContent = 'A language without a voice of its own uses the voice chosen in the tray menu.';
      buildVoiceRows(voices, typeof body.default_voice === 'string' ? body.default_voice : '');
    } catch {
      $('voice-note').textContent = 'The AI Sayvo app is not running, so the voices of this computer cannot be listed. '
        + 'Start it, then reload this page. Your stored choices are kept.';
    }
  }

  // ---- speech language (the helper's preference, shared with the tray) ----
  for (const language of LANGUAGE_OPTIONS) option($('language'), language.code, language.shown);
  $('language').disabled = true;
  async function loadLanguage() {
    try {
      const res = await fetchFn(TOVIK_LANGUAGE_ENDPOINT, { cache: 'no-store' });
      const body = await res.json();
      if (body.ok) {
        $('language').value = body.language;
        $('language').disabled = false;
      }
    } catch {
      // the helper is not running: the choice stays disabled
    }
  }
  $('language').addEventListener('change', async () => {
    try {
      const res = await fetchFn(TOVIK_LANGUAGE_ENDPOINT, {
        method: 'POST', cache: 'no-store', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ language: $('language').value }),
      });
      const body = await res.json();
      status(body.ok ? 'Saved.' : `Not saved: ${body.error}`);
    } catch (err) {
      status(`Not saved: the AI Sayvo app is not running (${err.message}).`);
    }
  });

  // ---- shortcuts ----
  async function loadShortcuts() {
    let current;
    try {
      current = commands ? await commands.getAll() : [];
    } catch {
      current = [];
    }
    $('key-rows').textContent = '';
    for (const [name, { description }] of Object.entries(COMMAND_KEYS)) {
      const found = current.find((c) => c.name === name);
      const row = doc.createElement('div');
      row.className = 'row';
      const what = doc.createElement('span');
      what.textContent = description;
      const key = doc.createElement('kbd');
      key.textContent = found && found.shortcut ? found.shortcut : 'Not set';
      row.append(what, key);
      $('key-rows').append(row);
    }
  }
  // A page may not link to chrome:// addresses; the browser's tabs API may open it.
  $('shortcuts-link').addEventListener('click', (event) => {
    event.preventDefault();
    if (tabs) tabs.create({ url: 'chrome://extensions/shortcuts' }).catch(() => {});
  });

  function paint(settings) {
    $('auto-read').checked = settings.autoRead;
    for (const [id, select] of Object.entries(siteSelects)) {
      const own = settings.autoReadSites[id];
      select.value = typeof own === 'boolean' ? (own ? 'on' : 'off') : '';
      select.title = `Now: ${autoReadOn(settings, id) ? 'on' : 'off'}`;
    }
    $('speed').value = String(settings.speed);
    $('silence').value = String(settings.silenceDelayMs);
    for (const [code, select] of Object.entries(voiceSelects)) {
      const chosen = settings.voices[code] || '';
      if (chosen && ![...select.options].some((o) => o.value === chosen)) option(select, chosen, `${chosen} (not installed)`);
      select.value = chosen;
    }
  }

  store.onChange(paint);
  paint(store.get());
  const ready = Promise.all([store.load().then(paint), loadVoices(), loadLanguage(), loadShortcuts()]);
  ready.then(() => doc.documentElement.setAttribute('data-ready', 'true'));
  return { store, ready };
}
