// The first scenarios against the real helper: one content script per page, the language
// shared with the tray through the helper, the Escape stop (the site's own Escape when nothing
// of ours was active), and the background's stop when the tab that started speech goes away.
import { inOwnNetworkNamespace } from './harness/netns.mjs';

await inOwnNetworkNamespace(import.meta.url, async () => {
  const { test, before } = await import('node:test');
  const assert = (await import('node:assert/strict')).default;
  const { build } = await import('esbuild');
  const { readFileSync } = await import('node:fs');
  const path = await import('node:path');
  const { fileURLToPath } = await import('node:url');
  const { useRealHelperSession } = await import('./harness/scenario.mjs');
  const { collectConsole, contentWorld, waitFor } = await import('./harness/browser.mjs');

  const here = path.dirname(fileURLToPath(import.meta.url));

  const STOPPED = 'VOICE STOPPED';
  // Long enough for the background's two re-stops (400 and 1000 ms) to have happened.
  const QUIET_MS = 1600;
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

  // The default mock chat page: a language select and a prompt box, no chat engine.
  const live = useRealHelperSession({ language: 'de', mockSites: false });
  let fetchBundle;

  before(async () => {
    const bundle = await build({
      entryPoints: [path.join(here, '../../src/content/helper/helper-fetch.js')],
      bundle: true, format: 'iife', globalName: 'tovikBridgeUnderTest', write: false, target: 'chrome120',
    });
    fetchBundle = bundle.outputFiles[0].text;
  });

  async function openChat(url) {
    const page = await live.session.context.newPage();
    const consoleLines = collectConsole(page);
    await page.goto(url);
    const world = await contentWorld(page, live.session.extensionId);
    await waitFor(() => consoleLines.includes('[AI Sayvo] Hard ESC stop installed.'), { what: 'the content script' });
    return { page, world, consoleLines };
  }

  // What the read-aloud client does when it speaks: announce, then post to /speak, both
  // through the background worker.
  async function startSpeech(world, text) {
    const before = live.helper.records().length;
    await world.evaluate(fetchBundle);
    const status = await world.evaluate(`(async () => {
      chrome.runtime.sendMessage({ type: 'TOVIK_READ_ALOUD_ACTIVE' }).catch(() => {});
      const helperFetch = tovikBridgeUnderTest.createHelperFetch(() => chrome.runtime);
      const res = await helperFetch('http://127.0.0.1:5055/speak', {
        method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ text: ${JSON.stringify(text)}, site: 'chatgpt', host: location.hostname }),
      });
      return res.status;
    })()`);
    assert.equal(status, 200);
    await waitFor(() => live.helper.records().length > before, { what: 'the speech worker to start' });
  }

  async function stopsDuring(action) {
    await sleep(QUIET_MS);
    const before = live.helper.count(STOPPED);
    await action();
    await sleep(QUIET_MS);
    return live.helper.count(STOPPED) - before;
  }

  test('the content script installs once per page', async () => {
    const { page, world, consoleLines } = await openChat('https://chatgpt.com/c/install');
    const script = readFileSync(path.join(live.session.extensionDir, 'content.js'), 'utf8');
    await world.evaluate(script);
    assert.equal(await world.evaluate('window.__aiSayvoV31StopRepeatStripInstalled'), true);
    await sleep(300);
    assert.equal(consoleLines.filter((l) => l === '[AI Sayvo] Hard ESC stop installed.').length, 1);
    await page.close();
  });

  test('the language comes from the helper, and a tray change reaches the tab within one poll', async () => {
    const { page } = await openChat('https://claude.ai/chat/language');
    // The About panel's language choice: its selector and its status line.
    const pageState = () => page.evaluate(() => ({
      stored: localStorage.getItem('tovik_voice_language_v323'),
      selected: document.getElementById('tovik-language-choice').value,
      status: document.querySelector('#tovik-about-language [role="status"]').textContent,
    }));
    const FROM_DESKTOP = 'Language updated from the Tovik desktop app.';
    await waitFor(async () => (await pageState()).selected === 'de', { what: 'the first language read' });
    assert.deepEqual(await pageState(), { stored: 'de', selected: 'de', status: FROM_DESKTOP });

    await page.evaluate(() => { document.querySelector('#tovik-about-language [role="status"]').textContent = ''; });
    const changed = Date.now();
    live.helper.setLanguageFile('fr');
    await waitFor(async () => (await pageState()).selected === 'fr', { timeout: 6000, what: 'the tray change' });
    const elapsed = Date.now() - changed;
    assert.ok(elapsed < 4000 + 1000, `reached the tab after ${elapsed} ms`);
    assert.deepEqual(await pageState(), { stored: 'fr', selected: 'fr', status: FROM_DESKTOP });
    await page.close();
  });

  test('Escape sends exactly one stop; the page sees the key unless it closed something of ours', async () => {
    const { page } = await openChat('https://chat.deepseek.com/a/chat/escape');
    await page.focus('#prompt-textarea');
    await page.keyboard.type('hi');
    // Nothing of ours open or running: the site's own Escape works.
    const escapes = async () => (await page.evaluate(() => window.__mock.keys)).filter((k) => k.endsWith(':Escape')).sort();
    let stops = await stopsDuring(() => page.keyboard.press('Escape'));
    assert.equal(stops, 1);
    const seen = await escapes();
    assert.deepEqual(seen, ['doc-keydown:Escape', 'doc-keyup:Escape', 'keydown:Escape', 'keyup:Escape']);
    // The Repeat menu open: Escape closes it and is ours alone.
    await page.click('#tovik-repeat-last-response-button');
    assert.equal(await page.isVisible('#tovik-repeat-options-menu'), true);
    stops = await stopsDuring(() => page.keyboard.press('Escape'));
    assert.equal(stops, 1);
    assert.equal(await page.isVisible('#tovik-repeat-options-menu'), false);
    assert.deepEqual(await escapes(), seen, 'the second press never reached the page');
    await page.close();
  });

  test('closing the tab that speaks stops speech through the background', async () => {
    const { page, world } = await openChat('https://chatgpt.com/c/closing');
    await startSpeech(world, '[hold] A long reply being read aloud.');
    const stops = await stopsDuring(() => page.close());
    assert.equal(stops, 3, 'a stop at once and the two re-stops');
  });

  test('navigating the tab that speaks stops speech; a query change does not', async () => {
    const { page, world } = await openChat('https://chatgpt.com/c/first');
    await startSpeech(world, '[hold] The first conversation.');
    assert.equal(await stopsDuring(() => page.evaluate(() => history.pushState({}, '', '/c/first?model=x'))), 0);
    assert.equal(await stopsDuring(() => page.evaluate(() => history.pushState({}, '', '/c/second'))), 3);

    const again = await contentWorld(page, live.session.extensionId);
    await startSpeech(again, '[hold] The second conversation.');
    assert.equal(await stopsDuring(() => page.goto('https://chatgpt.com/c/third')), 3, 'a new document stops too');
    await page.close();
  });

  test("another tab's navigation and closing leave speech alone", async () => {
    const speaking = await openChat('https://grok.com/chat/speaking');
    const other = await openChat('https://grok.com/chat/other');
    await startSpeech(speaking.world, '[hold] Grok is reading.');
    const stops = await stopsDuring(async () => {
      await other.page.evaluate(() => history.pushState({}, '', '/chat/elsewhere'));
      await other.page.goto('https://gemini.google.com/app/next');
      await other.page.close();
    });
    assert.equal(stops, 0);
    assert.equal(await stopsDuring(() => speaking.page.close()), 3);
  });
});
