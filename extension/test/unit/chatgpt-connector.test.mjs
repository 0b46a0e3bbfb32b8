import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chatGPTConversationKeyOf, isTemporaryChatKey } from '../../src/content/connectors/chatgpt.js';
import { fixture } from '../support/layout.mjs';
import { MODERN_SHELL, chatgptTab as tab } from '../support/connector-tabs.mjs';

test('conversation keys', () => {
  const cases = [
    ['/', 'unassigned:/'], ['/c/abc/', 'conversation:abc'], ['/g/x/c/local-chatgpt%3A12', 'conversation:local-chatgpt%3A12'],
    ['/gpts//', 'unassigned:/gpts'],
  ];
  for (const [path, key] of cases) assert.equal(chatGPTConversationKeyOf(path), key, path);
  assert.equal(isTemporaryChatKey('conversation:LOCAL-ChatGPT%3Aab'), true);
  assert.equal(isTemporaryChatKey('conversation:local-chatgpt%E0%A4%A'), false, 'a decoding error is not temporary');
  assert.equal(isTemporaryChatKey('conversation:abc'), false);
});

test('one send gives one reply, after the generation ends and the text settles', async () => {
  const t = await tab('https://chatgpt.com/c/one');
  try {
    t.userTurn('p-old', 'Earlier question');
    t.answer('p-old', 'Earlier answer, already on the page.');
    await t.step(1600);
    assert.match(t.log.lines.join('\n'), /ChatGPT primed\. User count: 1/);

    t.typeAndEnter('Name three colours');
    assert.deepEqual(t.client.stops, ['chatgpt enter send']);
    await t.mutate(() => {
      t.userTurn('p-new', 'Name three colours');
      t.stopButton(true);
      t.answer('p-new', 'Red, green', { final: false });
    });
    await t.step(3000);
    assert.equal(t.client.spoken.length, 0, 'still generating');
    await t.mutate(() => {
      t.stopButton(false);
      t.doc.querySelector('[data-chatgpt-search-unit-key$=":assistant"]:last-child').remove();
      t.answer('p-new', 'Red, green and blue.');
    });
    await t.step(400);
    assert.equal(t.client.spoken.length, 0, 'not yet settled');
    await t.step(1000);
    assert.deepEqual(t.client.spoken, [{ text: 'Red, green and blue.', options: { handsFreeAuto: true, automatic: true } }]);
    assert.equal(t.state.pending, false);

    // The same answer re-rendered later (scrolling) is not spoken again, even by a new wait.
    t.typeAndEnter('Name three colours');
    await t.mutate(() => t.answer('p-new', 'Red, green and blue.'));
    await t.step(5000);
    assert.equal(t.client.spoken.length, 1);
  } finally {
    t.done();
  }
});

test('replies on the page at load are never spoken, and early user turns do not arm', async () => {
  const t = await tab('https://chatgpt.com/c/legacy', fixture('chatgpt/legacy.html'));
  try {
    // The legacy page renders another turn during the first 2 s (suppression).
    await t.mutate(() => t.doc.querySelector('main').insertAdjacentHTML('beforeend',
      '<article data-testid="conversation-turn-5"><div data-message-author-role="user">Late user turn</div></article>'
      + '<article data-testid="conversation-turn-6"><div data-message-author-role="assistant"><p>Late old answer.</p></div></article>'));
    await t.step(1600);
    assert.equal(t.state.pending, false);
    assert.equal(t.state.lastUserCount, 3, 'primed: the high-water mark is reset to the current count');
    await t.step(60000);
    assert.equal(t.client.spoken.length, 0);

    // After the suppression time, a user turn beyond the mark arms (legacy layout only).
    await t.mutate(() => t.doc.querySelector('main').insertAdjacentHTML('beforeend',
      '<article data-testid="conversation-turn-7"><div data-message-author-role="user">Sent by the site itself</div></article>'
      + '<article data-testid="conversation-turn-8"><div data-message-author-role="assistant"><p>A fresh legacy answer.</p></div></article>'));
    assert.equal(t.state.pending, true);
    await t.step(2000);
    assert.deepEqual(t.client.spoken.map((s) => s.text), ['A fresh legacy answer.']);
  } finally {
    t.done();
  }
});

test('reasoning: only the answer below the divider, after 700 ms', async () => {
  const html = `<main><article data-testid="conversation-turn-1"><div data-message-author-role="user">Compare them</div></article>
    <article data-testid="conversation-turn-2"><div id="a" data-message-author-role="assistant"><p>I'll check the official docs.</p></div></article>
    <form><textarea id="prompt-textarea"></textarea><button aria-label="Send prompt" id="send">Send</button></form></main>`;
  const t = await tab('https://chatgpt.com/c/reason', html);
  try {
    await t.step(1600);
    // Pretend the turn above was just sent: arm on it by a send click.
    t.doc.getElementById('prompt-textarea').value = 'Compare them';
    t.doc.getElementById('send').dispatchEvent(new t.win.MouseEvent('click', { bubbles: true }));
    assert.deepEqual(t.client.stops, ['chatgpt send button']);
    await t.step(5000);
    assert.equal(t.client.spoken.length, 0, 'a bare status is never spoken');
    assert.match(t.log.lines.join('\n'), /ChatGPT waiting: reasoning status \/ final body not ready/);
    await t.mutate(() => t.doc.getElementById('a').insertAdjacentHTML('beforeend', '<div>Thought for 20 seconds</div>'));
    await t.step(3000);
    assert.equal(t.client.spoken.length, 0, 'divider without the answer');
    await t.mutate(() => t.doc.getElementById('a').insertAdjacentHTML('beforeend', '<p>Version two adds streaming.</p>'));
    await t.step(250);
    const since = t.clock.now();
    await t.step(1000);
    assert.deepEqual(t.client.spoken.map((s) => s.text), ['Version two adds streaming.']);
    assert.ok(t.state.latestChatGPTHasThoughtDivider);
    assert.ok(since > 0);
  } finally {
    t.done();
  }
});

test('a final answer that reads like a status is spoken after 1200 ms of stability', async () => {
  const t = await tab('https://chatgpt.com/c/status');
  try {
    await t.step(1600);
    t.typeAndEnter('check the docs');
    await t.mutate(() => {
      t.userTurn('p1', 'check the docs');
      t.answer('p1', "I'll check the official docs and report back.");
    });
    await t.step(1000);
    assert.equal(t.client.spoken.length, 0);
    await t.step(500);
    assert.equal(t.client.spoken.length, 1);
  } finally {
    t.done();
  }
});

test('new chat: landing route, temporary chat, server id keep the wait alive', async () => {
  const t = await tab('https://chatgpt.com/');
  try {
    await t.step(1600);
    t.typeAndEnter('Hello there');
    assert.equal(t.state.pendingStartedInBlankChat, true);
    t.navigate('/c/local-chatgpt%3A8f2');
    await t.mutate(() => t.userTurn('p1', 'Hello there'));
    assert.equal(t.state.pendingConversationKey, 'conversation:local-chatgpt%3A8f2');
    t.navigate('/c/6650-abcd');
    await t.mutate(() => t.answer('p1', 'Hi! How can I help?'));
    assert.equal(t.state.pendingConversationKey, 'conversation:6650-abcd');
    assert.match(t.log.lines.join('\n'), /first-chat route assigned[\s\S]*local route promoted/);
    await t.step(2000);
    assert.deepEqual(t.client.spoken.map((s) => s.text), ['Hi! How can I help?']);
    assert.equal(t.client.ownedStops, 0);
  } finally {
    t.done();
  }
});

test('a promotion that cannot find its prompt is tolerated for 5 s, then cancelled', async () => {
  const t = await tab('https://chatgpt.com/c/local-chatgpt%3Aaa');
  try {
    await t.step(1600);
    t.typeAndEnter('Question');
    t.navigate('/c/server-1');
    await t.step(4000);
    assert.equal(t.state.pending, true);
    await t.step(1500);
    assert.equal(t.state.pending, false);
    assert.equal(t.client.ownedStops, 1);
  } finally {
    t.done();
  }
});

test('the wait ends unspoken after 10 minutes; a manual read pauses the checks', async () => {
  let manual = true;
  const t = await tab('https://chatgpt.com/c/one', MODERN_SHELL, { manual: () => manual });
  try {
    await t.step(1600);
    t.typeAndEnter('Question');
    await t.mutate(() => {
      t.userTurn('p1', 'Question');
      t.answer('p1', 'An answer during a manual read.');
    });
    await t.step(3000);
    assert.equal(t.client.spoken.length, 0, 'automatic reading never interrupts Repeat');
    manual = false;
    await t.step(2000);
    assert.equal(t.client.spoken.length, 1);

    t.typeAndEnter('Another');
    await t.mutate(() => t.userTurn('p2', 'Another'));
    await t.step(1000);
    assert.equal(t.state.pending, true);
    // Ten minutes of checks, without running them one by one.
    t.state.pendingStartedAt -= 600000;
    await t.step(300);
    assert.equal(t.state.pending, false);
    assert.match(t.log.lines.join('\n'), /ChatGPT timed out waiting for assistant response\./);
  } finally {
    t.done();
  }
});

test('send detection: prompt box keys and send buttons of the composer form', async () => {
  const t = await tab('https://chatgpt.com/c/one', `${MODERN_SHELL}<button id="other" aria-label="Send feedback">x</button>`);
  try {
    const $ = (id) => t.doc.getElementById(id);
    assert.equal(t.connector.isSendButtonClick({ target: $('send') }), true);
    assert.equal(t.connector.isSendButtonClick({ target: $('other') }), false, 'outside the composer form');
    assert.equal(t.connector.isPromptBox($('prompt-textarea')), true);
    assert.equal(t.connector.isPromptBox($('other')), false);
    $('prompt-textarea').dispatchEvent(new t.win.KeyboardEvent('keydown', { key: 'Enter', shiftKey: true, bubbles: true }));
    assert.equal(t.state.pending, false, 'Shift+Enter is a new line');
  } finally {
    t.done();
  }
});
