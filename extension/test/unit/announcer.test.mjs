import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { ANNOUNCER_ID, createAnnouncer, voicePhaseMessage } from '../../src/content/core/announcer.js';
import { createBus } from '../../src/content/core/bus.js';
import { EVENTS } from '../../src/content/core/events.js';
import { createDictationIndicator } from '../../src/content/features/dictation-indicator.js';

function setup() {
  const win = new JSDOM('<!doctype html><html><body><p>page</p></body></html>', { url: 'https://claude.ai/chat/x' }).window;
  const bus = createBus();
  const announcer = createAnnouncer({ window: win });
  const controller = new win.AbortController();
  announcer.start(controller.signal, bus);
  const region = () => win.document.getElementById(ANNOUNCER_ID);
  return { win, bus, announcer, controller, region, said: () => region().textContent };
}

test('one polite region, present before its first message, hidden without silencing it; a repeat is read again', () => {
  const t = setup();
  const r = t.region();
  assert.equal(r.parentElement, t.win.document.documentElement);
  assert.deepEqual([r.getAttribute('role'), r.getAttribute('aria-live'), r.getAttribute('aria-atomic')], ['status', 'polite', 'true']);
  assert.equal(r.textContent, '');
  assert.notEqual(r.style.display, 'none');
  assert.deepEqual([r.style.width, r.style.height, r.style.overflow], ['1px', '1px', 'hidden']);
  createAnnouncer({ window: t.win }).announce('from another caller');
  assert.equal(t.win.document.querySelectorAll(`#${ANNOUNCER_ID}`).length, 1, 'one region per page');
  t.announcer.announce('  Tovik Dictation:\n listening ');
  assert.equal(t.said(), 'Tovik Dictation: listening');
  t.announcer.announce('Tovik Dictation: listening');
  assert.equal(t.said(), 'Tovik Dictation: listening\u00a0', 'changed, so it is read again');
  t.announcer.announce('');
  assert.equal(t.said(), 'Tovik Dictation: listening\u00a0', 'nothing to say changes nothing');
  t.controller.abort();
  assert.equal(t.region(), null);
});

test("the dictation indicator's texts, inserted text, failures and kept words are said", () => {
  const t = setup();
  const indicator = t.announcer.speakingIndicator(createDictationIndicator({ window: t.win, noticeMs: 60000 }));
  const steps = [
    [() => indicator.showDictationIndicator('Tovik Dictation: listening... Pause to review. Esc cancels.', 'recording'),
      'Tovik Dictation: listening... Pause to review. Esc cancels.'],
    [() => indicator.updateDictationIndicator('Tovik Dictation: transcribing locally...', 'transcribing'),
      'Tovik Dictation: transcribing locally...'],
    [() => indicator.showDictationFailure('the desktop app is not running'), 'Tovik Dictation failed: the desktop app is not running'],
    // A notice on show is not replaced by an update, and nothing is said.
    [() => indicator.updateDictationIndicator('Tovik Dictation: finishing recording...', 'transcribing'),
      'Tovik Dictation failed: the desktop app is not running'],
    [() => indicator.showKeptTranscript('hello', 'the prompt box did not take the text'),
      'Tovik Dictation: the prompt box did not take the text. Your words are kept in a notice with a Copy text button.'],
  ];
  for (const [step, want] of steps) {
    step();
    assert.equal(t.said(), want);
  }
  assert.equal(indicator.element().getAttribute('role'), null, 'the indicator is not a second live region');
  const prompt = t.announcer.speakingPrompt({ insertTextIntoPrompt: (text) => text === 'ok', findPromptInput: () => null });
  assert.equal(prompt.insertTextIntoPrompt('no'), false);
  assert.equal(prompt.insertTextIntoPrompt('ok'), true);
  assert.equal(t.said(), 'Tovik Dictation: text inserted into the prompt box.');
});

test("Voice Mode's phases and Repeat's notices are said once each", () => {
  const cases = [
    [['listening', { single: false }, false], 'Voice Mode: listening'],
    [['listening', { single: true }, false], ''],
    [['off', null, true], 'Voice Mode off'],
    [['off', null, false], ''],
  ];
  for (const [args, want] of cases) assert.equal(voicePhaseMessage(...args), want, JSON.stringify(args));
  const t = setup();
  const session = { single: false };
  t.bus.emit(EVENTS.voiceChanged, { label: 'listening', session });
  assert.equal(t.said(), 'Voice Mode: listening');
  t.announcer.announce('something else');
  t.bus.emit(EVENTS.voiceChanged, { label: 'listening', session });
  assert.equal(t.said(), 'something else', 'a repaint of the same phase says nothing');
  t.bus.emit(EVENTS.voiceChanged, { label: 'waiting for reply', session });
  assert.equal(t.said(), 'Voice Mode: waiting for reply');
  t.bus.emit(EVENTS.voiceChanged, { label: 'off', session: null });
  assert.equal(t.said(), 'Voice Mode off');
  t.bus.emit(EVENTS.readNotice, { label: '!', title: 'Repeat options - could not read aloud: helper busy', ms: 10 });
  assert.equal(t.said(), 'Repeat options - could not read aloud: helper busy');
});
