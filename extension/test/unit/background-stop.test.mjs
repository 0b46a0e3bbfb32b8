import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createStopService, OWNER_KEY } from '../../src/background/stop-service.js';
import { isPromotion, route } from '../../src/background/route.js';
import { fakeSessionStorage, fakeTimers, recordingFetch } from '../support/fakes.mjs';

const STOP = 'http://127.0.0.1:5055/stop';
const TAB_A = { id: 11, windowId: 1, url: 'https://chatgpt.com/c/aaa' };
const TAB_B = { id: 22, windowId: 2, url: 'https://claude.ai/chat/bbb' };

function setup({ answers, storage } = {}) {
  const store = storage ?? fakeSessionStorage();
  const timers = fakeTimers();
  const net = recordingFetch(answers);
  const warnings = [];
  const service = createStopService({
    storage: store,
    fetchFn: net.fetchFn,
    setTimer: timers.setTimer,
    warn: (...args) => warnings.push(args),
  });
  const settle = async () => {
    for (let i = 0; i < 6; i += 1) await service.idle();
  };
  const announce = async (tab, documentId = `doc-${tab.id}`, url = tab.url) => {
    service.onMessage({ type: 'TOVIK_READ_ALOUD_ACTIVE' }, { tab, documentId, url });
    await settle();
  };
  const stops = () => net.calls.filter((c) => c.url === STOP);
  return { store, timers, net, warnings, service, settle, announce, stops };
}

test('route and promotion', () => {
  const routes = [
    ['https://chatgpt.com/c/abc/?q=1#x', 'https://chatgpt.com/c/abc'],
    ['https://chatgpt.com/', 'https://chatgpt.com/'],
    ['https://chatgpt.com///', 'https://chatgpt.com/'],
    ['not a url', ''],
  ];
  for (const [url, expected] of routes) assert.equal(route(url), expected, url);

  const local = 'https://chatgpt.com/c/local-chatgpt:1234';
  const promotions = [
    [local, 'https://chatgpt.com/c/68ab-server', true],
    ['https://chatgpt.com/c/LOCAL-ChatGPT%3A1234', 'https://chatgpt.com/c/68ab-server', true],
    ['https://chat.openai.com/g/x/c/local-chatgpt:1', 'https://chat.openai.com/g/x/c/srv', true],
    [local, 'https://chatgpt.com/c/local-chatgpt:999', false],
    [local, 'https://chatgpt.com/c/', false],
    [local, 'https://chatgpt.com/g/abc', false],
    [local, 'https://chat.openai.com/c/srv', false],
    ['https://chatgpt.com/c/abc', 'https://chatgpt.com/c/def', false],
    ['https://claude.ai/c/local-chatgpt:1', 'https://claude.ai/c/srv', false],
    ['https://chatgpt.com/c/local-chatgpt:%E0%A4%A', 'https://chatgpt.com/c/srv', false],
    ['garbage', 'https://chatgpt.com/c/srv', false],
  ];
  for (const [from, to, expected] of promotions) assert.equal(isPromotion(from, to), expected, `${from} -> ${to}`);
});

test('an announcement records the sender as owner', async () => {
  const cases = [
    [{ tab: TAB_A, documentId: 'd1', url: 'https://chatgpt.com/c/frame' }, { tabId: 11, windowId: 1, documentId: 'd1', url: 'https://chatgpt.com/c/frame' }],
    [{ tab: TAB_A }, { tabId: 11, windowId: 1, documentId: null, url: TAB_A.url }],
    [{ tab: { id: 5, windowId: 9 } }, { tabId: 5, windowId: 9, documentId: null, url: '' }],
  ];
  for (const [sender, record] of cases) {
    const t = setup();
    const before = t.service.epoch;
    t.service.onMessage({ type: 'TOVIK_READ_ALOUD_ACTIVE' }, sender);
    assert.equal(t.service.epoch, before + 1, 'epoch raised on receipt');
    await t.settle();
    assert.deepEqual(t.store.data.get(OWNER_KEY), record);
  }
});

test('messages not from a tab, or of another type, are ignored', async () => {
  const t = setup();
  t.service.onMessage({ type: 'TOVIK_READ_ALOUD_ACTIVE' }, { id: 'ext' });
  t.service.onMessage({ type: 'TOVIK_READ_ALOUD_ACTIVE' }, { tab: { id: '3' } });
  t.service.onMessage({ type: 'SOMETHING_ELSE' }, { tab: TAB_A });
  t.service.onMessage(null, { tab: TAB_A });
  await t.settle();
  assert.equal(t.store.data.size, 0);
  assert.equal(t.service.epoch, 0);
});

test('in-page navigation of the owning tab stops now and again at 400 and 1000 ms', async () => {
  const t = setup();
  await t.announce(TAB_A, 'd1');
  t.service.onHistoryStateUpdated({ tabId: 11, frameId: 0, documentId: 'd1', url: 'https://chatgpt.com/c/other' });
  await t.settle();
  assert.equal(t.store.data.has(OWNER_KEY), false, 'owner removed');
  assert.equal(t.stops().length, 1);
  assert.deepEqual(t.stops()[0], { url: STOP, method: 'POST', cache: 'no-store', keepalive: true });
  await t.timers.advance(400, t.settle);
  assert.equal(t.stops().length, 2);
  await t.timers.advance(600, t.settle);
  assert.equal(t.stops().length, 3);
});

test('an announcement after the stop cancels the re-stops', async () => {
  const t = setup();
  await t.announce(TAB_A, 'd1');
  t.service.onHistoryStateUpdated({ tabId: 11, frameId: 0, documentId: 'd1', url: 'https://chatgpt.com/c/other' });
  await t.settle();
  await t.timers.advance(200, t.settle);
  await t.announce(TAB_A, 'd1', 'https://chatgpt.com/c/other');
  await t.timers.advance(1000, t.settle);
  assert.equal(t.stops().length, 1);
  assert.equal(t.store.data.get(OWNER_KEY).url, 'https://chatgpt.com/c/other');
});

test('history updates that keep the route, or come from elsewhere, stop nothing', async () => {
  const t = setup();
  await t.announce(TAB_A, 'd1');
  const events = [
    { tabId: 11, frameId: 0, documentId: 'd1', url: 'https://chatgpt.com/c/aaa?model=x' },
    { tabId: 11, frameId: 0, documentId: 'd1', url: 'https://chatgpt.com/c/aaa/#part' },
    { tabId: 11, frameId: 3, documentId: 'd1', url: 'https://chatgpt.com/frame' },
    { tabId: 11, frameId: 0, documentId: 'other-doc', url: 'https://chatgpt.com/c/zzz' },
    { tabId: 22, frameId: 0, documentId: 'd2', url: 'https://claude.ai/new' },
  ];
  for (const e of events) t.service.onHistoryStateUpdated(e);
  t.service.onCommitted({ tabId: 22, frameId: 0, documentId: 'd9', url: 'https://claude.ai/' });
  t.service.onCommitted({ tabId: 11, frameId: 4, documentId: 'd9', url: 'https://chatgpt.com/x' });
  t.service.onTabRemoved(22);
  t.service.onWindowRemoved(2);
  await t.settle();
  await t.timers.advance(2000, t.settle);
  assert.equal(t.stops().length, 0);
  assert.equal(t.store.data.get(OWNER_KEY).tabId, 11);
});

test('the ChatGPT promotion keeps speech and follows the new address', async () => {
  const t = setup();
  await t.announce(TAB_A, 'd1', 'https://chatgpt.com/c/local-chatgpt:42');
  t.service.onHistoryStateUpdated({ tabId: 11, frameId: 0, documentId: 'd1', url: 'https://chatgpt.com/c/68f0-srv' });
  await t.settle();
  assert.equal(t.stops().length, 0);
  assert.equal(t.store.data.get(OWNER_KEY).url, 'https://chatgpt.com/c/68f0-srv');
  t.service.onHistoryStateUpdated({ tabId: 11, frameId: 0, documentId: 'd1', url: 'https://chatgpt.com/c/another' });
  await t.settle();
  assert.equal(t.stops().length, 1);
});

test('a reload of the owning tab stops; a commit of the same document does not', async () => {
  const t = setup();
  await t.announce(TAB_A, 'd1');
  t.service.onCommitted({ tabId: 11, frameId: 0, documentId: 'd1', url: TAB_A.url });
  await t.settle();
  assert.equal(t.stops().length, 0);
  t.service.onCommitted({ tabId: 11, frameId: 0, documentId: 'd2', url: TAB_A.url });
  await t.settle();
  assert.equal(t.stops().length, 1);

  const noDoc = setup();
  await noDoc.announce(TAB_A, null);
  noDoc.service.onCommitted({ tabId: 11, frameId: 0, documentId: 'd1', url: TAB_A.url });
  await noDoc.settle();
  assert.equal(noDoc.stops().length, 1, 'an owner without document id stops on any commit');
});

test('closing the owning window stops once; the tab rule then finds no owner', async () => {
  const t = setup();
  await t.announce(TAB_A, 'd1');
  t.service.onWindowRemoved(1);
  t.service.onTabRemoved(11);
  await t.settle();
  assert.equal(t.stops().length, 1);
  await t.timers.advance(1000, t.settle);
  assert.equal(t.stops().length, 3, 'the two re-stops of the one matching stop');
});

test('closing the owning tab stops', async () => {
  const t = setup();
  await t.announce(TAB_B, 'd2');
  t.service.onTabRemoved(22);
  await t.settle();
  assert.equal(t.stops().length, 1);
});

test('the page asks to stop only its own speech', async () => {
  const cases = [
    // owner document, sender tab, sender document, stops
    ['d1', TAB_A, 'd1', 1],
    ['d1', TAB_A, 'd2', 0],
    ['d1', TAB_A, null, 1],
    [null, TAB_A, 'd2', 1],
    ['d1', TAB_B, 'd1', 0],
  ];
  for (const [ownerDoc, tab, senderDoc, expected] of cases) {
    const t = setup();
    await t.announce(TAB_A, ownerDoc);
    t.service.onMessage({ type: 'TOVIK_STOP_IF_ACTIVE_TAB' }, { tab, documentId: senderDoc });
    await t.settle();
    assert.equal(t.stops().length, expected, JSON.stringify([ownerDoc, tab.id, senderDoc]));
  }
});

test('an error answer is followed by one no-cors attempt', async () => {
  const t = setup({ answers: [() => ({ ok: false, status: 500 }), () => ({ ok: false, status: 0, type: 'opaque' })] });
  await t.announce(TAB_A, 'd1');
  t.service.onTabRemoved(11);
  await t.settle();
  assert.equal(t.stops().length, 2);
  assert.equal(t.stops()[1].mode, 'no-cors');
  assert.equal(t.stops()[1].keepalive, true);
  assert.equal(t.stops()[1].cache, 'no-store');
  assert.equal(t.warnings.length, 0);
});

test('a helper that is not running is logged and later events still work', async () => {
  const refused = () => {
    throw new TypeError('Failed to fetch');
  };
  const t = setup({ answers: [refused] });
  await t.announce(TAB_A, 'd1');
  t.service.onTabRemoved(11);
  await t.settle();
  assert.equal(t.stops().length, 2, 'first attempt and the no-cors attempt');
  assert.equal(t.warnings.length, 1);
  assert.equal(t.warnings[0][0], '[AI Sayvo] Navigation stop:');
  assert.match(String(t.warnings[0][1]), /Failed to fetch/);

  t.store.failNext = new Error('storage unavailable');
  t.service.onTabRemoved(99);
  await t.settle();
  assert.equal(t.warnings.length, 2, 'a storage error is logged the same way');

  await t.announce(TAB_B, 'd2');
  assert.equal(t.store.data.get(OWNER_KEY).tabId, 22, 'the chain goes on');
});
