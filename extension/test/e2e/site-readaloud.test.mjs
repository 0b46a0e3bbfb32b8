// Automatic read-aloud on the five mock chat sites in the real browser: one send gives
// exactly one /speak with the finished reply, older replies stay silent, a conversation
// switch while waiting sends the owned stop, and Enter during speech stops it at once.
// (Headless Chromium keeps every tab visible, even minimised, so the hidden-tab deferral is
// covered by the connectors' unit tests.)
import { inOwnNetworkNamespace } from './harness/netns.mjs';

await inOwnNetworkNamespace(import.meta.url, async () => {
  const { test, before, after } = await import('node:test');
  const assert = (await import('node:assert/strict')).default;
  const { startSession } = await import('./harness/session.mjs');
  const { startMockHelper } = await import('./harness/mock-helper.mjs');
  const { serveChatPages } = await import('./harness/chat-sites.mjs');
  const { collectConsole, waitFor } = await import('./harness/browser.mjs');
  const { mockSitePage, OLD_REPLY } = await import('./mock-sites/pages.mjs');

  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const flat = (text) => String(text).replace(/\s+/g, ' ').trim();
  // Priming happens 1.5 s after start and sends are suppressed for 2 s on some sites.
  const SETTLED_START_MS = 2600;

  let session;
  let helper;

  before(async () => {
    serveChatPages((host, pathname) => mockSitePage(host, pathname));
    helper = await startMockHelper();
    session = await startSession();
  });

  after(async () => {
    await session?.close();
    helper?.server.close();
  });

  const speaks = () => helper.requests.filter((r) => r.method === 'POST' && r.path === '/speak').map((r) => JSON.parse(r.text).text);
  const stops = () => helper.requests.filter((r) => r.method === 'POST' && r.path === '/stop').length;

  async function openSite(url) {
    const page = await session.context.newPage();
    const lines = collectConsole(page);
    await page.goto(url);
    await waitFor(() => lines.some((l) => l.includes('connector loaded')), { what: `the connector on ${url}` });
    await sleep(SETTLED_START_MS);
    return { page, lines };
  }

  // Types into the site's composer the way a user would, then presses Enter.
  async function sendPrompt(page, text) {
    await page.evaluate((prompt) => {
      const site = window.__mock.site;
      let box;
      if (site === 'gemini') box = window.__geminiEditor;
      else if (site === 'claude') box = document.querySelector('[data-testid="chat-input"] .ProseMirror');
      else if (site === 'chatgpt') box = document.getElementById('prompt-textarea');
      else box = document.querySelector('textarea');
      if ('value' in box && box.tagName === 'TEXTAREA') box.value = prompt;
      else box.textContent = prompt;
      box.focus();
    }, text);
    await page.keyboard.press('Enter');
  }

  async function replyOf(page, prompt) {
    return page.evaluate((p) => window.__mock.replyFor(p), prompt);
  }

  async function expectOneSpeak(page, prompt, before) {
    const want = flat(await replyOf(page, prompt));
    await waitFor(() => speaks().length > before, { timeout: 15000, what: `the reply to "${prompt}" to be spoken` });
    await sleep(2500);
    const said = speaks().slice(before);
    assert.deepEqual(said.map(flat), [want]);
  }

  for (const [siteId, url] of [
    ['chatgpt', 'https://chatgpt.com/c/first'],
    ['claude', 'https://claude.ai/chat/first'],
    ['deepseek', 'https://chat.deepseek.com/a/chat/s/first'],
    ['gemini', 'https://gemini.google.com/app/first'],
    ['grok', 'https://grok.com/chat/first'],
  ]) {
    test(`${siteId}: one send, exactly one /speak with the finished reply; older replies stay silent`, async () => {
      const before = speaks().length;
      const { page } = await openSite(url);
      try {
        assert.equal(speaks().length, before, 'nothing spoken at load');
        await sendPrompt(page, `the ${siteId} question`);
        await expectOneSpeak(page, `the ${siteId} question`, before);
        assert.ok(!speaks().some((t) => t.includes(OLD_REPLY)));
      } finally {
        await page.close();
      }
    });
  }

  test('chatgpt: a new chat keeps its wait through the temporary and the server route', async () => {
    const before = speaks().length;
    const { page, lines } = await openSite('https://chatgpt.com/');
    try {
      await sendPrompt(page, 'a brand new chat');
      await expectOneSpeak(page, 'a brand new chat', before);
      assert.match(new URL(page.url()).pathname, /^\/c\/server-/);
      assert.ok(lines.some((l) => l.includes('ChatGPT first-chat route assigned:')));
      assert.ok(lines.some((l) => l.includes('ChatGPT local route promoted:')));
    } finally {
      await page.close();
    }
  });

  test('claude: a conversation switch while waiting sends the owned stop and speaks nothing', async () => {
    const before = speaks().length;
    const { page } = await openSite('https://claude.ai/chat/owner');
    try {
      await sendPrompt(page, 'first prompt');
      await expectOneSpeak(page, 'first prompt', before);
      await sendPrompt(page, 'second prompt');
      await sleep(600);
      const stopsBefore = stops();
      await page.evaluate(() => history.pushState({}, '', '/chat/another'));
      // The background owns the stop: one now, repeated after 400 and 1000 ms.
      await waitFor(() => stops() > stopsBefore, { what: 'the owned stop' });
      await sleep(5000);
      assert.equal(speaks().length, before + 1, 'the reply of the left conversation is not spoken');
    } finally {
      await page.close();
    }
  });

  test('grok: Enter during speech stops it at once', async () => {
    const before = speaks().length;
    const { page } = await openSite('https://grok.com/chat/interrupt');
    try {
      await sendPrompt(page, 'speak this');
      await expectOneSpeak(page, 'speak this', before);
      const stopsBefore = stops();
      const pressed = Date.now();
      await sendPrompt(page, 'interrupting prompt');
      await waitFor(() => stops() > stopsBefore, { timeout: 2000, what: 'the stop on Enter' });
      assert.ok(Date.now() - pressed < 2000);
    } finally {
      await page.close();
    }
  });
});
