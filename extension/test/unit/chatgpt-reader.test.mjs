import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  CHATGPT_FINAL_ANSWER_DIVIDER, cleanChatGPTAssistantText, cleanChatGPTThoughtStatusForManualRead, createChatGPTPage,
  isChatGPTDurationStatusText, isChatGPTMemoryStatusText, looksLikeChatGPTPreAnswerStatus,
  normalizeChatGPTThoughtDividerText, stripChatGPTSpeakerPrefix,
} from '../../src/content/sites/chatgpt.js';
import { fixture, sitePage } from '../support/layout.mjs';

function open(name) {
  const page = sitePage('https://chatgpt.com/c/abc', fixture(`chatgpt/${name}.html`));
  const win = page.dom.window;
  return { doc: win.document, $: (id) => win.document.getElementById(id), reader: createChatGPTPage({ window: win }) };
}

test('status lines: durations and memory notes', () => {
  const cases = [
    ['Thought for 12s', true], ['Worked for 1m 30s', true], ['Thought for a few seconds', true],
    ['thought for about 3 minutes.', true], ['Thought for 2 hours and 5 minutes ›', true],
    ['Thought for less than a second', true], ['Thought for a couple of seconds', true],
    ['Thought for 1.5s', true], ['Thought\u200b for 4s', true],
    ['Thought for a moment', false], ['I thought for 12s', false], ['Thought for 12s about cats', false],
  ];
  for (const [text, want] of cases) assert.equal(isChatGPTDurationStatusText(text), want, text);
  for (const [text, want] of [['Memory updated', true], [' memory  UPDATED… ', true], ['Memory updated today', false]]) {
    assert.equal(isChatGPTMemoryStatusText(text), want, text);
  }
});

test('automatic-read cleaning keeps only the answer below a divider', () => {
  const cases = [
    ['opener, divider, answer', "I'll check the docs.\nThought for 8s\nThe answer is 42.", 'The answer is 42.'],
    ['marker from the sanitiser', `Opener\n${CHATGPT_FINAL_ANSWER_DIVIDER}\nFinal answer here.`, 'Final answer here.'],
    ['answer below divider too short', 'Opener\nThought for 8s\nThe an', ''],
    ['divider and nothing yet', 'Opener\nThought for a few seconds', ''],
    ['labels and notes dropped', 'Memory updated\nHello there, friend.\nCopy\nRead aloud\n•••\nChatGPT can make mistakes. Check.', 'Hello there, friend.'],
    ['speaker prefix', 'ChatGPT said: Paris is the capital.\nChatGPT said:\nIt is large.', 'Paris is the capital.\nIt is large.'],
    ['blank lines are not readable', 'Line one.\n\n\n\nLine two.', 'Line one.\nLine two.'],
  ];
  for (const [name, input, want] of cases) assert.equal(cleanChatGPTAssistantText(input), want, name);
});

test('divider normalisation, speaker prefix and manual-read cleaning', () => {
  assert.equal(normalizeChatGPTThoughtDividerText(`a\r\n${CHATGPT_FINAL_ANSWER_DIVIDER}b\nWorked for 3m`), 'a\n\nThought for\nb\nThought for');
  assert.equal(stripChatGPTSpeakerPrefix('  chatgpt SAID：Hi\nChatGPT said: there'), 'Hi\nthere');
  assert.equal(cleanChatGPTThoughtStatusForManualRead('Opener\nThought for 5s\nMemory updated\nCopy\nThe answer.'), 'The answer.');
  assert.equal(cleanChatGPTThoughtStatusForManualRead('No divider.\nSecond line.'), 'No divider.\nSecond line.');
});

test('pre-answer status chatter', () => {
  const cases = [
    ["I'll check the official docs and come back.", true],
    ['Let me look at the current policy.', true],
    ['Quick finding: the flag is unset.', true],
    ['Yep — I\u2019m going to verify the syntax.', true],
    ['Got it, let me dig into the source.', true],
    ['I am   checking whether it builds.', true],
    ['Yes, the capital is Paris.', false],
    ['I like this answer very much.', false],
    ['Paris is the capital; you can check any atlas.', false],
  ];
  for (const [text, want] of cases) assert.equal(looksLikeChatGPTPreAnswerStatus(text), want, text);
});

test('modern layout: user turns, final answers and their ids', () => {
  const { doc, $, reader } = open('modern');
  const users = reader.chatGPTModernUsers();
  assert.deepEqual([...users.keys()], ['p-aaa', 'p-bbb']);
  assert.equal(users.get('p-aaa'), $('u1'));
  assert.deepEqual(reader.chatGPTModernFinalText('p-aaa'), { text: 'The capital of France is Paris.', id: 'resp-aaa', el: $('a1').firstElementChild });
  assert.equal(reader.chatGPTModernFinalText('p-bbb'), null, 'no final marker yet');
  $('a2').setAttribute('data-final-response', '');
  assert.equal(reader.chatGPTModernFinalText('p-bbb').id, 'm-3', 'empty body id falls back to the message ids');
  $('a1').setAttribute('data-chatgpt-search-message-ids', 'm-1 m-1 m-2');
  $('a1').firstElementChild.setAttribute('data-response-body', '');
  assert.equal(reader.chatGPTModernFinalText('p-aaa').id, 'm-1 m-2');
  assert.equal(reader.getChatGPTUserCount(), 2);

  // A repeated prompt id keeps its first place in the map and takes the later element.
  const again = doc.createElement('div');
  again.setAttribute('data-chatgpt-search-unit-key', 'p-aaa:4:user');
  again.textContent = 'remounted';
  $('thread').append(again);
  const remapped = reader.chatGPTModernUsers();
  assert.deepEqual([...remapped.keys()], ['p-aaa', 'p-bbb']);
  assert.equal(remapped.get('p-aaa'), again);

  // Hidden (aria-hidden ancestor) turns are not modern-visible.
  $('u2').parentElement.setAttribute('aria-hidden', 'true');
  assert.deepEqual([...reader.chatGPTModernUsers().keys()], ['p-aaa']);
});

test('modern user turns: a hidden group hides only its own turns, whichever comes first', () => {
  const turn = (id) => `<div data-chatgpt-search-unit-key="${id}:0:user">${id}</div>`;
  for (const hiding of ['aria-hidden="true"', 'inert', 'hidden', 'style="opacity: 0"', 'style="visibility: hidden"', 'style="display: none"']) {
    for (const hiddenFirst of [false, true]) {
      const shown = `<div>${turn('s1')}${turn('s2')}</div>`;
      const hidden = `<div ${hiding}>${turn('h1')}<div>${turn('h2')}</div></div>`;
      const page = sitePage('https://chatgpt.com/c/abc', `<main><div id="thread">
        ${hiddenFirst ? hidden + shown : shown + hidden}${turn('last')}</div></main>`);
      const reader = createChatGPTPage({ window: page.dom.window });
      assert.deepEqual([...reader.chatGPTModernUsers().keys()], ['s1', 's2', 'last'], `${hiding}, hidden first: ${hiddenFirst}`);
      assert.equal(reader.getChatGPTUserCount(), 3);
    }
  }
});

test('turn list and roles across layouts', () => {
  const modern = open('modern');
  const turns = modern.reader.getChatGPTMessageElements();
  assert.deepEqual(turns.map((el) => el.getAttribute('data-testid')), ['conversation-turn-1', 'conversation-turn-2', 'conversation-turn-3', 'conversation-turn-4']);
  assert.deepEqual(turns.map(modern.reader.getChatGPTMessageRole), ['user', 'assistant', 'user', 'assistant']);

  const legacy = open('legacy');
  assert.deepEqual(legacy.reader.getChatGPTUserTurns().map((el) => el.getAttribute('data-testid')), ['conversation-turn-1', 'conversation-turn-3']);
  assert.equal(legacy.reader.getChatGPTUserCount(), 2);

  // A user bubble inside an older assistant-marked wrapper: one user turn, one assistant turn.
  const mixed = sitePage('https://chatgpt.com/', `<main><div id="w" data-message-author-role="assistant">
    <div id="b" data-user-message-bubble="true">hi</div><p>reply</p></div></main>`);
  const reader = createChatGPTPage({ window: mixed.dom.window });
  assert.deepEqual(reader.getChatGPTMessageElements().map((el) => el.id), ['w', 'b']);
  assert.equal(reader.getChatGPTMessageRole(mixed.document.getElementById('b')), 'user');
});

test('prompt box: composer first, never a canvas in the upper half', () => {
  assert.equal(open('modern').reader.getChatGPTPromptBox().id, 'prompt-textarea');
  assert.equal(open('legacy').reader.getChatGPTPromptBox().id, 'composer');
  const canvas = sitePage('https://chatgpt.com/', `<main><div data-testid="canvas-panel">
    <div contenteditable="true" role="textbox" aria-label="Chat canvas" data-box="0 100 600 200">draft</div></div>
    <div contenteditable="true" role="textbox" aria-label="Chat with ChatGPT" data-box="0 100 600 40" id="high"></div></main>`);
  assert.equal(createChatGPTPage({ window: canvas.dom.window }).getChatGPTPromptBox(), null);
  canvas.document.getElementById('high').setAttribute('data-box', '0 800 600 40');
  assert.equal(createChatGPTPage({ window: canvas.dom.window }).getChatGPTPromptBox().id, 'high');
});

test('busy only with a shown stop control or a trailing status', () => {
  const { doc, $, reader } = open('modern');
  assert.equal(reader.isChatGPTBusy(), true);
  $('stop').style.display = 'none';
  assert.equal(reader.isChatGPTBusy(), false);
  const status = doc.createElement('p');
  status.textContent = 'Updating memory…';
  doc.querySelector('main').prepend(status);
  assert.equal(reader.isChatGPTBusy(), true);
});

test('sanitised text drops memory notes and marks the divider, host removed', () => {
  const { doc, $, reader } = open('legacy');
  const memory = reader.getChatGPTAssistantDomText($('a1'));
  assert.match(memory, /Noted: you like tea\./);
  assert.doesNotMatch(memory, /Memory updated/i);
  const reasoning = reader.getChatGPTAssistantDomText($('a2'));
  assert.ok(reasoning.includes(CHATGPT_FINAL_ANSWER_DIVIDER), reasoning);
  assert.equal(cleanChatGPTAssistantText(normalizeChatGPTThoughtDividerText(reasoning)), 'Version two adds streaming; version one does not.');
  assert.equal(doc.querySelector('[data-ai-sayvo-sanitizer]'), null);
  // No status words: the rendered text as it is.
  assert.equal(reader.getChatGPTAssistantDomText($('u1')).trim(), 'Remember that I like tea.');
});

test('container candidates never widen a turn or swallow a user turn', () => {
  const { $, reader } = open('legacy');
  const shell = $('a2').parentElement;
  assert.deepEqual(reader.getAssistantContainerCandidates($('a2')), [$('a2'), shell]);
  assert.deepEqual(reader.getAssistantContainerCandidates(shell), [shell]);
});
