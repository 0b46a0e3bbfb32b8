import { test } from 'node:test';
import assert from 'node:assert/strict';
import { findSite } from '../../src/content/sites/registry.js';
import { createSitePage } from '../../src/content/sites/site-page.js';
import { cleanGeminiAssistantText } from '../../src/content/sites/gemini.js';
import { fixture, sitePage } from '../support/layout.mjs';

// deps: what the reader asks of other parts (createSitePage's options).
function open(html, deps = {}) {
  const page = sitePage('https://gemini.google.com/app/abc', html);
  const win = page.dom.window;
  return { doc: win.document, $: (id) => win.document.getElementById(id), reader: createSitePage({ window: win, site: findSite('gemini.google.com'), ...deps }) };
}

test('transcript labels: the newest Gemini answer, nothing while the user spoke last', () => {
  const cases = [
    ['user last', 'You said\nWhat is 2+2?\nGemini said\nIt is 4.\nYou said\nAnd 3+3?', ''],
    ['assistant last', 'You said\nWhat is 2+2?\nGemini said\nIt is 4.', 'It is 4.'],
    ['inline labels', 'You said: hi\nGemini said： Hello! How can I help?\nSecond line.', 'Hello! How can I help?\nSecond line.'],
    ['labels with colons on their own line', 'You said:\nq\nGemini said:\nanswer one\nCopy', 'answer one'],
    ['only a user label', 'You said\nquestion', ''],
    ['no labels, leading speaker words', 'Gemini said: The answer.', 'The answer.'],
    ['no labels', 'Plain answer.\nGemini\nMore.', 'Plain answer.\nMore.'],
  ];
  for (const [name, input, want] of cases) assert.equal(cleanGeminiAssistantText(input), want, name);
});

test('answer candidates are the message bodies, oldest first', () => {
  const { reader } = open(fixture('gemini/transcript.html'));
  assert.deepEqual(reader.getGeminiAssistantTextCandidates().map((c) => c.el.id), ['mc1', 'mc2']);
  assert.deepEqual(reader.getGeminiAssistantTextCandidates().map((c) => c.text), ['Two plus two is four.', 'Three plus three is six.']);
});

test('selector path: a wrapper with nearly the same text gives way to its body', () => {
  const long = 'Gemini can draft letters, plan trips and explain ideas in plain words for anyone who asks.';
  const { reader } = open(`<main><article id="wrap"><message-content id="body"><p>${long}</p></message-content><p>Sources</p></article></main>`);
  assert.deepEqual(reader.getCandidateElements().map((el) => el.id), ['body']);
  assert.deepEqual(reader.getTextCandidates().map((c) => c.text), [long]);
});

test('prompt box in an open shadow root, busy by stop button or trailing status', () => {
  const { doc, $, reader } = open(fixture('gemini/transcript.html'));
  const shadow = $('editor-host').attachShadow({ mode: 'open' });
  shadow.innerHTML = '<div class="ql-editor" contenteditable="true" aria-label="Ask Gemini" data-box="110 805 600 40" id="ed"></div>';
  assert.equal(reader.getPromptBox().id, 'editor-host');
  $('editor-host').remove();
  doc.querySelector('.input-area').append(Object.assign(doc.createElement('x-host'), { id: 'h2' }));
  const inner = $('h2').attachShadow({ mode: 'open' });
  inner.innerHTML = '<div class="ql-editor" contenteditable="true" id="ed2"></div>';
  assert.equal(reader.getPromptBox().id, 'ed2', 'the deep search finds editors in shadow roots');

  assert.equal(reader.isSiteBusy(), false);
  $('send').setAttribute('aria-label', 'Stop response');
  assert.equal(reader.isSiteBusy(), true);
  $('send').setAttribute('aria-label', 'Send message');
  const status = doc.createElement('p');
  status.textContent = 'Generating';
  doc.querySelector('main').append(status);
  assert.equal(reader.isSiteBusy(), true);
});

test('Voice Mode asks its own Gemini busy test', () => {
  const { $, reader } = open(fixture('gemini/transcript.html'), { voiceSession: { isAsking: () => true }, voiceBusy: () => false });
  $('send').setAttribute('aria-label', 'Stop response');
  assert.equal(reader.isSiteBusy(), false);
});
