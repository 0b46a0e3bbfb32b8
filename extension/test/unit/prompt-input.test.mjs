import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createPromptInput, NO_COMPOSER_ALERT } from '../../src/content/prompt/prompt-input.js';
import { findSite } from '../../src/content/sites/registry.js';
import { sitePage } from '../support/layout.mjs';

function open(url, body) {
  const win = sitePage(url, `<!doctype html><html><body>${body}</body></html>`).dom.window;
  const alerts = [];
  const prompt = createPromptInput({ window: win, site: findSite(new URL(url).hostname), alert: (m) => alerts.push(m) });
  return { win, doc: win.document, $: (id) => win.document.getElementById(id), prompt, alerts };
}

// A text area the way a framework controls it: its state follows input events only when the
// value differs from what the framework itself last wrote through the element's property.
function controlled(win, el) {
  const native = Object.getOwnPropertyDescriptor(win.HTMLTextAreaElement.prototype, 'value');
  const state = { tracked: native.get.call(el), draft: native.get.call(el), events: [] };
  Object.defineProperty(el, 'value', {
    configurable: true,
    get: () => native.get.call(el),
    set: (v) => {
      state.tracked = String(v);
      native.set.call(el, v);
    },
  });
  el.addEventListener('input', (e) => {
    state.events.push(e.data);
    const now = native.get.call(el);
    if (now === state.tracked) return;
    state.tracked = now;
    state.draft = now;
  });
  return state;
}

const COMPOSER = '<main><form><textarea id="box" placeholder="Message" data-box="100 700 600 48"></textarea></form></main>';

test('text areas: the text, its spacing and the caret; the framework sees the new value', () => {
  const cases = [
    // value, caret (null: none), append, text, expected value, expected caret
    ['', null, false, 'hello', 'hello ', 6],
    ['hello', null, true, 'world', 'hello world ', 12],
    ['hello ', null, true, 'world', 'hello world ', 12],
    ['abcd', 2, false, 'x', 'ab x cd', 5],
    ['abcd', 2, true, 'x', 'abcd x ', 7],
    ['line one\n', 9, false, '  spaced  ', 'line one\nspaced ', 16],
  ];
  for (const [value, caret, append, text, want, wantCaret] of cases) {
    const t = open('https://chat.deepseek.com/a/chat/s/one', COMPOSER);
    const box = t.$('box');
    box.value = value;
    const state = controlled(t.win, box);
    if (caret !== null) box.setSelectionRange(caret, caret);
    assert.equal(t.prompt.insertTextIntoPrompt(text, append), true, JSON.stringify([value, text]));
    assert.equal(box.value, want, JSON.stringify([value, text]));
    assert.equal(box.selectionStart, wantCaret);
    assert.equal(state.draft, want, 'the framework state follows');
    assert.deepEqual(state.events, [text.trim()], 'one input event with the inserted text');
  }
});

test('insertion reports what happened', () => {
  const none = open('https://chat.deepseek.com/a/chat/s/one', '<main><p>no composer</p></main>');
  assert.equal(none.prompt.insertTextIntoPrompt('lost?'), false);
  assert.deepEqual(none.alerts, [NO_COMPOSER_ALERT]);
  const empty = open('https://chat.deepseek.com/a/chat/s/one', COMPOSER);
  assert.equal(empty.prompt.insertTextIntoPrompt('   '), false, 'nothing to insert');
  // A rich editor that refuses the editing command (jsdom has none) did not take the text.
  const rich = open('https://claude.ai/chat/one',
    '<footer><div data-testid="chat-input"><div class="ProseMirror" contenteditable="true" id="ed" data-box="100 700 600 40"></div></div></footer>');
  assert.equal(rich.prompt.findPromptInput(), rich.$('ed'));
  rich.doc.execCommand = () => false;
  assert.equal(rich.prompt.insertTextIntoPrompt('kept by the caller'), false);
  assert.equal(rich.$('ed').textContent, '');
  // One that takes it: true, and the text is there.
  rich.doc.execCommand = (cmd, ui, value) => {
    rich.$('ed').append(value);
    return true;
  };
  assert.equal(rich.prompt.insertTextIntoPrompt('taken'), true);
  assert.equal(rich.$('ed').textContent, 'taken ');
});

test('the composer: candidates and scoring', () => {
  const cases = [
    ['the form composer low on the page wins over a search field high up',
      '<main><input id="search" placeholder="Search chats" data-box="10 10 300 30"><form><textarea id="box" data-box="100 700 600 48"></textarea></form></main>', 'box'],
    ['a text area inside a rendered message is not a candidate',
      '<main><div class="markdown"><textarea id="code" data-box="100 700 600 48"></textarea></div><textarea id="box" data-box="100 760 600 48"></textarea></main>', 'box'],
    ['... unless it sits in a form',
      '<main><div class="markdown"><form><textarea id="code" data-box="100 700 600 48"></textarea></form></div></main>', 'code'],
    ['too small', '<main><textarea id="tiny" data-box="100 700 100 48"></textarea></main>', null],
    ['a named prompt over an unnamed editor',
      '<main><div contenteditable="true" id="other" data-box="100 760 600 48"></div><div contenteditable="true" id="box" aria-label="Message" data-box="100 700 600 48"></div></main>', 'box'],
    ['inside a button or nav never', '<main><nav><textarea id="nav" data-box="100 700 600 48"></textarea></nav></main>', null],
  ];
  for (const [name, body, want] of cases) {
    const t = open('https://chat.deepseek.com/a/chat/s/one', body);
    const found = t.prompt.findPromptInput();
    assert.equal(found ? found.id : null, want, name);
  }
  // ChatGPT: only its own composer; an editable canvas never gets dictation.
  const chatgpt = open('https://chatgpt.com/c/one', '<main><div data-testid="canvas"><div contenteditable="true" id="canvas" data-box="100 700 600 48"></div></div></main>');
  assert.equal(chatgpt.prompt.findPromptInput(), null);
  assert.equal(chatgpt.prompt.insertTextIntoPrompt('not into the canvas'), false);
  assert.equal(chatgpt.$('canvas').textContent, '');
});

test("Gemini: the editor in the rich-textarea's open shadow root", () => {
  const t = open('https://gemini.google.com/app/one', '<main><div class="text-input-field"><rich-textarea id="host" data-box="100 700 600 48"></rich-textarea></div></main>');
  const shadow = t.$('host').attachShadow({ mode: 'open' });
  shadow.innerHTML = '<div class="ql-editor" contenteditable="true" id="ed" data-box="110 705 580 40"></div>';
  assert.equal(t.prompt.findPromptInput(), shadow.getElementById('ed'));
});

test('Gemini: an insertion the site path took is never repeated, even when the check cannot see the words yet', () => {
  const t = open('https://gemini.google.com/app/one', '<main><div class="text-input-field"><rich-textarea id="host" data-box="100 700 600 48"></rich-textarea></div></main>');
  const shadow = t.$('host').attachShadow({ mode: 'open' });
  shadow.innerHTML = '<div class="ql-editor" contenteditable="true" id="ed" data-box="110 705 580 40"></div>';
  // The editor takes the command and shows the words later, as Gemini's editor may.
  const commands = [];
  t.doc.execCommand = (name, ui, text) => {
    commands.push([name, text]);
    return true;
  };
  assert.equal(t.prompt.insertTextIntoPrompt('hello there'), false, 'not seen yet: the caller keeps the words');
  assert.deepEqual(commands, [['insertText', 'hello there ']], 'one insertion');
});
