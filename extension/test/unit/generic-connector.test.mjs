import { test } from 'node:test';
import assert from 'node:assert/strict';
import { findSite } from '../../src/content/sites.js';
import { createSitePage } from '../../src/content/sites/site-page.js';
import { createGenericConnector, isNewChatRoute } from '../../src/content/connectors/generic.js';
import { fakeClient, fakeClock } from '../support/clock.mjs';
import { captureConsole } from '../support/page.mjs';
import { fixture, sitePage } from '../support/layout.mjs';

const flush = () => new Promise((r) => setImmediate(r));

// Per site: the page, its prompt, how a new exchange appears, the stop control while
// streaming, and the text that must be spoken.
const SITES = {
  claude: {
    url: 'https://claude.ai/chat/one',
    html: fixture('claude/answers.html'),
    prompt: 'composer',
    exchange: (doc, q, a) => doc.querySelector('main').insertAdjacentHTML('beforeend',
      `<div data-testid="user-message"><p>${q}</p></div><assistant-message><div data-transcript-engine-root>`
      + `<div class="standard-markdown"><p>${a}</p></div></div></assistant-message>`),
    streaming: (doc, on) => {
      doc.getElementById('composer-stop').hidden = !on;
    },
  },
  deepseek: {
    url: 'https://chat.deepseek.com/a/chat/s/one',
    html: fixture('deepseek/deepthink.html').replace(/<button id="hidden-stop"[^>]*>x<\/button>/, ''),
    prompt: 'chat-input',
    exchange: (doc, q, a) => doc.querySelector('.composer').insertAdjacentHTML('beforebegin',
      `<div class="ds-message"><div>${q}</div></div><div class="ds-message"><div class="ds-think-content">`
      + `<div class="ds-markdown"><p>Deconstruct the user request</p></div></div><div class="ds-markdown"><p>${a}</p></div></div>`),
    streaming: (doc, on) => {
      doc.getElementById('send').setAttribute('aria-label', on ? 'Stop generating' : 'Send');
    },
  },
  gemini: {
    url: 'https://gemini.google.com/app/one',
    html: fixture('gemini/transcript.html'),
    prompt: 'editor-host',
    exchange: (doc, q, a) => doc.querySelector('.chat-history').insertAdjacentHTML('beforeend',
      `<div class="conversation-container"><user-query><p>${q}</p></user-query><model-response>`
      + `<message-content><p>${a}</p></message-content></model-response></div>`),
    streaming: (doc, on) => {
      doc.getElementById('send').setAttribute('aria-label', on ? 'Stop response' : 'Send message');
    },
  },
  grok: {
    url: 'https://grok.com/chat/one',
    html: fixture('grok/stream.html'),
    prompt: 'ask',
    exchange: (doc, q, a) => doc.querySelector('form').insertAdjacentHTML('beforebegin',
      `<div class="message-bubble bg-surface-l1"><p>${q}</p></div><div class="message-bubble">`
      + `<div class="response-content-markdown"><p>${a}</p></div></div>`),
    streaming: (doc, on) => {
      const b = doc.querySelector('form button');
      b.setAttribute('aria-label', on ? 'Stop' : 'Submit');
      b.textContent = on ? 'Stop' : 'Go';
    },
  },
};

async function tab(siteId, { url, hooks = {} } = {}) {
  const spec = SITES[siteId];
  const page = sitePage(url || spec.url, spec.html);
  const win = page.dom.window;
  const doc = win.document;
  const clock = fakeClock();
  let hidden = false;
  const client = fakeClient({ hidden: () => hidden });
  const log = captureConsole();
  const site = findSite(win.location.hostname);
  const connector = createGenericConnector({ window: win, site, page: createSitePage({ window: win, site, hooks }), client, hooks, timers: clock });
  connector.start();
  return {
    win, doc, clock, client, connector, log, spec,
    get state() {
      return connector.state;
    },
    async step(ms) {
      await flush();
      clock.advance(ms);
      await flush();
    },
    async mutate(fn) {
      fn();
      await flush();
    },
    enter() {
      doc.getElementById(spec.prompt).dispatchEvent(new win.KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    },
    setHidden(value) {
      hidden = value;
      doc.dispatchEvent(new win.Event('visibilitychange'));
    },
    navigate(path) {
      win.history.pushState({}, '', path);
    },
    done() {
      log.restore();
    },
  };
}

test('new-chat routes', () => {
  const cases = [['/', 'claude', true], ['/new/', 'grok', true], ['/chat/new', 'claude', true], ['/new-chat', 'grok', true],
    ['/app', 'gemini', true], ['/app', 'claude', false], ['/a/chat', 'deepseek', true], ['/a/chat/s/x', 'deepseek', false]];
  for (const [path, site, want] of cases) assert.equal(isNewChatRoute(path, site), want, `${site} ${path}`);
});

for (const siteId of Object.keys(SITES)) {
  test(`${siteId}: one send, one reply spoken after it settles; old replies never`, async () => {
    const t = await tab(siteId);
    try {
      await t.step(2100);
      assert.ok(t.state.baseline.size >= 1, 'the replies on the page form the baseline');
      t.enter();
      assert.deepEqual(t.client.stops, [`${siteId} enter send`]);
      assert.equal(t.state.pending, true);
      await t.mutate(() => {
        t.spec.streaming(t.doc, true);
        t.spec.exchange(t.doc, 'Fresh question', 'The fresh answer, still being written');
      });
      await t.step(5000);
      assert.equal(t.client.spoken.length, 0, 'busy while the stop control shows');
      await t.mutate(() => t.spec.streaming(t.doc, false));
      await t.step(1000);
      assert.equal(t.client.spoken.length, 0, 'not yet stable for 1600 ms');
      await t.step(1500);
      assert.deepEqual(t.client.spoken, [{ text: 'The fresh answer, still being written', options: { handsFreeAuto: false } }]);
      await t.step(60000);
      assert.equal(t.client.spoken.length, 1, 'spoken once');
      assert.ok(t.state.baseline.size >= 2, 'the spoken reply joined the baseline');
    } finally {
      t.done();
    }
  });
}

test('claude: the first chat gets its address; the wait survives', async () => {
  const t = await tab('claude', { url: 'https://claude.ai/new' });
  try {
    await t.step(2100);
    t.enter();
    t.navigate('/chat/4f1e');
    await t.mutate(() => SITES.claude.exchange(t.doc, 'Hi', 'Hello! What can I do for you today?'));
    await t.step(2500);
    assert.deepEqual(t.client.spoken.map((s) => s.text), ['Hello! What can I do for you today?']);
    assert.match(t.log.lines.join('\n'), /Claude first-chat URL assigned; retaining readback\./);
    assert.equal(t.client.ownedStops, 0);
  } finally {
    t.done();
  }
});

test('switching conversation while waiting: owned stop, wait dropped', async () => {
  for (const siteId of ['claude', 'gemini']) {
    const t = await tab(siteId);
    try {
      await t.step(2100);
      t.enter();
      t.navigate('/chat/other');
      await t.mutate(() => SITES[siteId].exchange(t.doc, 'q', 'A reply of the other conversation.'));
      await t.step(5000);
      assert.equal(t.client.spoken.length, 0, siteId);
      assert.equal(t.client.ownedStops, 1, siteId);
      assert.equal(t.state.pending, false, siteId);
    } finally {
      t.done();
    }
  }
});

test('deepseek: a send within 2500 ms of a conversation switch is not armed', async () => {
  const t = await tab('deepseek');
  try {
    await t.step(2100);
    t.navigate('/a/chat/s/two');
    await t.step(400);
    assert.equal(t.client.ownedStops, 1, 'found by the address poll');
    t.enter();
    assert.equal(t.state.pending, false);
    await t.step(2500);
    t.enter();
    assert.equal(t.state.pending, true);
  } finally {
    t.done();
  }
});

test('grok: a user turn sent by the site itself arms the wait', async () => {
  const t = await tab('grok');
  try {
    await t.step(2100);
    await t.mutate(() => SITES.grok.exchange(t.doc, 'Sent without a key we saw', 'An answer to a prompt sent by the page code.'));
    assert.equal(t.state.pending, true);
    assert.deepEqual(t.client.stops, ['grok new user turn']);
    // The reply was already there when the wait armed, so it sits in the baseline; it is the
    // next rendering of the answer that is spoken.
    await t.mutate(() => {
      t.doc.querySelector('.message-bubble:last-of-type .response-content-markdown').insertAdjacentHTML('beforeend', '<p>More.</p>');
    });
    await t.step(2500);
    assert.equal(t.client.spoken.length, 1);
  } finally {
    t.done();
  }
});

test('claude: a new user turn arms only after recent typing', async () => {
  const t = await tab('claude');
  try {
    await t.step(2100);
    await t.mutate(() => SITES.claude.exchange(t.doc, 'Loaded from the sidebar', 'Old answer of that chat.'));
    assert.equal(t.state.pending, false);
    t.doc.getElementById('composer').dispatchEvent(new t.win.Event('input', { bubbles: true }));
    await t.mutate(() => t.doc.querySelector('main').insertAdjacentHTML('beforeend', '<div data-testid="user-message"><p>Typed and sent</p></div>'));
    assert.equal(t.state.pending, true);
  } finally {
    t.done();
  }
});

test('a reply with the fingerprint of the last one spoken is not spoken again', async () => {
  const t = await tab('grok');
  try {
    await t.step(2100);
    t.enter();
    await t.mutate(() => SITES.grok.exchange(t.doc, 'Say OK', 'Same words every time, said once.'));
    await t.step(2500);
    assert.equal(t.client.spoken.length, 1);
    // The site re-renders the conversation without the old copy, then the same answer comes.
    await t.step(1000);
    await t.mutate(() => {
      t.doc.querySelectorAll('.message-bubble').forEach((el) => {
        if (el.textContent.includes('Same words')) el.remove();
      });
    });
    t.enter();
    assert.equal(t.state.baseline.has('same words every time, said once.'), false);
    await t.mutate(() => SITES.grok.exchange(t.doc, 'Say OK', 'Same words every time, said once.'));
    await t.step(2500);
    assert.equal(t.client.spoken.length, 1);
    assert.equal(t.state.pending, false);
  } finally {
    t.done();
  }
});

test('a reply finished in a hidden tab is spoken when the tab is shown', async () => {
  const t = await tab('gemini');
  try {
    await t.step(2100);
    t.enter();
    t.setHidden(true);
    await t.mutate(() => SITES.gemini.exchange(t.doc, 'q', 'Finished while nobody looked.'));
    await t.step(11 * 60000);
    assert.equal(t.client.spoken.length, 0);
    t.setHidden(false);
    assert.equal(t.state.pendingStartedAt, t.clock.now());
    await t.step(2500);
    assert.deepEqual(t.client.spoken.map((s) => s.text), ['Finished while nobody looked.']);
  } finally {
    t.done();
  }
});

test('Voice Mode hooks: arm for the session, wait for its send, hand the playback over', async () => {
  const hooks = { hf: { single: false, accepted: false }, hfRouteOK: () => true };
  const t = await tab('deepseek', { hooks });
  try {
    await t.step(2100);
    assert.equal(typeof hooks.genericVoiceBusy, 'function');
    assert.equal(hooks.genericVoiceBusy(), false);
    hooks.genericVoiceArm();
    assert.equal(t.state.voiceOwner, hooks.hf);
    t.enter();
    assert.equal(t.state.voiceOwner, hooks.hf, 'a key send does not take over a voice wait');
    await t.mutate(() => SITES.deepseek.exchange(t.doc, 'spoken prompt', 'The voice reply.'));
    await t.step(3000);
    assert.equal(t.client.spoken.length, 0, 'the send is not confirmed yet');
    hooks.hf.accepted = true;
    await t.step(2500);
    assert.deepEqual(t.client.spoken, [{ text: 'The voice reply.', options: { handsFreeAuto: true } }]);

    // A session that ended while waiting drops the wait.
    hooks.genericVoiceArm();
    hooks.hf = null;
    await t.step(400);
    assert.equal(t.state.pending, false);
  } finally {
    t.done();
  }
});

test('send detection per site', async () => {
  const t = await tab('deepseek');
  try {
    const $ = (id) => t.doc.getElementById(id);
    assert.equal(t.connector.isSendButtonClick({ target: $('send').querySelector('svg') }), true, 'icon button beside the composer');
    $('send').setAttribute('data-box', '10 10 30 30');
    assert.equal(t.connector.isSendButtonClick({ target: $('send') }), false, 'an icon button elsewhere');
    $('send').setAttribute('aria-label', 'Send message');
    assert.equal(t.connector.isSendButtonClick({ target: $('send') }), true, 'by its label');
    assert.equal(t.connector.isPromptBox($('chat-input')), true);
  } finally {
    t.done();
  }
  const g = await tab('grok');
  try {
    const form = g.doc.querySelector('form');
    form.dispatchEvent(new g.win.Event('submit', { bubbles: true, cancelable: true }));
    assert.equal(g.state.pending, true);
    assert.deepEqual(g.client.stops, ['grok form submit']);
  } finally {
    g.done();
  }
});
