import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createLanguageUi, LANGUAGE_NOTICE_ID, TOVIK_REPLY_PROMPT_SHOWN_KEY } from '../../src/content/features/language-ui.js';
import { createFloatingControl } from '../../src/content/features/floating-control.js';
import {
  createLanguageRequest, EDITOR_SETTLE_MS, LANGUAGE_OPTIONS, makeReplyInstruction, replyButtonText, STATUS,
} from '../../src/content/language/reply-language.js';
import {
  createLanguageState, TOVIK_SUPPORTED_LANGUAGES,
} from '../../src/content/language/language-state.js';
import { createBus } from '../../src/content/core/bus.js';
import { findSite } from '../../src/content/sites/registry.js';
import { captureConsole, fakeHelperFetch, json, refused } from '../support/page.mjs';
import { sitePage } from '../support/layout.mjs';

const GERMAN = 'For the rest of this conversation, please reply in German, unless I explicitly request a different language. '
  + 'Keep quoted text, code, and proper names unchanged.';

test('the sixteen choices, the request texts and the button texts', () => {
  assert.deepEqual(LANGUAGE_OPTIONS.map((o) => o.code), [...TOVIK_SUPPORTED_LANGUAGES]);
  assert.deepEqual(LANGUAGE_OPTIONS.slice(0, 3).map((o) => [o.shown, o.reply]),
    [['Automatic detection', ''], ['English', 'English'], ['Italiano — Italian', 'Italian']]);
  assert.equal(makeReplyInstruction('de'), GERMAN);
  assert.equal(makeReplyInstruction('auto'), 'For the rest of this conversation, please respond in the same language as each '
    + 'message I send, unless I explicitly request another language. Preserve quoted text, code, and proper names.');
  assert.equal(makeReplyInstruction('xx'), '');
  const buttons = [['auto', 'Request replies in my language'], ['ja', 'Request Japanese replies in this chat'],
    ['xx', 'Request selected-language replies in this chat']];
  for (const [code, text] of buttons) assert.equal(replyButtonText(code), text);
});

// A composer whose text the test controls; submit says whether the site took the prompt.
function request({ composer = true, draft = '', insert = true, duringWait = null, submit = async () => true } = {}) {
  const calls = [];
  const box = { text: draft };
  const prompt = {
    findPromptInput: () => (composer ? box : null),
    getPromptInputText: (el) => el.text,
    insertTextIntoPrompt: (text) => {
      calls.push('insert');
      if (insert === 'throw') throw new Error('editor gone');
      if (insert) box.text = text;
      return insert;
    },
  };
  const submission = {
    submitPromptByVoiceAgent: async (guard) => {
      calls.push(`submit:${guard}`);
      return submit();
    },
  };
  const sleep = async (ms) => {
    calls.push(`sleep:${ms}`);
    if (duringWait) duringWait(box);
  };
  const status = { textContent: '' };
  return { calls, box, status, api: createLanguageRequest({ window: {}, prompt, submission, sleep }) };
}

test('the language request: sent only into an empty composer, re-checked after 120 ms, confirmed before "sent"', async () => {
  const cases = [
    // setup, result, status, calls
    [{ composer: false }, false, STATUS.noComposer, []],
    [{ draft: 'my draft' }, false, STATUS.draft, []],
    [{ insert: false }, false, STATUS.notInserted, ['insert']],
    [{ duringWait: (box) => { box.text += ' and more typed'; } }, false, STATUS.notAccepted, ['insert', `sleep:${EDITOR_SETTLE_MS}`]],
    [{ submit: async () => false }, false, STATUS.notSubmitted, ['insert', 'sleep:120', 'submit:null']],
    [{}, true, STATUS.sent, ['insert', 'sleep:120', 'submit:null']],
  ];
  for (const [setup, want, status, calls] of cases) {
    const t = request(setup);
    assert.equal(await t.api.applyLanguageToChat('de', t.status), want, status);
    assert.equal(t.status.textContent, status);
    assert.deepEqual(t.calls, calls, status);
  }
  const t = request({ insert: 'throw' });
  const out = captureConsole();
  assert.equal(await t.api.applyLanguageToChat('de', t.status), false);
  out.restore();
  assert.equal(t.status.textContent, STATUS.failed);
  assert.deepEqual(out.lines, ['[AI Sayvo] Conversation language request failed: editor gone']);
  assert.equal(await request().api.applyLanguageToChat('xx', { textContent: '' }), false, 'no request text: nothing');
});

// The About panel's language section and the notice, on a page of the site, with the real
// language state against a fake helper.
function ui({ url = 'https://claude.ai/chat/one', answers = [json({ ok: true, language: 'en' })], focused = true, visible = true } = {}) {
  const page = sitePage(url, '<main><p>page</p></main>');
  const win = page.dom.window;
  win.document.hasFocus = () => focused;
  if (!visible) Object.defineProperty(win.document, 'visibilityState', { configurable: true, get: () => 'hidden' });
  const helperFetch = fakeHelperFetch(answers);
  const bus = createBus();
  const language = createLanguageState({ window: win, helperFetch, bus });
  const control = createFloatingControl({ window: win, bus, client: { stopVoice() {} }, readAloud: {}, voiceMode: null });
  const out = captureConsole();
  control.installLocalDictationButton(new win.AbortController().signal);
  out.restore();
  const requests = [];
  const requestApi = {
    applyLanguageToChat: async (code, status) => {
      requests.push(code);
      status.textContent = STATUS.sent;
      return true;
    },
  };
  const languageUi = createLanguageUi({ window: win, site: findSite(new URL(url).hostname), language, control, request: requestApi, bus });
  languageUi.start();
  const $ = (sel) => win.document.querySelector(sel);
  return { win, $, language, helperFetch, languageUi, requests, control };
}

const settle = () => new Promise((r) => setImmediate(r));

test('the selector saves a user change, says whether the desktop app took it, and offers the request', async () => {
  const cases = [
    [[json({ ok: true, language: 'de' })], STATUS.synced],
    [[refused], STATUS.local],
  ];
  for (const [answers, status] of cases) {
    const t = ui({ answers });
    const select = t.$('#tovik-language-choice');
    assert.equal(select.getAttribute('aria-label'), 'Speech Language');
    assert.equal(select.options.length, 16);
    assert.equal(select.value, 'auto');
    assert.equal(t.$('#tovik-about-language-section').hidden, false);
    assert.equal(t.$('#tovik-about-language button').textContent, 'Request replies in my language');
    select.value = 'de';
    select.dispatchEvent(new t.win.Event('change'));
    assert.equal(select.disabled, true);
    assert.equal(t.$('#tovik-about-language [role="status"]').textContent, STATUS.saving);
    assert.equal(t.$('#tovik-about-language button').textContent, 'Request German replies in this chat');
    for (let i = 0; i < 4; i += 1) await settle();
    assert.equal(select.disabled, false);
    assert.equal(t.$('#tovik-about-language [role="status"]').textContent, status);
    assert.equal(t.language.getTovikSpeechLanguage(), 'de', 'the choice applies in this page either way');
    assert.equal(t.$(`#${LANGUAGE_NOTICE_ID}`).firstElementChild.textContent, 'Dictation set to German');
  }
});

test('a language from the desktop app is shown, never saved back', async () => {
  const t = ui({ answers: [json({ ok: true, language: 'en' }), json({ ok: true, language: 'fr' })] });
  await t.language.refreshTovikLanguage();
  assert.equal(t.$('#tovik-language-choice').value, 'en');
  assert.equal(t.$('#tovik-about-language [role="status"]').textContent, STATUS.fromDesktop);
  await t.language.refreshTovikLanguage();
  assert.equal(t.$('#tovik-language-choice').value, 'fr');
  assert.equal(t.$('#tovik-about-language button').textContent, 'Request French replies in this chat');
  assert.ok(t.helperFetch.calls.every((c) => !c.method), 'reads only');
  assert.equal(t.$(`#${LANGUAGE_NOTICE_ID}`).firstElementChild.textContent, 'Dictation set to French', 'a tray change is a person\'s change');
});

test('the About panel button sends the request for the shown language; its presses never reach the page', async () => {
  const t = ui();
  const seen = [];
  t.win.document.addEventListener('click', () => seen.push('click'));
  t.$('#tovik-language-choice').value = 'ja';
  const button = t.$('#tovik-about-language button');
  button.dispatchEvent(new t.win.MouseEvent('click', { bubbles: true, cancelable: true }));
  await settle();
  assert.deepEqual(t.requests, ['ja']);
  assert.equal(t.$('#tovik-about-language [role="status"]').textContent, STATUS.sent);
  assert.deepEqual(seen, []);
});

test('the notice: once per language per site, only in a visible and focused tab, naming the site', async () => {
  const t = ui({ url: 'https://chat.deepseek.com/a/chat/s/one' });
  assert.equal(t.languageUi.showTovikLanguagePrompt('de'), true);
  const notice = t.$(`#${LANGUAGE_NOTICE_ID}`);
  assert.deepEqual([...notice.children].map((c) => c.textContent).slice(0, 3), [
    'Dictation set to German',
    'DeepSeek usually replies in the language you write. Would you also like to request German replies in this chat?',
    'Optional. Nothing is sent unless you approve. Existing drafts are protected.',
  ]);
  assert.equal(notice.getAttribute('role'), 'region');
  assert.equal(notice.getAttribute('aria-label'), 'Optional Tovik reply language preference');
  assert.equal(t.win.localStorage.getItem(TOVIK_REPLY_PROMPT_SHOWN_KEY), 'de');
  notice.querySelector('button:last-child').click();
  assert.equal(t.$(`#${LANGUAGE_NOTICE_ID}`), null, '"Not now" closes it');
  assert.equal(t.languageUi.showTovikLanguagePrompt('de'), false, 'not again for the same language');
  assert.equal(t.$(`#${LANGUAGE_NOTICE_ID}`), null);
  assert.equal(t.languageUi.showTovikLanguagePrompt('auto'), true);
  assert.equal(t.$(`#${LANGUAGE_NOTICE_ID}`).firstElementChild.textContent, 'Dictation set to your spoken language');

  // Another tab of the same site (the marker is the origin's): no notice for "auto" there.
  const other = ui({ url: 'https://chat.deepseek.com/a/chat/s/two' });
  other.win.localStorage.setItem(TOVIK_REPLY_PROMPT_SHOWN_KEY, 'auto');
  other.languageUi.queueTovikLanguagePrompt('auto');
  assert.equal(other.$(`#${LANGUAGE_NOTICE_ID}`), null);
  other.languageUi.queueTovikLanguagePrompt('xx');
  assert.equal(other.$(`#${LANGUAGE_NOTICE_ID}`), null, 'no notice for an unknown code');

  // A tab without focus keeps the question until it is back.
  const away = ui({ focused: false });
  assert.equal(away.languageUi.showTovikLanguagePrompt('fr'), false);
  assert.equal(away.$(`#${LANGUAGE_NOTICE_ID}`), null);
  assert.equal(away.win.localStorage.getItem(TOVIK_REPLY_PROMPT_SHOWN_KEY), null, 'not marked while not shown');
  away.win.dispatchEvent(new away.win.Event('focus'));
  assert.equal(away.$(`#${LANGUAGE_NOTICE_ID}`), null, 'focus without the tab\'s focus: still waiting');
  away.win.document.hasFocus = () => true;
  away.win.dispatchEvent(new away.win.Event('focus'));
  assert.equal(away.$(`#${LANGUAGE_NOTICE_ID}`).firstElementChild.textContent, 'Dictation set to French');
  away.$(`#${LANGUAGE_NOTICE_ID} button:last-child`).click();
  away.win.dispatchEvent(new away.win.Event('focus'));
  assert.equal(away.$(`#${LANGUAGE_NOTICE_ID}`), null, 'asked once');
});

test('"Request replies" sends for the notice\'s language only while it is still the chosen one', async () => {
  const t = ui();
  await t.language.saveTovikLanguage('de');
  t.languageUi.showTovikLanguagePrompt('de');
  t.language.adoptTovikLanguage('fr');
  const approve = t.$(`#${LANGUAGE_NOTICE_ID} button`);
  approve.click();
  await settle();
  assert.deepEqual(t.requests, []);
  assert.equal(t.$(`#${LANGUAGE_NOTICE_ID} [role="status"]`).textContent, STATUS.changed);
  t.language.adoptTovikLanguage('de');
  approve.click();
  await settle();
  assert.deepEqual(t.requests, ['de']);
  assert.equal(t.$(`#${LANGUAGE_NOTICE_ID}`), null, 'sent: the notice closes');
});
