// Dictation and Voice Mode in the real browser, with a fake microphone playing espeak-ng
// speech (made here, with silence around it), the real helper transcribing it with the
// transcription benchmark's steered model (it always answers one known text), and the
// recording speech worker reading the replies. Per site: a single-turn dictation puts the
// known text into the composer and sends nothing, its keys never reach the page, and the
// upload is a 16 kHz mono 16-bit WAV; Voice Mode sends the text once, the reply is read as
// its one hands-free utterance, and the session listens again after the playback. Then
// Enter to finish early, Stop and typing ending Voice Mode, a transcript kept when the draft
// changed, and the helper stopped. The dictation indicator's looks and the About panel's
// silence-delay row are saved as PNG files in the folder printed at the end; the time from
// the end of speech to the text in the composer is printed.
import { inOwnNetworkNamespace } from './harness/netns.mjs';

await inOwnNetworkNamespace(import.meta.url, async () => {
  const { test, before, after } = await import('node:test');
  const assert = (await import('node:assert/strict')).default;
  const { mkdirSync } = await import('node:fs');
  const path = await import('node:path');
  const { fileURLToPath } = await import('node:url');
  const { SETTLED_START_MS, sleep, useRealHelperSession } = await import('./harness/scenario.mjs');
  const { collectConsole, waitFor } = await import('./harness/browser.mjs');
  const { spokenMicrophone } = await import('./harness/real-helper.mjs');
  const { flat } = await import('./mock-sites/scenarios.mjs');

  const here = path.dirname(fileURLToPath(import.meta.url));
  const SHOTS = process.env.TOVIK_SCREENSHOT_DIR || path.resolve(here, '../../test-output/screenshots');
  const INSTALLED = '[AI Sayvo] Floating Mic | Repeat menu | Stop | About control installed.';
  const STARTED = '[AI Sayvo] Local dictation recording started. Recorder: AudioWorklet';
  // Transcription on a loaded two-core machine can take a while.
  const TRANSCRIBE_MS = 60000;

  // Per site: a conversation and how to read its composer in the page.
  const SITES = [
    { id: 'chatgpt', url: 'https://chatgpt.com/c/dictation' },
    { id: 'claude', url: 'https://claude.ai/chat/dictation' },
    { id: 'deepseek', url: 'https://chat.deepseek.com/a/chat/s/dictation' },
    { id: 'gemini', url: 'https://gemini.google.com/app/dictation' },
    { id: 'grok', url: 'https://grok.com/chat/dictation' },
  ];
  const ONLY = process.env.TOVIK_DICTATION_SITES ? process.env.TOVIK_DICTATION_SITES.split(',') : null;
  const sites = ONLY ? SITES.filter((s) => ONLY.includes(s.id)) : SITES;

  let expected = '';
  const live = useRealHelperSession({
    language: 'en',
    prepare: (workDir) => {
      const { model, text, browserArgs } = spokenMicrophone(workDir);
      expected = text;
      return { browserArgs, helperOptions: { dictationModel: model, args: ['--whisper-compute-type', 'int8'] } };
    },
  });

  before(() => mkdirSync(SHOTS, { recursive: true }));
  after(() => console.log(`screenshots: ${SHOTS}`));

  const composerText = (page) => page.evaluate(() => {
    const site = window.__mock.site;
    let box;
    if (site === 'gemini') box = window.__geminiEditor;
    else if (site === 'claude') box = document.querySelector('[data-testid="chat-input"] .ProseMirror');
    else if (site === 'chatgpt') box = document.getElementById('prompt-textarea');
    else box = document.querySelector('textarea');
    return box.tagName === 'TEXTAREA' ? box.value : box.textContent;
  });

  // The WAV bodies the background worker posts to /transcribe: header fields and size.
  async function watchUploads() {
    const worker = live.session.context.serviceWorkers()[0];
    await worker.evaluate(() => {
      globalThis.__tovikUploads = [];
      if (globalThis.__tovikFetchWrapped) return;
      globalThis.__tovikFetchWrapped = true;
      const original = globalThis.fetch;
      globalThis.fetch = async (url, init = {}) => {
        if (String(url).endsWith('/transcribe')) {
          const bytes = new Uint8Array(init.body instanceof Blob ? await init.body.arrayBuffer() : init.body);
          const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
          globalThis.__tovikUploads.push({
            size: bytes.length, format: view.getUint16(20, true), channels: view.getUint16(22, true),
            rate: view.getUint32(24, true), bits: view.getUint16(34, true), data: view.getUint32(40, true),
            language: new Headers(init.headers).get('X-TOVIK-Language'),
          });
        }
        return original(url, init);
      };
    });
    return () => worker.evaluate(() => globalThis.__tovikUploads.slice());
  }

  async function openSite(site) {
    const page = await live.session.context.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    const lines = collectConsole(page);
    await page.goto(site.url);
    await waitFor(() => lines.includes(INSTALLED), { what: `the control on ${site.id}` });
    await sleep(SETTLED_START_MS);
    // What the page's own listeners see of the keys.
    await page.evaluate(() => {
      window.__keysSeen = [];
      for (const target of [window, document]) {
        target.addEventListener('keydown', (e) => window.__keysSeen.push(`${e.ctrlKey ? 'Ctrl+' : ''}${e.shiftKey ? 'Shift+' : ''}${e.key}`), true);
      }
    });
    return { page, lines };
  }

  const ended = (lines, reason) => lines.some((l) => l === `[AI Sayvo] Voice session ended: ${reason}`);
  const count = (lines, text) => lines.filter((l) => l === text).length;

  // Marks, in the page, when the recording stops after the silence delay and when the text
  // reaches the composer.
  async function timeEndOfSpeechToText(page) {
    await page.evaluate(() => {
      window.__timing = {};
      const observer = new MutationObserver(() => {
        const indicator = document.getElementById('tovik-local-dictation-indicator');
        if (indicator && !window.__timing.stop && indicator.dataset.mode === 'transcribing') {
          window.__timing.stop = performance.now();
        }
      });
      observer.observe(document.documentElement, {
        childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ['data-mode'],
      });
      const editor = window.__geminiEditor;
      if (editor) observer.observe(editor, { childList: true, subtree: true, characterData: true });
      const poll = () => {
        const site = window.__mock.site;
        let box;
        if (site === 'gemini') box = window.__geminiEditor;
        else if (site === 'claude') box = document.querySelector('[data-testid="chat-input"] .ProseMirror');
        else if (site === 'chatgpt') box = document.getElementById('prompt-textarea');
        else box = document.querySelector('textarea');
        const text = box.tagName === 'TEXTAREA' ? box.value : box.textContent;
        if (text.trim()) window.__timing.text = performance.now();
        else requestAnimationFrame(poll);
      };
      requestAnimationFrame(poll);
    });
    return () => page.evaluate(() => window.__timing);
  }

  const figures = [];
  after(() => {
    if (!figures.length) return;
    // The first dictation also loads the model.
    const rest = figures.slice(1).map((f) => f.ms).sort((a, b) => a - b);
    const median = rest.length ? (rest[Math.floor((rest.length - 1) / 2)] + rest[Math.ceil((rest.length - 1) / 2)]) / 2 : NaN;
    console.log('end of speech (silence delay elapsed) to text in the composer, steered base.en-shaped model, int8: '
      + `${figures.map((f) => `${f.site} ${Math.round(f.ms)} ms`).join(', ')}; first (loads the model) ${Math.round(figures[0].ms)} ms`
      + `${rest.length ? `, then median ${Math.round(median)} ms` : ''}`);
  });

  for (const site of sites) {
    test(`${site.id}: dictation and Voice Mode with the real helper`, async (t) => {
      const uploads = await watchUploads();
      const { page, lines } = await openSite(site);
      try {
        await t.test('Ctrl+Shift+V, speech, a pause: the known text is in the composer, nothing is sent', async () => {
          const timing = await timeEndOfSpeechToText(page);
          await page.keyboard.press('Control+Shift+V');
          await waitFor(() => lines.includes(STARTED), { what: 'the recording to start' });
          if (site.id === 'chatgpt') {
            await sleep(800);
            await page.screenshot({ path: path.join(SHOTS, 'dictation-recording.png') });
          }
          await waitFor(() => lines.some((l) => l.startsWith('[AI Sayvo] Sending local WAV for transcription:')), { timeout: 20000, what: 'the end of speech' });
          if (site.id === 'chatgpt') await page.screenshot({ path: path.join(SHOTS, 'dictation-transcribing.png') });
          await waitFor(async () => (await composerText(page)).trim(), { timeout: TRANSCRIBE_MS, what: 'the text in the composer' });
          assert.equal(flat(await composerText(page)), expected);
          assert.ok(ended(lines, 'draft ready for review'));
          assert.ok(lines.includes('[AI Sayvo] AudioWorklet module loaded from extension file.'));
          const when = await timing();
          if (when.stop && when.text) figures.push({ site: site.id, ms: when.text - when.stop });
          const [upload] = await uploads();
          assert.deepEqual({ ...upload, size: undefined, data: undefined }, {
            format: 1, channels: 1, rate: 16000, bits: 16, language: 'en', size: undefined, data: undefined,
          });
          assert.equal(upload.size, 44 + upload.data);
          await sleep(1000);
          assert.deepEqual(await page.evaluate(() => window.__mock.sends), [], 'nothing sent');
          // The modifiers go down first, as they always do; the V itself never arrives.
          const keys = await page.evaluate(() => window.__keysSeen);
          assert.deepEqual(keys.filter((k) => /v$/i.test(k)), [], 'the hotkey never reached the page');
          assert.equal(await page.isVisible('#tovik-local-dictation-indicator'), false);
        });

        await t.test('Voice Mode: the text is sent once, the reply is its one hands-free utterance, then it listens again', async () => {
          await page.evaluate(() => window.__mock.adapter.clear(document.querySelector(window.__mock.adapter.prompt)));
          await sleep(300);
          const mark = live.helper.mark();
          const startedBefore = count(lines, STARTED);
          await page.click('#tovik-hands-free-button');
          await waitFor(() => count(lines, STARTED) > startedBefore, { what: 'Voice Mode to listen' });
          assert.equal(await page.getAttribute('#tovik-hands-free-button', 'title'), 'Exit Voice Mode — listening');
          await waitFor(async () => (await page.evaluate(() => window.__mock.sends.length)) > 0, { timeout: TRANSCRIBE_MS + 20000, what: 'the send' });
          assert.deepEqual((await page.evaluate(() => window.__mock.sends)).map(flat), [expected]);
          await waitFor(() => live.helper.utterancesSince(mark).length > 0, { timeout: 30000, what: 'the reply to be spoken' });
          const reply = flat(await page.evaluate((p) => window.__mock.replyFor(p), expected));
          // Listening again after the playback ended.
          await waitFor(() => count(lines, STARTED) > startedBefore + 1, { timeout: 20000, what: 'Voice Mode to listen again' });
          const spoken = live.helper.utterancesSince(mark);
          assert.deepEqual(spoken.map((u) => flat(u.text)), [reply]);
          assert.ok(spoken[0].ended, 'played to its end');
          await page.keyboard.press('Escape');
          await waitFor(() => ended(lines, 'escape'), { what: 'Esc to end Voice Mode' });
          assert.equal(await page.getAttribute('#tovik-hands-free-button', 'title'), 'Start Voice Mode');
          await sleep(1000);
          assert.equal((await page.evaluate(() => window.__mock.sends)).length, 1, 'sent once');
        });
      } finally {
        await page.close();
      }
    });
  }

  // A new chat gets its address after the first send: Voice Mode follows it (ChatGPT's
  // temporary, then the server's conversation path; Claude's /new becoming /chat/<id>).
  const NEW_CHATS = [
    { id: 'chatgpt', url: 'https://chatgpt.com/', route: /^\/c\/server-/ },
    { id: 'claude', url: 'https://claude.ai/new', route: /^\/chat\// },
  ].filter((site) => !ONLY || ONLY.includes(site.id));
  for (const site of NEW_CHATS) {
    test(`${site.id}: Voice Mode in a new chat follows its new address and listens again there`, async () => {
      const { page, lines } = await openSite(site);
      try {
        const mark = live.helper.mark();
        await page.click('#tovik-hands-free-button');
        await waitFor(() => count(lines, STARTED) === 1, { what: 'Voice Mode to listen' });
        await waitFor(async () => (await page.evaluate(() => window.__mock.sends.length)) > 0, { timeout: TRANSCRIBE_MS + 20000, what: 'the send' });
        await waitFor(() => live.helper.utterancesSince(mark).length > 0, { timeout: 30000, what: 'the reply to be spoken' });
        await waitFor(() => count(lines, STARTED) === 2, { timeout: 20000, what: 'Voice Mode to listen again' });
        assert.match(new URL(page.url()).pathname, site.route);
        assert.ok(!lines.some((l) => l.startsWith('[AI Sayvo] Voice session ended:')), 'the session went on');
        assert.deepEqual(live.helper.utterancesSince(mark).map((u) => flat(u.text)),
          [flat(await page.evaluate((p) => window.__mock.replyFor(p), expected))]);
        await page.keyboard.press('Escape');
        await waitFor(() => ended(lines, 'escape'), { what: 'Esc' });
      } finally {
        await page.close();
      }
    });
  }

  test('Enter finishes a dictation early; Stop and typing end Voice Mode; the silence-delay row', async () => {
    const { page, lines } = await openSite(SITES[2]);
    try {
      await page.click('#tovik-local-dictation-button');
      await waitFor(() => lines.includes(STARTED), { what: 'the recording' });
      // Speech is confirmed a moment after the 1 s of silence.
      await sleep(2200);
      await page.keyboard.press('Enter');
      await waitFor(() => lines.some((l) => l.startsWith('[AI Sayvo] Sending local WAV')), { timeout: 5000, what: 'the early finish' });
      await waitFor(async () => (await composerText(page)).trim(), { timeout: TRANSCRIBE_MS, what: 'the text' });
      assert.equal(flat(await composerText(page)), expected);
      assert.deepEqual(await page.evaluate(() => window.__keysSeen), [], 'Enter never reached the page');
      assert.deepEqual(await page.evaluate(() => window.__mock.sends), []);

      await page.evaluate(() => { document.querySelector('textarea').value = ''; });
      let before = count(lines, STARTED);
      await page.click('#tovik-hands-free-button');
      await waitFor(() => count(lines, STARTED) > before, { what: 'Voice Mode' });
      await page.click('#tovik-stop-readback-button');
      await waitFor(() => ended(lines, 'red stop button'), { what: 'Stop to end Voice Mode' });

      before = count(lines, STARTED);
      await page.click('#tovik-hands-free-button');
      await waitFor(() => count(lines, STARTED) > before, { what: 'Voice Mode' });
      await page.focus('textarea');
      await page.keyboard.type('x');
      await waitFor(() => ended(lines, 'manual composer input'), { what: 'typing to end Voice Mode' });
      // The ending is said (with the words, when speech was heard already).
      await waitFor(async () => /you typed in the prompt box, so listening stopped/.test(
        await page.textContent('#tovik-local-dictation-indicator').catch(() => '')), { what: 'the ending to be said' });

      await page.click('#tovik-about-sayvo-button');
      const options = await page.$$eval('#tovik-silence-delay-select option', (list) => list.map((o) => o.textContent));
      assert.deepEqual(options, ['1 s', '1.5 s', '2 s', '2.5 s', '3 s', '3.5 s', '4 s', '4.5 s', '5 s']);
      assert.equal(await page.inputValue('#tovik-silence-delay-select'), '2500');
      await page.screenshot({ path: path.join(SHOTS, 'about-silence-delay.png') });
      await page.selectOption('#tovik-silence-delay-select', '1500');
      assert.equal(await page.evaluate(() => localStorage.getItem('tovik-hf-silence-ms')), '1500');
      await page.selectOption('#tovik-silence-delay-select', '2500');
    } finally {
      await page.close();
    }
  });

  test('a transcript that arrives after the draft changed is kept with a copy action', async () => {
    const { page, lines } = await openSite(SITES[4]);
    try {
      await page.click('#tovik-local-dictation-button');
      await waitFor(() => lines.some((l) => l.startsWith('[AI Sayvo] Transcribing what was said so far')), { timeout: 20000, what: 'the upload' });
      // The draft changes by the page's own code while the helper transcribes (the words are
      // on their way from early in the pause on).
      await page.evaluate(() => { document.querySelector('textarea').value = 'changed by the site'; });
      await waitFor(() => ended(lines, 'composer changed'), { timeout: TRANSCRIBE_MS, what: 'the transcript' });
      assert.equal(await composerText(page), 'changed by the site');
      assert.equal(flat(await page.textContent('#tovik-local-dictation-indicator .tovik-kept-transcript')), expected);
      await page.screenshot({ path: path.join(SHOTS, 'dictation-kept-transcript.png') });
      await page.click('#tovik-local-dictation-indicator .tovik-copy-transcript');
      await waitFor(async () => (await page.textContent('#tovik-local-dictation-indicator .tovik-copy-transcript')) !== 'Copy text', { what: 'the copy' });
    } finally {
      await page.close();
    }
  });

  test('helper stopped: three attempts, the indicator says why, nothing inserted, no dialog', async () => {
    const { page, lines } = await openSite(SITES[0]);
    const dialogs = [];
    page.on('dialog', (d) => {
      dialogs.push(d.message());
      d.dismiss();
    });
    try {
      await live.helper.stop();
      await page.click('#tovik-local-dictation-button');
      await waitFor(() => ended(lines, 'transcription failed'), { timeout: 30000, what: 'the failure' });
      assert.equal(lines.filter((l) => l.includes('local transcription retry')).length, 2, 'three attempts');
      const text = await page.textContent('#tovik-local-dictation-indicator');
      assert.match(text, /helper is not answering/);
      await page.screenshot({ path: path.join(SHOTS, 'dictation-error.png') });
      assert.equal((await composerText(page)).trim(), '');
      assert.deepEqual(dialogs, []);
    } finally {
      await page.close();
    }
  });
});
