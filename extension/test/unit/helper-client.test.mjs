import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHelperClient } from '../../src/content/helper/helper-client.js';
import { createReadAloud } from '../../src/content/read-aloud/read-aloud.js';
import { createBus } from '../../src/content/core/bus.js';
import { EVENTS } from '../../src/content/core/events.js';
import { captureConsole, fakeHelperFetch, json, makePage, refused } from '../support/page.mjs';

const SITE = { id: 'chatgpt', label: 'ChatGPT', hosts: ['chatgpt.com'] };

// The helper transport and read-aloud on it. hooks stands for Voice Mode as read-aloud sees
// it (the session hf and those of its operations a case gives); its playback hand-over is the
// playbackStarted event.
function setup({ answers = [json({ ok: true })], hidden = false, runtime } = {}) {
  const page = makePage({ hidden });
  const helperFetch = fakeHelperFetch(answers);
  const messages = [];
  const hooks = {};
  const rt = runtime ?? { sendMessage: (m) => { messages.push(m); return Promise.resolve(); } };
  const transport = createHelperClient({ window: page, helperFetch, runtime: rt });
  const bus = createBus();
  const voice = {
    session: () => hooks.hf ?? null,
    hfRouteOK: (s) => Boolean(hooks.hfRouteOK && hooks.hfRouteOK(s)),
    hfPaint: (label) => hooks.hfPaint && hooks.hfPaint(label),
    hfEnd: (reason) => hooks.hfEnd && hooks.hfEnd(reason),
  };
  bus.on(EVENTS.playbackStarted, 'voice mode', ({ session, response }) => {
    if (session && hooks.hfWaitForPlayback) hooks.hfWaitForPlayback(session, response);
  });
  const readAloud = createReadAloud({ window: page, client: transport, site: SITE, bus, voice, now: () => 1234 });
  const client = { ...transport, speakText: readAloud.speakText };
  return { page, helperFetch, messages, hooks, client, readAloud };
}

test('retry: transient statuses are retried with growing waits, the last answer is returned', async () => {
  const cases = [
    // answers, settings, expected status, calls, waits
    [[json({}, 503), json({}, 503)], { attempts: 2, delayMs: 400 }, 503, 2, [400]],
    [[json({}, 502), json({}, 200)], {}, 200, 2, [650]],
    [[json({}, 429), json({}, 504), json({}, 408)], {}, 408, 3, [650, 1300]],
    [[json({}, 500)], {}, 500, 1, []],
    [[json({}, 404)], { attempts: 5 }, 404, 1, []],
    [[json({}, 503), json({}, 503)], { attempts: 0, delayMs: 1 }, 503, 1, []],
    [[refused, json({}, 200)], { attempts: 2, delayMs: 10 }, 200, 2, [100]],
  ];
  for (const [answers, settings, status, calls, waits] of cases) {
    const t = setup({ answers });
    const out = captureConsole();
    const res = await t.client.fetchLocalBridgeWithRetry('http://127.0.0.1:5055/speak', {}, settings).finally(out.restore);
    assert.equal(res.status, status);
    assert.equal(t.helperFetch.calls.length, calls);
    assert.deepEqual(t.page.sleeps, waits);
  }
});

test('retry: the log line names the label and the attempt', async () => {
  const t = setup({ answers: [json({}, 503), json({}, 200)] });
  const out = captureConsole();
  await t.client.fetchLocalBridgeWithRetry('u', {}, { attempts: 2, delayMs: 400, label: 'local readback' }).finally(out.restore);
  assert.deepEqual(out.lines, ['[AI Sayvo] local readback retry 2/2: local readback returned HTTP 503']);
});

test('retry: a network error on the last attempt, or after an abort, is thrown', async () => {
  const t = setup({ answers: [json({}, 503), refused] });
  const out = captureConsole();
  await assert.rejects(t.client.fetchLocalBridgeWithRetry('u', {}, { attempts: 2, delayMs: 400 }).finally(out.restore), { message: 'Failed to fetch' });

  const controller = new AbortController();
  const aborting = setup({
    answers: [() => {
      controller.abort(new Error('cancelled'));
      throw new DOMException('aborted', 'AbortError');
    }],
  });
  await assert.rejects(aborting.client.fetchLocalBridgeWithRetry('u', { signal: controller.signal }, {}), { name: 'AbortError' });
  assert.equal(aborting.helperFetch.calls.length, 1);
  await assert.rejects(aborting.client.fetchLocalBridgeWithRetry('u', { signal: controller.signal }, {}), { message: 'cancelled' });
  assert.equal(aborting.helperFetch.calls.length, 1, 'an aborted signal sends nothing');
});

test('stopVoice posts once, falls back to no-cors, never throws', async () => {
  const ok = setup();
  let out = captureConsole();
  await ok.client.stopVoice('escape');
  out.restore();
  assert.deepEqual(ok.helperFetch.calls, [{ url: 'http://127.0.0.1:5055/stop', method: 'POST', cache: 'no-store', keepalive: true }]);
  assert.deepEqual(out.lines, ['[AI Sayvo] Voice stopped: escape']);

  const down = setup({ answers: [refused] });
  out = captureConsole();
  await down.client.stopVoice();
  out.restore();
  assert.equal(down.helperFetch.calls.length, 2);
  assert.equal(down.helperFetch.calls[1].mode, 'no-cors');
  assert.match(out.lines[0], /^\[AI Sayvo\] Stop request skipped\/failed\. If local read-aloud is not stopping, make sure the AI Sayvo application is running: Failed to fetch$/);

  const status500 = setup({ answers: [json({}, 500)] });
  out = captureConsole();
  await status500.client.stopVoice();
  out.restore();
  assert.equal(status500.helperFetch.calls.length, 1, 'the answer status is not examined');
});

test('stop before dictation never waits more than the limit', async () => {
  const quick = setup();
  let out = captureConsole();
  assert.equal(await quick.client.stopVoiceBeforeDictation(), 'stopped');
  out.restore();
  assert.equal(quick.helperFetch.calls[0].signal.aborted, false);
  assert.equal(quick.page.timers[0].cleared, true, 'the timer is cleared');

  const failing = setup({ answers: [refused] });
  out = captureConsole();
  assert.equal(await failing.client.stopVoiceBeforeDictation(), 'failed');
  out.restore();
  assert.deepEqual(out.lines, ['[AI Sayvo] Dictation stop preflight failed/skipped: Failed to fetch']);

  const hanging = setup({ answers: [(url, init) => new Promise((resolve, reject) => {
    if (init.signal) init.signal.addEventListener('abort', () => reject(init.signal.reason));
  }), json({}, 0)] });
  hanging.page.holdTimers = true;
  out = captureConsole();
  const pending = hanging.client.stopVoiceBeforeDictation();
  await new Promise((r) => setImmediate(r));
  assert.equal(hanging.page.timers[0].ms, 650);
  hanging.page.fireHeld();
  assert.equal(await pending, 'timeout');
  out.restore();
  assert.equal(hanging.helperFetch.calls[0].signal.aborted, true);
  assert.equal(hanging.helperFetch.calls[1].mode, 'no-cors');
  assert.ok(out.lines.includes('[AI Sayvo] Dictation stop preflight timed out; starting mic anyway.'));
});

test('the owned stop tells the background and ignores a reloaded extension', () => {
  const t = setup();
  t.client.stopOwnedReadAloudOnConversationSwitch();
  assert.deepEqual(t.messages, [{ type: 'TOVIK_STOP_IF_ACTIVE_TAB' }]);
  const throwing = setup({ runtime: { sendMessage() { throw new Error('Extension context invalidated.'); } } });
  throwing.client.stopOwnedReadAloudOnConversationSwitch();
  const rejecting = setup({ runtime: { sendMessage: () => Promise.reject(new Error('no receiver')) } });
  rejecting.client.stopOwnedReadAloudOnConversationSwitch();
});

async function speak(t, text, options) {
  const out = captureConsole();
  await t.client.speakText(text, options).finally(out.restore);
  const call = t.helperFetch.calls.find((c) => c.url.endsWith('/speak'));
  return { body: call ? JSON.parse(call.body) : null, call, lines: out.lines };
}

test('speakText chooses the Unicode or the ASCII path and the body members', async () => {
  const cases = [
    ['Hola, gracias por todo. Quiero saber si t\u00fa tambi\u00e9n puedes venir con la familia.',
      { text: 'Hola, gracias por todo. Quiero saber si t\u00fa tambi\u00e9n puedes venir con la familia.', tovik_language: 'es', tovik_match_voice: true }],
    ['Thanks, here is what you should do because it really helps \u2014 v2.5 is out.',
      { text: 'Thanks, here is what you should do because it really helps - version 2 point 5 is out.' }],
    ['Sure \u2014 plain words only.', { text: 'Sure \u2014 plain words only.' }],
    ['Sure - plain words only.', { text: 'Sure - plain words only.' }],
    ['Thanks, here is what you should do: say \u03ba\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1 or \u3053\u3093\u306b\u3061\u306f to them.',
      { text: 'Thanks, here is what you should do: say \u03ba\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1 or \u3053\u3093\u306b\u3061\u306f to them.' }],
    ['Caf\u00e9 menu', { text: 'Caf\u00e9 menu' }],
  ];
  for (const [text, expected] of cases) {
    const t = setup();
    const { body, call } = await speak(t, text);
    // Each utterance has its own name for the helper's progress reports.
    assert.match(body.tovik_utterance, /^[a-z0-9]+-[a-z0-9]+-\d+$/, text);
    delete body.tovik_utterance;
    assert.deepEqual(body, { ...{ text: expected.text, site: 'chatgpt', host: 'chatgpt.com' }, ...expected }, text);
    assert.deepEqual(Object.keys(body).slice(0, 3), ['text', 'site', 'host']);
    assert.deepEqual(call.headers, { 'Content-Type': 'application/json' });
    assert.equal(call.method, 'POST');
  }
});

test('speakText announces ownership, remembers the text and logs what it sends', async () => {
  const t = setup();
  const { lines } = await speak(t, 'Here is the answer.');
  assert.deepEqual(t.messages, [{ type: 'TOVIK_READ_ALOUD_ACTIVE' }]);
  assert.equal(t.readAloud.getLastReadableText(), 'Here is the answer.');
  assert.deepEqual(lines, [
    '[AI Sayvo] Read-aloud text language: auto',
    '[AI Sayvo] Sending: Here is the answer.',
    '[AI Sayvo] ChatGPT spoke: Here is the answer.',
  ]);
  await speak(t, 'Another answer.', { remember: false });
  assert.equal(t.readAloud.getLastReadableText(), 'Here is the answer.');
});

test('speakText sends nothing from a hidden tab, for junk, or for empty text', async () => {
  const hidden = setup({ hidden: true });
  const { call, lines } = await speak(hidden, 'A real answer.');
  assert.equal(hidden.readAloud.getLastReadableText(), '', 'nothing is remembered');
  assert.equal(call, undefined);
  assert.deepEqual(lines, ['[AI Sayvo] Skipping local readback from background tab: ChatGPT']);
  for (const text of ['Thinking...', '   ', '\u041f\u0440\u0438\u0432\u0435\u0442'.slice(0, 0), '\u2022\u2022\u2022']) {
    const t = setup();
    assert.equal((await speak(t, text)).call, undefined, JSON.stringify(text));
    assert.deepEqual(t.messages, []);
  }
});

test('speakText retries a busy helper once and logs a failure without throwing', async () => {
  const busy = setup({ answers: [json({}, 503), json({ ok: true })] });
  await speak(busy, 'An answer.');
  assert.equal(busy.helperFetch.calls.length, 2);
  assert.deepEqual(busy.page.sleeps, [400]);

  const down = setup({ answers: [refused] });
  const { lines } = await speak(down, 'An answer.');
  assert.equal(down.helperFetch.calls.length, 2);
  assert.equal(lines.at(-1), '[AI Sayvo] Speak failed: Failed to fetch');
});

test('speakText hands a waiting Voice Mode session its playback', async () => {
  const t = setup({ answers: [json({ ok: true, playback_id: '42-1' })] });
  const session = { single: false, phase: 'waiting', started: 0 };
  const painted = [];
  const waited = [];
  Object.assign(t.hooks, {
    hf: session,
    hfRouteOK: (s) => s === session,
    hfPaint: (label) => painted.push(label),
    hfWaitForPlayback: (s, res) => waited.push([s, res.status]),
    hfEnd: () => assert.fail('the session continues'),
  });
  const { body } = await speak(t, 'The reply.', { handsFreeAuto: true });
  assert.equal(body.tovik_hands_free, true);
  assert.equal(session.phase, 'speaking');
  assert.equal(session.started, 1234);
  assert.deepEqual(painted, ['reading aloud']);
  assert.deepEqual(waited, [[session, 200]]);
});

test('speakText holds a reply back during a single-turn dictation: no speech, the session goes on, Repeat has the text', async () => {
  for (const options of [{ handsFreeAuto: true }, {}]) {
    const t = setup();
    const ended = [];
    Object.assign(t.hooks, { hf: { single: true, phase: 'listening' }, hfRouteOK: () => true, hfEnd: (reason) => ended.push(reason) });
    const { call, lines } = await speak(t, 'The reply.', options);
    assert.equal(call, undefined, 'nothing is spoken over the dictation');
    assert.deepEqual(ended, []);
    assert.equal(t.readAloud.getLastReadableText(), 'The reply.');
    assert.ok(lines.includes('[AI Sayvo] Read-aloud held back while dictating; Repeat reads it.'));
  }
});

test('speakText ends a session that the playback does not belong to', async () => {
  const cases = [
    [{ single: false, phase: 'listening' }, { handsFreeAuto: true }, true],
    [{ single: false, phase: 'waiting' }, {}, true],
    [{ single: false, phase: 'waiting' }, { handsFreeAuto: true }, false],
  ];
  // session, speak options, whether the session's route is still valid
  for (const [session, options, routeValid] of cases) {
    const t = setup();
    const ended = [];
    Object.assign(t.hooks, { hf: session, hfRouteOK: () => routeValid, hfEnd: (reason) => ended.push(reason) });
    const { body } = await speak(t, 'The reply.', options);
    assert.deepEqual(ended, ['unrelated playback']);
    assert.equal(body.tovik_hands_free, undefined);
  }

  const failing = setup({ answers: [refused] });
  const session = { single: false, phase: 'waiting' };
  const ended = [];
  Object.assign(failing.hooks, { hf: session, hfRouteOK: () => true, hfEnd: (reason) => ended.push(reason) });
  await speak(failing, 'The reply.', { handsFreeAuto: true });
  assert.deepEqual(ended, ['speech dispatch failed']);
});
