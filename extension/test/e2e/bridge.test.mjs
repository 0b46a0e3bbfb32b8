// The helper bridge in the real browser: a public chat page cannot reach 127.0.0.1 itself,
// so its requests go through the extension's worker, which must carry them intact.
import { inOwnNetworkNamespace } from './harness/netns.mjs';

await inOwnNetworkNamespace(import.meta.url, async () => {
  const { test, before, after } = await import('node:test');
  const assert = (await import('node:assert/strict')).default;
  const { build } = await import('esbuild');
  const path = await import('node:path');
  const { fileURLToPath } = await import('node:url');
  const { mkdirSync } = await import('node:fs');
  const { startSession } = await import('./harness/session.mjs');
  const { startMockHelper } = await import('./harness/mock-helper.mjs');
  const { contentWorld, waitFor } = await import('./harness/browser.mjs');

  const here = path.dirname(fileURLToPath(import.meta.url));
  const SHOTS = process.env.TOVIK_SCREENSHOT_DIR || path.resolve(here, '../../test-output/screenshots');
  let session;
  let helper;
  let world;
  let page;

  before(async () => {
    helper = await startMockHelper();
    session = await startSession();
    page = await session.context.newPage();
    await page.goto('https://claude.ai/chat/one');
    world = await contentWorld(page, session.extensionId);
    // The content script's own request code, loaded into its world for this test only.
    const bundle = await build({
      entryPoints: [path.join(here, '../../src/content/helper/helper-fetch.js')],
      bundle: true, format: 'iife', globalName: 'tovikBridgeUnderTest', write: false, target: 'chrome120',
    });
    await world.evaluate(bundle.outputFiles[0].text);
    await world.evaluate('globalThis.helperFetch = tovikBridgeUnderTest.createHelperFetch(() => chrome.runtime); true');
  });

  after(async () => {
    await session?.close();
    helper?.server.close();
  });

  test('the page itself is refused by the local network protection', async () => {
    const outcome = await page.evaluate(() => fetch('http://127.0.0.1:5055/language').then(() => 'reached', (e) => `refused: ${e.message}`));
    assert.match(outcome, /^refused/);
  });

  test('the content script reads the language through the worker at start', async () => {
    const read = await waitFor(() => helper.requests.find((r) => r.method === 'GET' && r.path === '/language'), { what: 'GET /language' });
    // The worker's request carries the extension's origin, or none at all for a GET: both are
    // trusted by the helper, and neither is the page's.
    assert.ok([undefined, `chrome-extension://${session.extensionId}`].includes(read.origin), String(read.origin));
  });

  test('a 30 MiB upload arrives intact with its headers', async () => {
    const answer = await world.evaluate(`(async () => {
      const size = 31457280;
      const bytes = new Uint8Array(size);
      for (let i = 0; i < size; i += 1) bytes[i] = (i * 2654435761) >>> 24;
      const digest = Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', bytes)), (b) => b.toString(16).padStart(2, '0')).join('');
      const res = await helperFetch('http://127.0.0.1:5055/transcribe', {
        method: 'POST', headers: { 'Content-Type': 'audio/wav', 'X-TOVIK-Language': 'de' }, body: new Blob([bytes], { type: 'audio/wav' }),
      });
      return { status: res.status, ok: res.ok, body: await res.json(), digest };
    })()`);
    assert.equal(answer.status, 200);
    assert.equal(answer.ok, true);
    assert.equal(answer.body.text, `31457280 ${answer.digest}`);
    const upload = helper.requests.find((r) => r.path === '/transcribe');
    assert.equal(upload.headers['content-type'], 'audio/wav');
    assert.equal(upload.headers['x-tovik-language'], 'de');
    assert.equal(upload.headers['content-length'], '31457280');
  });

  test('an abort in the page cancels the worker request', async () => {
    const outcome = await world.evaluate(`(async () => {
      const controller = new AbortController();
      const pending = helperFetch('http://127.0.0.1:5055/transcribe', {
        method: 'POST', headers: { 'X-TOVIK-Language': 'hold' }, body: new Uint8Array(1000), signal: controller.signal,
      });
      setTimeout(() => controller.abort(), 500);
      return pending.then(() => 'answered', (e) => e.name);
    })()`);
    assert.equal(outcome, 'AbortError');
    const held = helper.requests.find((r) => r.headers['x-tovik-language'] === 'hold');
    await waitFor(() => held.aborted, { what: 'the helper to see the request cancelled' });
  });

  test('the Mic before the speech model is ready says so with the percentage and records nothing', async () => {
    helper.state.model = { state: 'downloading', name: 'base', received: 61161472, total: 145217532, percent: 42 };
    try {
      await page.click('#tovik-local-dictation-button');
      const text = await waitFor(async () => {
        const shown = await page.textContent('#tovik-local-dictation-indicator').catch(() => null);
        return shown && shown.includes('speech model') ? shown : null;
      }, { what: 'the Mic saying the model is downloading' });
      assert.equal(text, 'Tovik Dictation: the speech model is still downloading (42 %). Dictation works once it is ready.');
      mkdirSync(SHOTS, { recursive: true });
      await page.screenshot({ path: path.join(SHOTS, 'dictation-model-downloading.png') });
      assert.ok(helper.requests.some((r) => r.method === 'GET' && r.path === '/health'));
      assert.ok(!helper.requests.some((r) => r.path === '/transcribe' && r.headers['x-tovik-language'] !== 'de'
        && r.headers['x-tovik-language'] !== 'hold'), 'nothing was uploaded');
      assert.equal(await page.getAttribute('#tovik-local-dictation-indicator', 'data-mode'), 'error');
    } finally {
      helper.state.model = null;
    }
  });

  test('requests for anything but the helper are refused by the worker', async () => {
    const outcome = await world.evaluate(`helperFetch('https://claude.ai/api/account').then(() => 'sent', (e) => e.name + ': ' + e.message)`);
    assert.match(outcome, /^TypeError: not a helper endpoint/);
  });
});
