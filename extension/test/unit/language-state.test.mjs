import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createLanguageState, TOVIK_LANGUAGE_KEY } from '../../src/content/language/language-state.js';
import { createBus } from '../../src/content/core/bus.js';
import { EVENTS } from '../../src/content/core/events.js';
import { createHelperOffline, OFFLINE_BADGE_ID, OFFLINE_TEXT } from '../../src/content/features/helper-offline.js';
import { fakeHelperFetch, json, makePage, refused } from '../support/page.mjs';

function setup({ stored, answers = [json({ ok: true, language: 'auto' })], html } = {}) {
  const page = makePage({ html });
  if (stored !== undefined) page.localStorage.setItem(TOVIK_LANGUAGE_KEY, stored);
  const helperFetch = fakeHelperFetch(answers);
  const bus = createBus();
  const lang = createLanguageState({ window: page, helperFetch, bus });
  const heard = [];
  bus.on(EVENTS.languageChanged, 'test', (payload) => heard.push(payload));
  return { page, helperFetch, lang, heard };
}

test('the starting language comes from page storage when supported', () => {
  const cases = [['de', 'de'], ['xx', 'auto'], [undefined, 'auto'], ['DE', 'auto']];
  for (const [stored, expected] of cases) {
    assert.equal(setup({ stored }).lang.getTovikSpeechLanguage(), expected, String(stored));
  }
  const page = makePage();
  Object.defineProperty(page, 'localStorage', { get() { throw new Error('SecurityError'); } });
  assert.equal(createLanguageState({ window: page, helperFetch: fakeHelperFetch([refused]) }).getTovikSpeechLanguage(), 'auto');
});

test('the first read adopts quietly, a later change is a person\'s change elsewhere', async () => {
  const t = setup({
    stored: 'en', answers: [json({ ok: true, language: 'de' }), json({ ok: true, language: 'fr' }), json({ ok: true, language: 'it' })],
  });
  await t.lang.refreshTovikLanguage();
  assert.equal(t.lang.getTovikSpeechLanguage(), 'de');
  assert.equal(t.lang.state.tovikLanguageHydrated, true);
  assert.equal(t.page.localStorage.getItem(TOVIK_LANGUAGE_KEY), 'de');
  assert.deepEqual(t.heard, [{ language: 'de', outside: false }]);
  assert.equal(t.helperFetch.calls[0].url, 'http://127.0.0.1:5055/language');
  assert.equal(t.helperFetch.calls[0].cache, 'no-store');
  await t.lang.refreshTovikLanguage();
  assert.deepEqual(t.heard.slice(1), [{ language: 'fr', outside: true }]);
  await t.lang.saveTovikLanguage('it');
  assert.deepEqual(t.heard.slice(2), [{ language: 'it', outside: false }], 'this tab\'s own choice');
});

test('an unsupported or failed answer changes nothing', async () => {
  const cases = [
    [json({ ok: true, language: 'xx' }), true],
    [json({ ok: false, error: 'x' }), false],
    [json({ ok: true, language: 'de' }, 500), false],
    [() => ({ status: 200, body: 'not json' }), false],
    [refused, false],
  ];
  for (const [answer, hydrated] of cases) {
    const t = setup({ stored: 'it', answers: [answer] });
    await t.lang.refreshTovikLanguage();
    assert.equal(t.lang.getTovikSpeechLanguage(), 'it');
    assert.equal(t.lang.state.tovikLanguageHydrated, hydrated);
  }
});

test('a save freezes polls and discards a read that began before it', async () => {
  let releaseRead;
  const slowRead = () => new Promise((resolve) => {
    releaseRead = () => resolve({ status: 200, body: { ok: true, language: 'ru' } });
  });
  let releaseSave;
  const slowSave = () => new Promise((resolve) => {
    releaseSave = () => resolve({ status: 200, body: { ok: true, language: 'it' } });
  });
  const t = setup({ answers: [slowRead, slowSave] });
  const read = t.lang.refreshTovikLanguage();
  const save = t.lang.saveTovikLanguage('it');
  assert.equal(t.lang.getTovikSpeechLanguage(), 'it', 'adopted at once');
  await t.lang.refreshTovikLanguage();
  assert.equal(t.helperFetch.calls.length, 2, 'a poll during the save sends nothing');
  releaseRead();
  await read;
  assert.equal(t.lang.getTovikSpeechLanguage(), 'it', 'the older read is discarded');
  releaseSave();
  assert.equal(await save, true);
  assert.equal(t.lang.state.tovikLanguagePendingSave, false);
  const post = t.helperFetch.calls[1];
  assert.equal(post.method, 'POST');
  assert.equal(post.cache, 'no-store');
  assert.deepEqual(post.headers, { 'Content-Type': 'application/json' });
  assert.equal(post.body, '{"language":"it"}');
});

test('save results', async () => {
  const cases = [
    ['de', json({ ok: true, language: 'de' }), true, 'de'],
    ['de', json({ ok: false, error: 'Unsupported language' }, 400), false, 'de'],
    ['de', json({ ok: false }), false, 'de'],
    ['de', refused, false, 'de'],
    ['xx', json({ ok: true, language: 'xx' }), false, 'auto'],
  ];
  for (const [code, answer, result, after] of cases) {
    const t = setup({ answers: [answer] });
    assert.equal(await t.lang.saveTovikLanguage(code), result, code);
    assert.equal(t.lang.getTovikSpeechLanguage(), after, 'the local choice stays in force');
    assert.equal(t.lang.state.tovikLanguagePendingSave, false);
  }
});

test('synchronisation reads at start, on visibility, on focus and on the 4 s poll', async () => {
  const t = setup({ answers: [json({ ok: true, language: 'de' })] });
  t.lang.startTovikLanguageSync();
  await new Promise((r) => setImmediate(r));
  assert.equal(t.helperFetch.calls.length, 1);
  const poll = t.page.timers.find((x) => x.interval);
  assert.equal(poll.ms, 4000);
  poll.fn();
  t.page.document.dispatchEvent(new t.page.Event('visibilitychange'));
  t.page.dom.window.dispatchEvent(new t.page.Event('focus'));
  await new Promise((r) => setImmediate(r));
  assert.equal(t.helperFetch.calls.length, 4);
  Object.defineProperty(t.page.document, 'hidden', { configurable: true, get: () => true });
  poll.fn();
  await new Promise((r) => setImmediate(r));
  assert.equal(t.helperFetch.calls.length, 4, 'no poll while hidden');
});

test('every change of the language is announced on the bus, a repeat of the same code is not', async () => {
  const page = makePage();
  const heard = [];
  const bus = createBus();
  bus.on(EVENTS.languageChanged, 'language ui', ({ language }) => heard.push(language));
  const lang = createLanguageState({
    window: page, bus, helperFetch: fakeHelperFetch([json({ ok: true, language: 'de' }), json({ ok: true, language: 'de' })]),
  });
  await lang.refreshTovikLanguage();
  await lang.refreshTovikLanguage();
  lang.adoptTovikLanguage('fr');
  lang.adoptTovikLanguage('xx');
  assert.deepEqual(heard, ['de', 'fr']);
});

test('the poll tells whether the helper answers; the control wears an offline badge while it does not', async () => {
  const page = makePage({ html: '<body><div id="tovik-local-voice-control" style="position:fixed"></div></body>' });
  const bus = createBus();
  const heard = [];
  bus.on(EVENTS.helperStatus, 'test', ({ online }) => heard.push(online));
  const lang = createLanguageState({
    window: page, bus, helperFetch: fakeHelperFetch([refused, refused, json({ ok: false, error: 'x' }, 500), json({ ok: true, language: 'de' })]),
  });
  const badge = createHelperOffline({ window: page, bus, isOffline: lang.isHelperOffline });
  const controller = new page.AbortController();
  badge.start(controller.signal);
  const shown = () => page.document.getElementById(OFFLINE_BADGE_ID);
  assert.equal(shown(), null, 'unknown yet: no badge');
  await lang.refreshTovikLanguage();
  assert.equal(lang.isHelperOffline(), true);
  assert.equal(shown().textContent, 'AI Sayvo offline');
  assert.equal(shown().getAttribute('title'), OFFLINE_TEXT);
  await lang.refreshTovikLanguage();
  // An error answer is an answer: the helper runs.
  await lang.refreshTovikLanguage();
  assert.equal(shown(), null);
  await lang.refreshTovikLanguage();
  assert.deepEqual(heard, [false, true], 'announced on change only');
  bus.emit(EVENTS.helperStatus, { online: false });
  assert.ok(shown());
  controller.abort();
  assert.equal(shown(), null, 'gone with the script');
});
