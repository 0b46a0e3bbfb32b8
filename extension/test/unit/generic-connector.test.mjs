import { test } from 'node:test';
import assert from 'node:assert/strict';
import { SITE_BY_ID } from '../../src/content/sites/registry.js';
import { isNewChatRoute } from '../../src/content/sites/routes.js';
import { EVENTS } from '../../src/content/core/events.js';
import { GENERIC_SITES as SITES, genericTab as tab } from '../support/connector-tabs.mjs';

test('new-chat routes', () => {
  const cases = [['/', 'claude', true], ['/new/', 'grok', true], ['/chat/new', 'claude', true], ['/new-chat', 'grok', true],
    ['/app', 'gemini', true], ['/app', 'claude', false], ['/a/chat', 'deepseek', true], ['/a/chat/s/x', 'deepseek', false]];
  for (const [path, site, want] of cases) assert.equal(isNewChatRoute(path, SITE_BY_ID[site]), want, `${site} ${path}`);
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
      assert.deepEqual(t.client.spoken, [{ text: 'The fresh answer, still being written', options: { handsFreeAuto: false, automatic: true } }]);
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

test('a page update right after a reply was handed over does not pass for a new user turn', async () => {
  for (const siteId of ['claude', 'grok']) {
    const t = await tab(siteId);
    try {
      await t.step(2100);
      t.doc.getElementById(t.spec.prompt).dispatchEvent(new t.win.Event('input', { bubbles: true }));
      t.enter();
      await t.mutate(() => t.spec.exchange(t.doc, 'Name this chat', 'A reply that is now being read.'));
      // Up to the moment the reply is handed over, then the site updates the conversation title.
      for (let i = 0; i < 100 && !t.client.spoken.length; i += 1) await t.step(50);
      assert.equal(t.client.spoken.length, 1, siteId);
      await t.mutate(() => t.doc.body.prepend(Object.assign(t.doc.createElement('div'), { textContent: 'Chat title' })));
      await t.step(100);
      assert.deepEqual(t.client.stops, [`${siteId} enter send`], siteId);
      assert.equal(t.state.pending, false, siteId);
    } finally {
      t.done();
    }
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

test('Voice Mode: arm for the session, wait for its send, hand the playback over', async () => {
  // The Voice Mode session and the two things Voice Mode asks of the connector: the site's
  // busy test (the page reader's) and arming a wait for the session (an event on the bus).
  const hooks = { hf: { single: false, accepted: false }, hfRouteOK: () => true };
  const voice = { session: () => hooks.hf, hfRouteOK: (s) => hooks.hfRouteOK(s), hfEnd() {}, hfPaint() {} };
  const t = await tab('deepseek', { voice });
  hooks.genericVoiceBusy = () => t.reader.isSiteBusy();
  hooks.genericVoiceArm = () => t.bus.emit(EVENTS.sendDetected, { source: 'voice mode', session: hooks.hf });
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
    assert.deepEqual(t.client.spoken, [{ text: 'The voice reply.', options: { handsFreeAuto: true, automatic: true } }]);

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
