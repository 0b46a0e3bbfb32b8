import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { checkHelperRequest, createHelperBridge } from '../../src/background/helper-bridge.js';
import { createHelperFetch } from '../../src/content/helper/helper-fetch.js';
import { fakeRuntime } from '../support/fakes.mjs';

const ORIGIN = 'http://127.0.0.1:5055';

function bridgePair({ answer, sender } = {}) {
  const seen = [];
  const fetchFn = async (url, init) => {
    const body = init.body === undefined ? undefined : init.body;
    seen.push({ url, init, body });
    return answer ? answer(url, init) : Response.json({ ok: true });
  };
  const bridge = createHelperBridge({ fetchFn, extensionId: 'ext-id' });
  const runtime = fakeRuntime((port) => bridge.onConnect(port), sender);
  return { seen, runtime, helperFetch: createHelperFetch(() => runtime) };
}

test('only the helper endpoints can be requested through the worker', () => {
  const cases = [
    [{ url: `${ORIGIN}/speak`, method: 'POST' }, true],
    [{ url: `${ORIGIN}/language` }, true],
    [{ url: `${ORIGIN}/language`, method: 'post', cache: 'no-store' }, true],
    [{ url: `${ORIGIN}/stop`, method: 'POST', mode: 'no-cors', keepalive: true }, true],
    [{ url: `${ORIGIN}/transcribe`, method: 'POST', headers: { 'X-TOVIK-Language': 'de' } }, true],
    [{ url: `${ORIGIN}/playback-status` }, true],
    [{ url: `${ORIGIN}/stop` }, false],
    [{ url: `${ORIGIN}/speak?x=1`, method: 'POST' }, false],
    [{ url: `${ORIGIN}/other` }, false],
    [{ url: `${ORIGIN}/__proto__` }, false],
    [{ url: 'http://127.0.0.1:5056/stop', method: 'POST' }, false],
    [{ url: 'https://chatgpt.com/backend-api/me' }, false],
    [{ url: 'http://user@127.0.0.1:5055/stop', method: 'POST' }, false],
    [{ url: `${ORIGIN}/stop`, method: 'POST', mode: 'navigate' }, false],
    [{ url: `${ORIGIN}/stop`, method: 'POST', headers: { 'X-Bad': 5 } }, false],
    [{ url: 'nonsense' }, false],
    [null, false],
  ];
  for (const [request, allowed] of cases) {
    const checked = checkHelperRequest(request);
    assert.equal(!checked.error, allowed, `${JSON.stringify(request)}: ${checked.error}`);
  }
  const { init } = checkHelperRequest({ url: `${ORIGIN}/stop`, method: 'POST', cache: 'no-store', keepalive: true, mode: 'no-cors' });
  assert.deepEqual(init, { method: 'POST', keepalive: true, cache: 'no-store', mode: 'no-cors', headers: {} });
});

test('a JSON request and its answer cross the bridge like fetch', async () => {
  const { seen, helperFetch } = bridgePair({
    answer: () => new Response('{"ok": true, "language": "de"}', { status: 200, headers: { 'Content-Type': 'application/json; charset=utf-8' } }),
  });
  const res = await helperFetch(`${ORIGIN}/language`, {
    method: 'POST', cache: 'no-store', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ language: 'de' }),
  });
  assert.equal(res.status, 200);
  assert.equal(res.ok, true);
  assert.equal(res.headers.get('content-type'), 'application/json; charset=utf-8');
  assert.deepEqual(await res.json(), { ok: true, language: 'de' });
  assert.equal(seen[0].url, `${ORIGIN}/language`);
  assert.equal(seen[0].init.cache, 'no-store');
  assert.deepEqual(seen[0].init.headers, { 'content-type': 'application/json' });
  assert.equal(seen[0].body, '{"language":"de"}');
});

test('error statuses and opaque answers are returned, not thrown', async () => {
  const cases = [
    [() => new Response('{"ok": false}', { status: 503 }), 503, false],
    [() => ({ type: 'opaque', status: 0, statusText: '', ok: false, headers: new Headers() }), 0, false],
  ];
  for (const [answer, status, ok] of cases) {
    const { helperFetch } = bridgePair({ answer });
    const res = await helperFetch(`${ORIGIN}/stop`, { method: 'POST', mode: 'no-cors' });
    assert.equal(res.status, status);
    assert.equal(res.ok, ok);
  }
});

test('a 30 MiB binary body arrives intact', async () => {
  const size = 31457280;
  const wav = new Uint8Array(size);
  for (let i = 0; i < size; i += 1) wav[i] = (i * 2654435761) >>> 24;
  const digest = createHash('sha256').update(wav).digest('hex');
  const { seen, helperFetch } = bridgePair();
  const res = await helperFetch(`${ORIGIN}/transcribe`, {
    method: 'POST', headers: { 'Content-Type': 'audio/wav', 'X-TOVIK-Language': 'auto' }, body: new Blob([wav], { type: 'audio/wav' }),
  });
  assert.equal(res.status, 200);
  const sent = seen[0].body;
  assert.equal(sent.length, size);
  assert.equal(createHash('sha256').update(sent).digest('hex'), digest);
  assert.equal(seen[0].init.headers['x-tovik-language'], 'auto');
});

test('a network failure in the worker rejects with a TypeError', async () => {
  const { helperFetch } = bridgePair({
    answer: () => {
      throw new TypeError('Failed to fetch');
    },
  });
  await assert.rejects(helperFetch(`${ORIGIN}/language`), { name: 'TypeError', message: 'Failed to fetch' });
  await assert.rejects(helperFetch('https://example.com/'), { name: 'TypeError', message: /not a helper endpoint/ });
});

test('an abort in the page cancels the worker request', async () => {
  let workerSignal;
  let started;
  const startedPromise = new Promise((r) => {
    started = r;
  });
  const { helperFetch } = bridgePair({
    answer: (url, init) => {
      workerSignal = init.signal;
      started();
      return new Promise((resolve, reject) => {
        init.signal.addEventListener('abort', () => reject(init.signal.reason));
      });
    },
  });
  const controller = new AbortController();
  const pending = helperFetch(`${ORIGIN}/transcribe`, { method: 'POST', body: new Uint8Array(10), signal: controller.signal });
  await startedPromise;
  controller.abort();
  await assert.rejects(pending, { name: 'AbortError' });
  await new Promise((r) => setTimeout(r, 10));
  assert.equal(workerSignal.aborted, true);

  const already = new AbortController();
  already.abort(new Error('gone'));
  await assert.rejects(helperFetch(`${ORIGIN}/stop`, { method: 'POST', signal: already.signal }), { message: 'gone' });
});

test('a page that goes away cancels its request unless it is keep-alive', async () => {
  for (const keepalive of [false, true]) {
    let workerSignal;
    let started;
    const startedPromise = new Promise((r) => {
      started = r;
    });
    const { runtime, helperFetch } = bridgePair({
      answer: (url, init) => {
        workerSignal = init.signal;
        started();
        return new Promise(() => {});
      },
    });
    helperFetch(`${ORIGIN}/stop`, { method: 'POST', keepalive }).catch(() => {});
    await startedPromise;
    runtime.ports[0].disconnect();
    await new Promise((r) => setTimeout(r, 10));
    assert.equal(workerSignal.aborted, !keepalive, `keepalive ${keepalive}`);
  }
});

test('ports from outside a tab of this extension are refused', async () => {
  for (const sender of [{ id: 'other-ext', tab: { id: 1 } }, { id: 'ext-id' }]) {
    const { seen, helperFetch } = bridgePair({ sender });
    await assert.rejects(helperFetch(`${ORIGIN}/stop`, { method: 'POST' }), { name: 'TypeError', message: /did not answer/ });
    assert.equal(seen.length, 0);
  }
});

test('a missing runtime reads as an invalidated extension context', async () => {
  const helperFetch = createHelperFetch(() => undefined);
  await assert.rejects(helperFetch(`${ORIGIN}/stop`), { message: /extension context invalidated/i });
});
