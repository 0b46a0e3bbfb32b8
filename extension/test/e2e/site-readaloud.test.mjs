// Automatic read-aloud on the five mock chat sites, in the real browser against the real
// helper with its recording speech worker: what is asserted is what the worker was asked
// to speak, and what the helper's stops did to it. Per site: the replies already on the
// page stay silent, one send gives exactly one utterance with the finished reply, Enter
// during speech stops it at once, and a conversation switch while a reply is awaited sends
// the owned stop and speaks nothing. Then ChatGPT's new-chat routes, its older layout with
// a reasoning reply, and Grok's own-code send. A reply that finishes in a hidden tab is
// covered by hidden-tab.test.mjs (it needs a browser whose background tabs are really hidden).
import { inOwnNetworkNamespace } from './harness/netns.mjs';

await inOwnNetworkNamespace(import.meta.url, async () => {
  const { test } = await import('node:test');
  const assert = (await import('node:assert/strict')).default;
  const { SETTLED_START_MS, sleep, useRealHelperSession } = await import('./harness/scenario.mjs');
  const { collectConsole, waitFor } = await import('./harness/browser.mjs');
  const { OLD_REPLY } = await import('./mock-sites/pages.mjs');
  const { SITE_SCENARIOS, flat, sendPrompt } = await import('./mock-sites/scenarios.mjs');

  // After a reply was spoken: long enough for a second dispatch of the same reply to show.
  const QUIET_MS = 2500;

  const live = useRealHelperSession();

  async function openSite(url) {
    const page = await live.session.context.newPage();
    const lines = collectConsole(page);
    await page.goto(url);
    await waitFor(() => lines.some((l) => l.includes('connector loaded')), { what: `the connector on ${url}` });
    await sleep(SETTLED_START_MS);
    return { page, lines };
  }

  const replyOf = (page, prompt) => page.evaluate((p) => window.__mock.replyFor(p), prompt);
  const repliesFinished = (page) => page.evaluate(() => window.__mock.finished.length);

  // Waits for the reply to the prompt and checks it is the one and only utterance since the mark.
  async function expectSpokenOnce(page, prompt, mark) {
    const want = flat(await replyOf(page, prompt));
    await waitFor(() => live.helper.utterancesSince(mark).length > 0, { timeout: 20000, what: `the reply to "${prompt}" to be spoken` });
    await sleep(QUIET_MS);
    const said = live.helper.utterancesSince(mark);
    assert.deepEqual(said.map((u) => flat(u.text)), [want]);
    return said[0];
  }

  // The runtime messages the content scripts send to the background, seen in the worker.
  async function watchRuntimeMessages() {
    const worker = live.session.context.serviceWorkers()[0];
    await worker.evaluate(() => {
      globalThis.__tovikSeen = [];
      if (globalThis.__tovikWatching) return;
      globalThis.__tovikWatching = true;
      chrome.runtime.onMessage.addListener((message) => {
        globalThis.__tovikSeen.push(message && message.type);
      });
    });
    return () => worker.evaluate(() => globalThis.__tovikSeen.slice());
  }

  for (const site of SITE_SCENARIOS) {
    test(`${site.id}: read-aloud against the real helper`, async (t) => {
      const loadMark = live.helper.mark();
      const { page, lines } = await openSite(site.url);
      try {
        await t.test('the replies already on the page are never spoken', () => {
          assert.deepEqual(live.helper.utterancesSince(loadMark), []);
        });

        // "[hold]" keeps the recording worker speaking until the helper stops it.
        const first = `[hold] the ${site.id} question`;
        await t.test('one send gives exactly one utterance with the finished reply', async () => {
          const mark = live.helper.mark();
          await sendPrompt(page, first);
          const spoken = await expectSpokenOnce(page, first, mark);
          assert.ok(!spoken.text.includes(OLD_REPLY));
          const status = await live.helper.playbackStatus();
          assert.equal(status.running, true, 'the reply is being read');
        });

        await t.test('Enter during speech stops it at once; the new reply is spoken once', async () => {
          const speaking = live.helper.utterances().at(-1);
          const stopsBefore = live.helper.stops();
          const finishedBefore = await repliesFinished(page);
          const mark = live.helper.mark();
          const next = `the next ${site.id} question`;
          await sendPrompt(page, next);
          await waitFor(() => live.helper.stops() > stopsBefore, { timeout: 5000, what: 'the stop on Enter' });
          // At once: the speech has ended while the site is still streaming the new reply.
          assert.equal(await repliesFinished(page), finishedBefore, 'stopped before the new reply finished');
          assert.equal((await live.helper.playbackStatus()).running, false);
          const stopped = live.helper.utterances().find((u) => u.name === speaking.name);
          assert.equal(stopped.ended, false, 'the worker was ended, not left to finish');
          await expectSpokenOnce(page, next, mark);
        });

        await t.test('a conversation switch while waiting sends the owned stop and speaks nothing', async () => {
          const seen = await watchRuntimeMessages();
          const finishedBefore = await repliesFinished(page);
          let stops = live.helper.stops();
          await sendPrompt(page, `a question left behind on ${site.id}`);
          // Enter's own stop first, so the stop counted below is the switch's.
          await waitFor(() => live.helper.stops() > stops, { what: 'the stop on Enter' });
          await sleep(600);
          stops = live.helper.stops();
          const mark = live.helper.mark();
          await page.evaluate((where) => history.pushState({}, '', where), site.elsewhere);
          await waitFor(async () => (await seen()).includes('TOVIK_STOP_IF_ACTIVE_TAB'), { what: 'the owned stop' });
          await waitFor(() => live.helper.stops() > stops, { what: 'the helper to stop speech' });
          // The left conversation's reply finishes and would have settled by now.
          await waitFor(async () => (await repliesFinished(page)) > finishedBefore, { timeout: 15000, what: 'the reply to finish' });
          await sleep(QUIET_MS);
          assert.deepEqual(live.helper.utterancesSince(mark), []);
          if (site.cancelLine) assert.ok(lines.some((l) => l.includes(site.cancelLine)), site.cancelLine);
        });
      } finally {
        await page.close();
      }
    });
  }

  test('chatgpt: a new chat keeps its wait through the temporary and the server route', async () => {
    const mark = live.helper.mark();
    const { page, lines } = await openSite('https://chatgpt.com/');
    try {
      await sendPrompt(page, 'a brand new chat');
      await expectSpokenOnce(page, 'a brand new chat', mark);
      assert.match(new URL(page.url()).pathname, /^\/c\/server-/);
      assert.ok(lines.some((l) => l.includes('ChatGPT first-chat route assigned:')));
      assert.ok(lines.some((l) => l.includes('ChatGPT local route promoted:')));
      assert.ok(!lines.some((l) => l.includes('Cancelled pending ChatGPT readback')));
    } finally {
      await page.close();
    }
  });

  test("grok: a prompt the site sends by its own code is armed by its new user turn", async () => {
    const mark = live.helper.mark();
    const { page, lines } = await openSite('https://grok.com/chat/own-code');
    try {
      // No key and no click the connector could see: the site's code sends.
      await page.evaluate((prompt) => {
        document.querySelector('textarea').value = prompt;
        window.__mock.send();
      }, 'sent by the page itself');
      await expectSpokenOnce(page, 'sent by the page itself', mark);
      assert.ok(lines.some((l) => l.includes('Grok armed: grok user turn')));
    } finally {
      await page.close();
    }
  });

  // A new conversation is named a moment after its first reply: the title update must not
  // pass for a new user turn and stop the reply that was just handed over.
  const NEW_CHATS = [
    { id: 'claude', url: 'https://claude.ai/new', composer: '[data-testid="chat-input"] .ProseMirror' },
    { id: 'grok', url: 'https://grok.com/', composer: 'textarea[aria-label="Ask Grok anything"]' },
  ];
  for (const site of NEW_CHATS) {
    test(`${site.id}: a new chat's reply is not stopped by the title update that follows it`, async () => {
      const mark = live.helper.mark();
      const { page, lines } = await openSite(site.url);
      try {
        // Typed, as a user does (Claude arms on a new user turn only after typing).
        const prompt = `[hold] a new ${site.id} chat`;
        await page.focus(site.composer);
        await page.keyboard.type(prompt);
        await page.keyboard.press('Enter');
        const want = flat(await replyOf(page, prompt));
        await waitFor(() => live.helper.utterancesSince(mark).length > 0, { timeout: 20000, what: 'the reply to be spoken' });
        const stops = live.helper.stops();
        // The site names the chat while the reply is being read: at once and a little later.
        for (const title of ['Greeting', 'Greeting a new chat', 'A new chat']) {
          await page.evaluate((text) => window.__mock.setTitle(text), title);
          await sleep(150);
        }
        await sleep(QUIET_MS);
        assert.match(new URL(page.url()).pathname, /^\/chat\//);
        assert.equal(live.helper.stops(), stops, 'no stop after the reply was handed over');
        assert.equal((await live.helper.playbackStatus()).running, true, 'the reply is still being read');
        assert.deepEqual(live.helper.utterancesSince(mark).map((u) => flat(u.text)), [want]);
        assert.ok(!lines.some((l) => l.includes('new user turn')), 'no new user turn seen');
      } finally {
        await page.close();
      }
    });
  }

  test('chatgpt, older layout: a reasoning reply is spoken once, only the answer below its divider', async () => {
    const mark = live.helper.mark();
    const { page } = await openSite('https://chatgpt.com/c/legacy-reasoning');
    try {
      assert.deepEqual(live.helper.utterancesSince(mark), []);
      await sendPrompt(page, 'compare the release notes');
      const spoken = await expectSpokenOnce(page, 'compare the release notes', mark);
      assert.ok(!spoken.text.includes('official docs'), 'the opener above the divider is not read');
    } finally {
      await page.close();
    }
  });
});
