// Heard speech kept through the interruptions users meet, in the real browser with the real
// helper (the transcription benchmark's steered model answers one known text) and a fake
// microphone playing espeak-ng speech: a key typed while the words are transcribed keeps
// them; the helper stopped before the upload keeps the recording with Retry, which inserts
// the text once the helper runs again; Voice Mode's phase line at each phase; and the
// extension reloaded under an open tab (last: the reload ends the file's extension). The
// pictures are saved in the folder printed at the end.
import { inOwnNetworkNamespace } from './harness/netns.mjs';

await inOwnNetworkNamespace(import.meta.url, async () => {
  const { test, before, after } = await import('node:test');
  const assert = (await import('node:assert/strict')).default;
  const { mkdirSync } = await import('node:fs');
  const path = await import('node:path');
  const { fileURLToPath } = await import('node:url');
  const { SETTLED_START_MS, sleep, useRealHelperSession } = await import('./harness/scenario.mjs');
  const { collectConsole, waitFor } = await import('./harness/browser.mjs');
  const { spokenMicrophone, startRealHelper } = await import('./harness/real-helper.mjs');
  const { flat } = await import('./mock-sites/scenarios.mjs');

  const here = path.dirname(fileURLToPath(import.meta.url));
  const SHOTS = process.env.TOVIK_SCREENSHOT_DIR || path.resolve(here, '../../test-output/screenshots');
  const INSTALLED = '[AI Sayvo] Floating Mic | Repeat menu | Stop | About control installed.';
  const EARLY = '[AI Sayvo] Transcribing what was said so far:';
  const TRANSCRIBE_MS = 60000;
  const SITE = 'https://chat.deepseek.com/a/chat/s/endings';
  const INDICATOR = '#tovik-local-dictation-indicator';
  const PHASE = '#tovik-voice-mode-phase';

  let expected = '';
  let helperOptions = null;
  const live = useRealHelperSession({
    language: 'en',
    prepare: (workDir) => {
      const { model, text, browserArgs } = spokenMicrophone(workDir);
      expected = text;
      helperOptions = { language: 'en', dictationModel: model, args: ['--whisper-compute-type', 'int8'] };
      return {
        browserArgs,
        helperOptions,
      };
    },
  });

  before(() => mkdirSync(SHOTS, { recursive: true }));
  after(() => console.log(`screenshots: ${SHOTS}`));

  const composer = (page) => page.evaluate(() => document.querySelector('textarea').value);
  const ended = (lines, reason) => lines.includes(`[AI Sayvo] Voice session ended: ${reason}`);

  async function openSite() {
    const page = await live.session.context.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    const lines = collectConsole(page);
    await page.goto(SITE);
    await waitFor(() => lines.includes(INSTALLED), { what: 'the control' });
    await sleep(SETTLED_START_MS);
    // What the page's own listeners see of the keys.
    await page.evaluate(() => {
      window.__keysSeen = [];
      document.addEventListener('keydown', (e) => window.__keysSeen.push(`${e.ctrlKey ? 'Ctrl+' : ''}${e.shiftKey ? 'Shift+' : ''}${e.key}`));
    });
    return { page, lines };
  }

  test('a key typed into the prompt box while the words are transcribed keeps them, with Copy', async () => {
    const { page, lines } = await openSite();
    try {
      await page.click('#tovik-local-dictation-button');
      // The words are on their way from early in the pause on: typing then keeps them.
      await waitFor(() => lines.some((l) => l.startsWith(EARLY)), { timeout: 20000, what: 'the upload' });
      await page.focus('textarea');
      await page.keyboard.type('x');
      await waitFor(() => ended(lines, 'manual composer input'), { what: 'typing to end the session' });
      await waitFor(async () => page.isVisible(`${INDICATOR} .tovik-kept-transcript`), { timeout: TRANSCRIBE_MS, what: 'the kept words' });
      assert.equal(flat(await page.textContent(`${INDICATOR} .tovik-kept-transcript`)), expected);
      assert.match(await page.textContent(INDICATOR), /^Tovik Dictation: you typed in the prompt box, so listening stopped; the prompt box changed since you started, so nothing was inserted\. Your words are kept here:/);
      assert.equal(await composer(page), 'x');
      await page.screenshot({ path: path.join(SHOTS, 'endings-typed-during-transcription.png') });
    } finally {
      await page.close();
    }
  });

  test('helper stopped before the upload: the control says offline, the recording waits with Retry, Retry inserts the text', async () => {
    const { page, lines } = await openSite();
    const dialogs = [];
    page.on('dialog', (d) => {
      dialogs.push(d.message());
      d.dismiss();
    });
    try {
      await live.helper.stop();
      // The page's 4 s poll notices.
      await waitFor(async () => page.isVisible('#tovik-helper-offline'), { timeout: 15000, what: 'the offline badge' });
      await page.screenshot({ path: path.join(SHOTS, 'endings-helper-offline.png') });
      await page.click('#tovik-local-dictation-button');
      await waitFor(async () => page.isVisible(`${INDICATOR} .tovik-retry-transcription`), { timeout: 30000, what: 'Retry' });
      assert.ok(ended(lines, 'transcription failed'));
      assert.match(await page.textContent(INDICATOR), /helper is not answering.*Your recording is kept: press Retry once AI Sayvo runs\./);
      await page.screenshot({ path: path.join(SHOTS, 'endings-retry.png') });
      // Kept well past the other notices.
      await sleep(8000);
      assert.ok(await page.isVisible(`${INDICATOR} .tovik-retry-transcription`));
      live.helper = await startRealHelper(live.session.workDir, helperOptions);
      await waitFor(async () => !(await page.isVisible('#tovik-helper-offline')), { timeout: 15000, what: 'the badge to go' });
      await page.click(`${INDICATOR} .tovik-retry-transcription`);
      await waitFor(async () => (await composer(page)).trim(), { timeout: TRANSCRIBE_MS, what: 'the text in the composer' });
      assert.equal(flat(await composer(page)), expected);
      assert.equal(await page.textContent(INDICATOR), 'Tovik Dictation: Your words are in the prompt box.');
      assert.deepEqual(dialogs, []);
      assert.deepEqual(await page.evaluate(() => window.__mock.sends), [], 'nothing sent');
    } finally {
      await page.close();
    }
  });

  test("Voice Mode's phase is on the page at each phase", async () => {
    const { page } = await openSite();
    try {
      // Every text the phase line shows, in order.
      await page.evaluate(() => {
        window.__phases = [];
        new MutationObserver(() => {
          const line = document.getElementById('tovik-voice-mode-phase');
          const text = line ? line.textContent : null;
          if (window.__phases.at(-1) !== text) window.__phases.push(text);
        }).observe(document.documentElement, { childList: true, subtree: true, characterData: true });
      });
      await page.click('#tovik-hands-free-button');
      const shoot = async (text, name, timeout = 20000) => {
        await waitFor(async () => (await page.textContent(PHASE).catch(() => '')) === text, { timeout, what: text });
        await page.screenshot({ path: path.join(SHOTS, `voice-phase-${name}.png`) });
        // Read out by the page's one live region, not by a second one on the line itself.
        assert.equal(await page.getAttribute(PHASE, 'aria-live'), null);
      };
      await shoot('Voice Mode: listening', 'listening');
      await shoot('Voice Mode: transcribing what you said', 'transcribing');
      await shoot('Voice Mode: waiting for the reply', 'waiting', TRANSCRIBE_MS);
      await shoot('Voice Mode: reading the reply aloud', 'reading', 30000);
      await waitFor(async () => (await page.evaluate(() => window.__phases)).filter((p) => p === 'Voice Mode: listening').length === 2,
        { timeout: 30000, what: 'listening again' });
      const seen = await page.evaluate(() => window.__phases);
      assert.deepEqual(seen.slice(0, 6), [
        'Voice Mode: listening', 'Voice Mode: transcribing what you said', 'Voice Mode: sending',
        'Voice Mode: waiting for the reply', 'Voice Mode: reading the reply aloud', 'Voice Mode: listening',
      ]);
      await page.keyboard.press('Escape');
      await waitFor(async () => !(await page.isVisible(PHASE)), { what: 'the line to go' });
    } finally {
      await page.close();
    }
  });

  test('the extension reloaded under an open tab: the tab says to refresh, its control goes, no handler of it takes a key', async () => {
    const { page, lines } = await openSite();
    try {
      const [worker] = live.session.context.serviceWorkers();
      await worker.evaluate(() => chrome.runtime.reload()).catch(() => {});
      // The tab notices at its next call to the worker (the language poll, every 4 s).
      await waitFor(async () => page.isVisible(INDICATOR), { timeout: 15000, what: 'the refresh notice' });
      assert.equal(await page.textContent(`${INDICATOR} div`), 'Tovik AI Sayvo was updated: refresh this tab');
      assert.equal(await page.$('#tovik-local-voice-control'), null, 'the control is gone');
      await page.screenshot({ path: path.join(SHOTS, 'endings-extension-updated.png') });
      await page.focus('textarea');
      for (const key of ['Escape', 'Control+Shift+V', 'Enter']) await page.keyboard.press(key);
      assert.deepEqual(await page.evaluate(() => window.__keysSeen), ['Escape', 'Ctrl+Control', 'Ctrl+Shift+Shift', 'Ctrl+Shift+V', 'Enter']);
      assert.ok(!lines.includes('[AI Sayvo] Local dictation recording started. Recorder: AudioWorklet'));
      assert.equal(await page.$('#tovik-local-voice-control'), null);
    } finally {
      await page.close();
    }
  });
});
