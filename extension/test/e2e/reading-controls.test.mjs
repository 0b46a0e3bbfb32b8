// The reader's controls against the real helper and its recording speech worker: automatic
// read-aloud switched off on one site by the control's switch (no /speak there, still read
// on another site), the speed and an English voice chosen on the settings page reaching the
// worker, and the dictation command routed by the background into the tab. The settings
// page and the control's switch are saved as PNG files in the folder printed at the end.
import { inOwnNetworkNamespace } from './harness/netns.mjs';

await inOwnNetworkNamespace(import.meta.url, async () => {
  const { test, after } = await import('node:test');
  const assert = (await import('node:assert/strict')).default;
  const { appendFileSync, mkdirSync } = await import('node:fs');
  const path = await import('node:path');
  const { fileURLToPath } = await import('node:url');
  const { SETTLED_START_MS, sleep, useRealHelperSession } = await import('./harness/scenario.mjs');
  const { collectConsole, waitFor } = await import('./harness/browser.mjs');
  const { steeredModel } = await import('./harness/real-helper.mjs');
  const { flat, sendPrompt } = await import('./mock-sites/scenarios.mjs');

  const here = path.dirname(fileURLToPath(import.meta.url));
  const SHOTS = process.env.TOVIK_SCREENSHOT_DIR || path.resolve(here, '../../test-output/screenshots');
  mkdirSync(SHOTS, { recursive: true });
  after(() => console.log(`screenshots: ${SHOTS}`));
  // After a reply finished: long enough for a read-aloud of it to have reached the worker.
  const QUIET_MS = 2500;

  // A microphone for the dictation command (the browser's fake device, a tone), and a ready
  // speech model for the stored language: without one the Mic says the model is still
  // downloading and records nothing.
  const live = useRealHelperSession({
    language: 'en',
    prepare: (workDir) => ({
      browserArgs: ['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream'],
      helperOptions: { dictationModel: steeredModel(workDir).model },
    }),
  });

  async function openSite(url) {
    const page = await live.session.context.newPage();
    const lines = collectConsole(page);
    await page.goto(url);
    await waitFor(() => lines.some((l) => l.includes('connector loaded')), { what: `the connector on ${url}` });
    await page.waitForSelector('#tovik-auto-read-toggle');
    await sleep(SETTLED_START_MS);
    return { page, lines };
  }

  const replyOf = (page, prompt) => page.evaluate((p) => window.__mock.replyFor(p), prompt);
  const finished = (page) => page.evaluate(() => window.__mock.finished.length);

  test('auto-read off on one site by its switch: no /speak there, still read on another', async () => {
    const claude = await openSite('https://claude.ai/chat/quiet');
    const toggle = claude.page.locator('#tovik-auto-read-toggle');
    assert.equal(await toggle.getAttribute('aria-checked'), 'true');
    await toggle.click();
    await waitFor(async () => (await toggle.getAttribute('aria-checked')) === 'false', { what: 'the switch to show off' });
    await claude.page.locator('#tovik-local-voice-control').screenshot({ path: path.join(SHOTS, 'auto-read-switch-off.png') });

    const before = await finished(claude.page);
    const mark = live.helper.mark();
    await sendPrompt(claude.page, 'the quiet claude question');
    await waitFor(async () => (await finished(claude.page)) > before, { timeout: 20000, what: 'the claude reply' });
    await sleep(QUIET_MS);
    assert.deepEqual(live.helper.utterancesSince(mark), [], 'nothing spoken on the site that is off');
    assert.ok(claude.lines.some((l) => l.includes('Automatic read-aloud is off for Claude')));

    // The same switch in another tab of the same profile follows the stored choice.
    const chatgpt = await openSite('https://chatgpt.com/c/loud');
    assert.equal(await chatgpt.page.locator('#tovik-auto-read-toggle').getAttribute('aria-checked'), 'true');
    await chatgpt.page.locator('#tovik-local-voice-control').screenshot({ path: path.join(SHOTS, 'auto-read-switch-on.png') });
    const loud = 'the loud chatgpt question';
    const mark2 = live.helper.mark();
    await sendPrompt(chatgpt.page, loud);
    await waitFor(() => live.helper.utterancesSince(mark2).length > 0, { timeout: 20000, what: 'the chatgpt reply to be spoken' });
    assert.equal(flat(live.helper.utterancesSince(mark2)[0].text), flat(await replyOf(chatgpt.page, loud)));
    await claude.page.close();
    await chatgpt.page.close();
  });

  test('speed 1.5x and an English voice chosen on the settings page reach the worker', async () => {
    // The About panel's "Settings" opens the extension's settings page.
    const { page: chat } = await openSite('https://chatgpt.com/c/settings');
    await chat.locator('#tovik-about-sayvo-button').click();
    const opened = live.session.context.waitForEvent('page');
    await chat.locator('#tovik-about-settings-link').click();
    const options = await opened;
    // A new page starts blank and then loads its address.
    await options.waitForURL(`chrome-extension://${live.session.extensionId}/options.html`);
    await chat.close();
    await options.waitForSelector('html[data-ready="true"]');
    await options.waitForSelector('#voice-en option[value="Test Voice English"]', { state: 'attached' });
    await options.selectOption('#speed', '1.5');
    await options.selectOption('#voice-en', 'Test Voice English');
    await waitFor(async () => (await options.locator('#status').textContent()) === 'Saved.', { what: 'the settings saved' });
    await options.screenshot({ path: path.join(SHOTS, 'settings-page.png'), fullPage: true });
    // Dictation keeps its key. (The browser may refuse another suggested key that is taken;
    // the page then says "Not set" and the user picks one on the shortcuts page.)
    assert.equal((await options.locator('#key-rows kbd').allTextContents())[0], 'Ctrl+Shift+V');
    await options.emulateMedia({ colorScheme: 'dark' });
    await options.screenshot({ path: path.join(SHOTS, 'settings-page-dark.png'), fullPage: true });

    const chatgpt = await openSite('https://chatgpt.com/c/fast');
    const question = 'the fast chatgpt question';
    const mark = live.helper.mark();
    await sendPrompt(chatgpt.page, question);
    await waitFor(() => live.helper.utterancesSince(mark).length > 0, { timeout: 20000, what: 'the reply to be spoken' });
    const spoken = live.helper.utterancesSince(mark)[0];
    assert.equal(spoken.speed, '1.5');
    assert.equal(spoken.voice, 'Test Voice English');
    await chatgpt.page.close();
    await options.close();
  });

  test('the dictation command reaches the tab it was pressed in and starts dictation', async () => {
    const chatgpt = await openSite('https://chatgpt.com/c/command');
    await chatgpt.page.bringToFront();
    const worker = live.session.context.serviceWorkers()[0];
    const routed = await worker.evaluate(async () => {
      const [tab] = await chrome.tabs.query({ url: 'https://chatgpt.com/c/command' });
      globalThis.tovikRunCommand('toggle-dictation', tab);
      return Boolean(tab);
    });
    assert.ok(routed, 'the chat tab was found');
    await waitFor(() => chatgpt.lines.some((l) => l.includes('Command: toggle-dictation')), { what: 'the command in the tab' });
    await waitFor(() => chatgpt.lines.some((l) => l.startsWith('[AI Sayvo] Local dictation recording started.')),
      { timeout: 15000, what: 'dictation to start' });
    assert.equal(await chatgpt.page.locator('#tovik-local-dictation-button').getAttribute('aria-label'), 'Stop Dictation');
    await chatgpt.page.keyboard.press('Escape');
    await chatgpt.page.close();
  });

  test('pause then resume speaks the rest of the reply from the paused sentence', async () => {
    const { page } = await openSite('https://chat.deepseek.com/a/chat/s/pause');
    const button = page.locator('#tovik-pause-resume-button');
    const question = '[hold] the paused deepseek question';
    const mark = live.helper.mark();
    await sendPrompt(page, question);
    await waitFor(() => live.helper.utterancesSince(mark).length > 0, { timeout: 20000, what: 'the reply to be spoken' });
    // The control's own estimate of the sentence being read, not a fixed wait.
    await waitFor(async () => (await button.getAttribute('data-sentence')) === '2', { timeout: 20000, what: 'the second sentence' });
    const stops = live.helper.stops();
    await button.click();
    await waitFor(() => live.helper.stops() > stops, { what: 'the pause to stop the speech' });
    assert.equal(await button.getAttribute('data-state'), 'paused');
    assert.equal((await live.helper.playbackStatus()).running, false);
    await page.locator('#tovik-local-voice-control').screenshot({ path: path.join(SHOTS, 'paused-control.png') });

    const resumeMark = live.helper.mark();
    await button.click();
    await waitFor(() => live.helper.utterancesSince(resumeMark).length > 0, { what: 'the rest to be spoken' });
    const reply = flat(await replyOf(page, question));
    const rest = flat(live.helper.utterancesSince(resumeMark)[0].text);
    assert.equal(rest, reply.slice(reply.indexOf('It has a second paragraph')));
    await page.close();
  });

  // Read-along on the five sites: the recording worker holds the utterance and reports the
  // offsets this test appends to its ".say" file, as a synthesiser reports words; the page
  // highlights the sentence of the last one, and nothing once Stop was pressed.
  const READ_ALONG_SITES = [
    ['chatgpt', 'https://chatgpt.com/c/read-along'],
    ['claude', 'https://claude.ai/chat/read-along'],
    ['deepseek', 'https://chat.deepseek.com/a/chat/s/read-along'],
    ['gemini', 'https://gemini.google.com/app/read-along'],
    ['grok', 'https://grok.com/chat/read-along'],
  ];
  const highlighted = (page) => page.evaluate(() => {
    const highlight = CSS.highlights.get('tovik-read-along');
    return highlight ? [...highlight].map((range) => range.toString()).join('|') : null;
  });

  test('read-along: the reported sentence is highlighted, follows the voice and is gone after Stop', async () => {
    for (const [id, url] of READ_ALONG_SITES) {
      const { page } = await openSite(url);
      // (the first test leaves automatic reading off on Claude)
      const toggle = page.locator('#tovik-auto-read-toggle');
      if ((await toggle.getAttribute('aria-checked')) === 'false') {
        await toggle.click();
        await waitFor(async () => (await toggle.getAttribute('aria-checked')) === 'true', { what: `${id}: automatic reading on` });
      }
      const question = `[hold] the ${id} read-along question`;
      const mark = live.helper.mark();
      await sendPrompt(page, question);
      await waitFor(() => live.helper.utterancesSince(mark).length > 0, { timeout: 20000, what: `the ${id} reply to be spoken` });
      const spoken = live.helper.utterancesSince(mark)[0];
      // The first sentence before any word is reported.
      await waitFor(async () => ((await highlighted(page)) || '').startsWith('Here is the answer to'), { what: `${id}: the first sentence` });
      // The worker's offsets count UTF-16 units of its own file (CR LF line breaks), as JavaScript strings do.
      const say = path.join(live.helper.dir, 'records', spoken.name.replace(/\.txt$/, '.say'));
      appendFileSync(say, `${spoken.text.indexOf('Here is')}\n${spoken.text.indexOf('second paragraph')}\n`);
      await waitFor(async () => (await highlighted(page)) === 'It has a second paragraph with more detail.', { what: `${id}: the second sentence` });
      const reply = page.getByText('It has a second paragraph').first();
      await reply.scrollIntoViewIfNeeded();
      await page.screenshot({ path: path.join(SHOTS, `${id}-read-along.png`) });
      appendFileSync(say, `${spoken.text.indexOf('And a short')}\n`);
      await waitFor(async () => (await highlighted(page)) === 'And a short closing line.', { what: `${id}: the third sentence` });
      if (id === 'deepseek') {
        // A click on a sentence of the reply reads on from it.
        const from = live.helper.mark();
        await page.getByText('It has a second paragraph').first().click();
        await waitFor(() => live.helper.utterancesSince(from).length > 0, { what: 'the read from the clicked sentence' });
        const whole = await replyOf(page, question);
        assert.equal(flat(live.helper.utterancesSince(from)[0].text), flat(whole.slice(whole.indexOf('It has'))));
      }
      await page.locator('#tovik-stop-readback-button').click();
      await waitFor(async () => (await highlighted(page)) === null, { what: `${id}: the highlight gone after Stop` });
      await page.screenshot({ path: path.join(SHOTS, `${id}-read-along-stopped.png`) });
      await page.close();
    }
  });
});
