// What every reply connector does alike, as one table of connector x case: a conversation
// switch while a reply is awaited, and a reply that finishes while the tab is hidden.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { GENERIC_SITES, chatgptTab, genericTab } from '../support/connector-tabs.mjs';

// Per connector: how to open a tab and wait out the start-up, send a prompt, let the reply
// appear, where a switch goes, how long a shown reply takes to settle, and the checks only
// that connector makes.
const generic = (siteId) => ({
  open: () => genericTab(siteId),
  warm: 2100,
  send: (t) => t.enter(),
  reply: (t, q, a) => GENERIC_SITES[siteId].exchange(t.doc, q, a),
  elsewhere: '/chat/other',
  settle: 2500,
});

const CONNECTORS = {
  chatgpt: {
    open: () => chatgptTab('https://chatgpt.com/c/one'),
    warm: 1600,
    send: (t, q) => {
      t.typeAndEnter(q);
      t.userTurn('p1', q);
    },
    reply: (t, q, a) => t.answer('p1', a),
    elsewhere: '/c/two',
    settle: 2000,
    afterSwitch: async (t) => {
      assert.match(t.log.lines.join('\n'), /Cancelled pending ChatGPT readback: conversation changed\. conversation:one conversation:two/);
      // An idle switch also sends the owned stop.
      t.navigate('/c/three');
      await t.mutate(() => t.doc.body.append(t.doc.createElement('i')));
      assert.equal(t.client.ownedStops, 2);
    },
    whileHidden: (t) => assert.equal(t.state.pending, true),
  },
  claude: generic('claude'),
  deepseek: { ...generic('deepseek'), elsewhere: '/a/chat/s/other' },
  gemini: { ...generic('gemini'), elsewhere: '/app/other' },
  grok: generic('grok'),
};

const CASES = {
  'switching conversation while waiting: owned stop, wait dropped, nothing spoken': async (c, t) => {
    await t.step(c.warm);
    await t.mutate(() => c.send(t, 'Question'));
    t.navigate(c.elsewhere);
    await t.mutate(() => c.reply(t, 'Question', 'A reply of the other conversation.'));
    assert.equal(t.state.pending, false);
    assert.equal(t.client.ownedStops, 1);
    await t.step(5000);
    assert.equal(t.client.spoken.length, 0);
    if (c.afterSwitch) await c.afterSwitch(t);
  },
  'a reply finished in a hidden tab is spoken when shown; hidden time does not count': async (c, t) => {
    await t.step(c.warm);
    await t.mutate(() => c.send(t, 'Question'));
    t.setHidden(true);
    await t.mutate(() => c.reply(t, 'Question', 'Finished while nobody looked.'));
    await t.step(11 * 60000);
    assert.equal(t.client.spoken.length, 0);
    if (c.whileHidden) c.whileHidden(t);
    t.setHidden(false);
    assert.equal(t.state.pendingStartedAt, t.clock.now());
    await t.step(c.settle);
    assert.deepEqual(t.client.spoken.map((s) => s.text), ['Finished while nobody looked.']);
  },
};

for (const [connector, c] of Object.entries(CONNECTORS)) {
  for (const [name, run] of Object.entries(CASES)) {
    test(`${connector}: ${name}`, async () => {
      const t = await c.open();
      try {
        await run(c, t);
      } finally {
        t.done();
      }
    });
  }
}
