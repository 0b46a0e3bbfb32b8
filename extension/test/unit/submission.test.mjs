import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createSubmission, findSendButtonForPrompt, looksLikeSendButton } from '../../src/content/prompt/submission.js';
import { createPromptInput } from '../../src/content/prompt/prompt-input.js';
import { createPageReader } from '../../src/content/connectors/start.js';
import { findSite } from '../../src/content/sites/registry.js';
import { createBus } from '../../src/content/core/bus.js';
import { EVENTS } from '../../src/content/core/events.js';
import { captureConsole } from '../support/page.mjs';
import { sitePage } from '../support/layout.mjs';

function open(url, body) {
  const win = sitePage(url, `<!doctype html><html><body>${body}</body></html>`).dom.window;
  return { win, doc: win.document, $: (id) => win.document.getElementById(id) };
}

const DARK = 'style="background-color: rgb(17, 24, 39)"';
const COMPOSER = '<textarea id="box" data-box="100 700 600 48"></textarea>';

test('send-button detection: labels, the icon fallback, and what is never a send button', () => {
  const cases = [
    // button markup (pinned beside the composer unless it says otherwise), allow icon fallback, expected
    ['<button id="b" aria-label="Send message">x</button>', true, true],
    ['<button id="b" data-testid="send-button"></button>', false, true],
    ['<button id="b" type="submit">Go</button>', false, true],
    ['<button id="b" aria-label="Attach file" ' + DARK + ' data-box="640 710 30 30"><svg></svg></button>', true, false],
    ['<button id="b" aria-label="Start voice mode" ' + DARK + ' data-box="640 710 30 30"><svg></svg></button>', true, false],
    ['<button id="b" aria-label="Dictate" data-testid="send-dictation">x</button>', true, false],
    ['<button id="b" aria-label="Send" disabled>x</button>', true, false],
    ['<button id="b" ' + DARK + ' data-box="640 710 30 30"><svg></svg></button>', true, true],
    ['<button id="b" ' + DARK + ' data-box="640 710 30 30"><svg></svg></button>', false, false],
    ['<button id="b" ' + DARK + ' data-box="120 710 30 30"><svg></svg></button>', true, false],
    ['<button id="b" style="background-color: rgb(250, 250, 250)" data-box="640 710 30 30"><svg></svg></button>', true, false],
    ['<button id="b" ' + DARK + ' data-box="640 710 30 30"><svg></svg>Model</button>', true, false],
    ['<div id="tovik-local-voice-control"><button id="b" aria-label="Send">x</button></div>', true, false],
  ];
  for (const [markup, fallback, want] of cases) {
    const t = open('https://chat.deepseek.com/a/chat/s/one', `<main><form>${COMPOSER}${markup.includes('data-box') ? markup : markup.replace('<button id="b"', '<button id="b" data-box="640 710 30 30"')}</form></main>`);
    assert.equal(looksLikeSendButton(t.$('b'), t.$('box'), fallback), want, markup);
  }
  // The icon fallback only when no labelled send button is in the same scope.
  const both = open('https://chat.deepseek.com/a/chat/s/one', `<main><form>${COMPOSER}<button id="icon" ${DARK} data-box="660 710 30 30"><svg></svg></button>`
    + '<button id="label" aria-label="Send" data-box="600 760 40 30">Send</button></form></main>');
  assert.equal(findSendButtonForPrompt(both.$('box')).id, 'label');
  both.$('label').remove();
  assert.equal(findSendButtonForPrompt(both.$('box')).id, 'icon');
});

// A site whose send shows the prompt as a user turn after a moment (or never).
function site(url, { takes = true, body } = {}) {
  const t = open(url, body);
  const s = findSite(new URL(url).hostname);
  const prompt = createPromptInput({ window: t.win, site: s, alert: () => {} });
  const page = createPageReader({ window: t.win, site: s, findPromptInput: prompt.findPromptInput });
  const bus = createBus();
  const armed = [];
  bus.on(EVENTS.sendDetected, 'connector', (e) => armed.push(e.source));
  const sent = [];
  const sleep = () => new Promise((r) => setImmediate(r));
  const submission = createSubmission({ window: t.win, site: s, prompt, page, bus, sleep, alert: () => {} });
  return { ...t, prompt, submission, armed, sent, takes };
}

test('Voice Mode sends once and counts it only when the site shows it; a changed draft is never sent', async () => {
  const body = '<main><div id="chat"></div></main><footer><div data-testid="chat-input"><div class="ProseMirror" contenteditable="true" id="ed" data-box="100 700 600 40">'
    + 'what is the time</div></div><button id="send" aria-label="Send message" data-box="650 705 30 30">Send</button></footer>';
  const out = captureConsole();
  try {
    for (const takes of [true, false]) {
      const t = site('https://claude.ai/chat/one', { body });
      let clicks = 0;
      t.$('send').addEventListener('click', () => {
        clicks += 1;
        if (takes) {
          t.$('chat').insertAdjacentHTML('beforeend', '<div data-testid="user-message">what is the time</div>');
          t.$('ed').textContent = '';
        }
      });
      const session = { sent: 'what is the time' };
      const ok = await t.submission.genericVoiceSubmit(session);
      assert.equal(ok, takes);
      assert.equal(clicks, 1, 'exactly one dispatch');
      assert.deepEqual(t.armed, ['voice mode']);
      assert.equal(Boolean(session.accepted), takes);
    }
    // The draft changes before the send: nothing goes out.
    const t = site('https://claude.ai/chat/one', { body });
    let clicks = 0;
    t.$('send').addEventListener('click', () => {
      clicks += 1;
    });
    let calls = 0;
    const guard = () => {
      calls += 1;
      if (calls === 2) t.$('ed').textContent = 'what is the time now';
      return true;
    };
    assert.equal(await t.submission.genericVoiceSubmit({ sent: 'what is the time' }, guard), false);
    assert.equal(clicks, 0);
  } finally {
    out.restore();
  }
});

test('outside ChatGPT a voice submission counts only once confirmed; a form is never submit()ed', async () => {
  const out = captureConsole();
  try {
    const body = `<main><div id="chat"></div><form id="f">${COMPOSER}</form></main>`;
    const t = site('https://chat.deepseek.com/a/chat/s/one', { body });
    t.$('box').value = 'hello there';
    let submitted = 0;
    t.$('f').submit = () => assert.fail('form.submit() skips the site and navigates away');
    t.$('f').requestSubmit = () => {
      submitted += 1;
    };
    assert.equal(await t.submission.submitPromptByVoiceAgent(), false, 'requested, but the site never took it');
    assert.equal(submitted, 1);
    t.$('f').requestSubmit = () => {
      submitted += 1;
      t.$('box').value = '';
    };
    assert.equal(await t.submission.submitPromptByVoiceAgent(), true, 'the composer emptied');
  } finally {
    out.restore();
  }
});

test('ChatGPT: the editor Enter, confirmed by the new user turn; no click, and nothing when the draft changed', async () => {
  const body = '<main><div id="thread"></div><div id="thread-bottom"><form data-type="unified-composer">'
    + '<div id="prompt-textarea" contenteditable="true" role="textbox" data-box="100 700 600 40">what is the time</div>'
    + '<button id="send" data-testid="send-button" aria-label="Send prompt" data-box="650 705 30 30">Send</button></form></div></main>';
  const out = captureConsole();
  try {
    for (const takes of [true, false]) {
      const t = site('https://chatgpt.com/c/one', { body });
      const seen = [];
      t.$('send').addEventListener('click', () => seen.push('click'));
      t.$('prompt-textarea').addEventListener('keydown', (e) => {
        seen.push(e.key);
        if (takes) {
          t.$('thread').insertAdjacentHTML('beforeend', '<div data-chatgpt-search-unit-key="p9:1:user"><div data-user-message-bubble="true">what is the time</div></div>');
        }
      });
      assert.equal(await t.submission.submitPromptByVoiceAgent(), takes);
      assert.deepEqual(seen, ['Enter'], 'one Enter, never a click or a second Enter');
    }
    assert.ok(out.lines.includes('[AI Sayvo] ChatGPT editor Enter was not confirmed; no automatic retry.'));
    const t = site('https://chatgpt.com/c/one', { body });
    const seen = [];
    t.$('prompt-textarea').addEventListener('keydown', (e) => seen.push(e.key));
    let asked = 0;
    assert.equal(await t.submission.submitPromptByVoiceAgent(() => {
      asked += 1;
      if (asked === 2) t.$('prompt-textarea').textContent = 'what is the time in Rome';
      return true;
    }), false);
    assert.deepEqual(seen, [], 'a changed draft is never sent');
  } finally {
    out.restore();
  }
});

test('a site whose send is an unlabelled icon and that has no form sends on Enter; the others never do', async () => {
  const out = captureConsole();
  try {
    const body = '<main><div id="chat"></div><div class="composer"><textarea id="box" data-box="100 700 600 48"></textarea>'
      + '<div role="button" id="send" style="background-color: rgb(77, 107, 254)" data-box="660 710 30 30"><svg></svg></div></div></main>';
    const cases = [['https://chat.deepseek.com/a/chat/s/one', 1, true], ['https://grok.com/chat/one', 0, false]];
    for (const [url, enters, sent] of cases) {
      const t = site(url, { body });
      t.$('box').value = 'hello there';
      let pressed = 0;
      t.$('box').addEventListener('keydown', (e) => {
        if (e.key !== 'Enter') return;
        pressed += 1;
        t.$('chat').insertAdjacentHTML('beforeend', '<div class="ds-message">hello there</div>');
        t.$('box').value = '';
      });
      assert.equal(await t.submission.submitPromptByVoiceAgent(), sent, url);
      assert.equal(pressed, enters, url);
    }
  } finally {
    out.restore();
  }
});
