// What a dictating user waits for, end to end: Chromium's fake microphone plays a spoken
// sentence of about 5 s (1 s of silence before it, 6 s after; the file starts again for
// every capture), the real helper (TOVIK_HELPER_BIN, the release build) transcribes it with
// the transcription benchmark's steered base.en-shaped model (int8), and the page marks the
// moments. Prints min / median / max in milliseconds over TOVIK_BENCH_RUNS runs (5) of
//   (a) the silence delay (2.5 s) complete -> the text in the composer;
//   (b) a Mic click that finishes the recording, 0.3 s after the speech -> the text;
//   (c) the first dictation after a helper start (the helper restarted before each run),
//       measured as (a);
// and the helper's resident memory once it is idle with the model loaded ahead. It passes
// or fails nothing on speed. Runs in a network namespace of its own (port 5055).
import { inOwnNetworkNamespace } from '../test/e2e/harness/netns.mjs';

await inOwnNetworkNamespace(import.meta.url, async () => {
  const { execFileSync } = await import('node:child_process');
  const { readFileSync } = await import('node:fs');
  const path = await import('node:path');
  const { startSession } = await import('../test/e2e/harness/session.mjs');
  const { startRealHelper, steeredModel } = await import('../test/e2e/harness/real-helper.mjs');
  const { serveChatPages } = await import('../test/e2e/harness/chat-sites.mjs');
  const { mockSitePage } = await import('../test/e2e/mock-sites/pages.mjs');
  const { collectConsole, waitFor } = await import('../test/e2e/harness/browser.mjs');
  const { SETTLED_START_MS, sleep } = await import('../test/e2e/harness/scenario.mjs');

  const RUNS = Math.max(1, Number(process.env.TOVIK_BENCH_RUNS || 5));
  const SITE = 'https://chat.deepseek.com/a/chat/s/bench';
  const INSTALLED = '[AI Sayvo] Floating Mic | Repeat menu | Stop | About control installed.';
  const SENTENCE = 'Please tell me a short story about a friendly robot who learns to paint the sunrise over a quiet sea.';
  // After the speech, how long the user takes to click the Mic in (b).
  const CLICK_AFTER_SPEECH_MS = 300;

  serveChatPages((host, pathname) => mockSitePage(host, pathname));
  let speechMs = 0;
  let helperOptions = null;
  const live = { helper: null };
  // Read when the browser starts, after beforeBrowser has added the fake microphone.
  const browserArgs = [];
  const session = await startSession({
    beforeBrowser: async (workDir) => {
      const { model, text } = steeredModel(workDir);
      const raw = path.join(workDir, 'speech-raw.wav');
      const mic = path.join(workDir, 'mic.wav');
      execFileSync('espeak-ng', ['-v', 'en', '-w', raw, SENTENCE]);
      speechMs = Number(execFileSync('soxi', ['-D', raw], { encoding: 'utf8' }).trim()) * 1000;
      execFileSync('sox', [raw, '-r', '48000', '-c', '1', '-b', '16', mic, 'pad', '1.0', '6.0']);
      browserArgs.push('--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream', `--use-file-for-fake-audio-capture=${mic}`);
      live.expected = text;
      helperOptions = { language: 'en', dictationModel: model, args: ['--whisper-compute-type', 'int8'] };
      live.helper = await startRealHelper(workDir, helperOptions);
      return () => live.helper.stop();
    },
    browserArgs,
  });

  const figures = { a: [], b: [], c: [] };
  let idleMemory = '';
  try {
    const page = await session.context.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    const lines = collectConsole(page);
    await page.goto(SITE);
    await waitFor(() => lines.includes(INSTALLED), { what: 'the control' });
    await sleep(SETTLED_START_MS);

    // Marks in the page: when the indicator appears (the recording runs), when it turns to
    // "transcribing" (the recording has ended: the silence delay completed, or the click's
    // handler ran; the control takes presses before any page listener), and the first text
    // in the composer.
    const arm = () => page.evaluate(() => {
      const box = document.querySelector('textarea');
      box.value = '';
      const marks = {};
      window.__marks = marks;
      const observer = new MutationObserver((records) => {
        for (const r of records) {
          const el = r.target;
          if (el.id !== 'tovik-local-dictation-indicator') continue;
          if (!marks.recording && el.dataset.mode === 'recording') marks.recording = performance.now();
          if (!marks.ended && el.dataset.mode === 'transcribing') marks.ended = performance.now();
        }
        if (!marks.recording && document.getElementById('tovik-local-dictation-indicator')) marks.recording = performance.now();
      });
      observer.observe(document.documentElement, { childList: true, subtree: true, attributes: true, attributeFilter: ['data-mode'] });
      const poll = () => {
        if (box.value.trim()) {
          marks.text = performance.now();
          observer.disconnect();
        } else requestAnimationFrame(poll);
      };
      box.addEventListener('input', () => {
        if (!marks.text && box.value.trim()) marks.text = performance.now();
      }, { capture: true });
      requestAnimationFrame(poll);
    });
    const marks = () => page.evaluate(() => window.__marks);
    const textArrived = () => waitFor(async () => (await marks()).text, { timeout: 120000, what: 'the text in the composer' });
    const checkText = async () => {
      const text = (await page.inputValue('textarea')).trim().replace(/\s+/g, ' ');
      if (text !== live.expected) throw new Error(`unexpected text: ${text}`);
    };

    // Waits for the text and returns the time from the recording's end to the text in the composer.
    async function textWait() {
      await textArrived();
      await checkText();
      const m = await marks();
      if (process.env.TOVIK_BENCH_DEBUG) console.log(JSON.stringify(m), lines.filter((l) => l.includes('AI Sayvo')).slice(-8).join(' | '));
      return m.text - m.ended;
    }

    // One dictation ended by the silence delay; returns delay complete -> text.
    async function byPause() {
      await arm();
      await page.click('#tovik-local-dictation-button');
      return textWait();
    }

    // One dictation ended by a click 0.3 s after the speech; returns click handled -> text.
    async function byClick() {
      await arm();
      await page.click('#tovik-local-dictation-button');
      await waitFor(async () => (await marks()).recording, { what: 'the recording' });
      await page.evaluate((at) => new Promise((resolve) => {
        const wait = () => (performance.now() >= window.__marks.recording + at ? resolve() : setTimeout(wait, 5));
        wait();
      }), 1000 + speechMs + CLICK_AFTER_SPEECH_MS);
      await page.click('#tovik-local-dictation-button');
      return textWait();
    }

    // The helper's resident set once it has loaded the model ahead and is idle.
    const residentMb = async (pid) => {
      let last = -1;
      for (let i = 0; i < 30; i += 1) {
        const status = readFileSync(`/proc/${pid}/status`, 'utf8');
        const kb = Number((status.match(/^VmRSS:\s+(\d+)/m) || [])[1] || 0);
        if (kb === last && live.helper.count('Loading Whisper model') > 0) return (kb / 1024).toFixed(0);
        last = kb;
        await sleep(1000);
      }
      return `${(last / 1024).toFixed(0)} (still changing)`;
    };

    for (let i = 0; i < RUNS; i += 1) {
      // The first dictation after a helper start: the page sees the helper answer again first.
      await live.helper.stop();
      live.helper = await startRealHelper(session.workDir, helperOptions);
      if (i === 0) idleMemory = await residentMb(live.helper.pid);
      await waitFor(async () => !(await page.isVisible('#tovik-helper-offline')), { timeout: 15000, what: 'the helper online' });
      figures.c.push(await byPause());
      if (process.env.TOVIK_BENCH_DEBUG) console.log(live.helper.lines.filter((l) => /Loading|TRANSCRI|WAV|Speech model|CANCEL/.test(l)).join('\n'));
      figures.a.push(await byPause());
      figures.b.push(await byClick());
      console.log(`run ${i + 1}: (a) ${figures.a.at(-1).toFixed(0)} ms, (b) ${figures.b.at(-1).toFixed(0)} ms, (c) ${figures.c.at(-1).toFixed(0)} ms`);
    }
  } finally {
    await session.close();
  }

  const stats = (list) => {
    const s = [...list].sort((x, y) => x - y);
    const median = (s[Math.floor((s.length - 1) / 2)] + s[Math.ceil((s.length - 1) / 2)]) / 2;
    return `${s[0].toFixed(0).padStart(6)}${median.toFixed(0).padStart(8)}${s.at(-1).toFixed(0).padStart(6)}`;
  };
  console.log(`dictation latency, ${(speechMs / 1000).toFixed(1)} s utterance, silence delay 2.5 s, steered base.en-shaped model, int8, ${RUNS} runs (ms)`);
  console.log(`  ${''.padEnd(44)}${'min'.padStart(6)}${'median'.padStart(8)}${'max'.padStart(6)}`);
  console.log(`  ${'(a) silence delay complete -> text'.padEnd(44)}${stats(figures.a)}`);
  console.log(`  ${'(b) Mic click 0.3 s after speech -> text'.padEnd(44)}${stats(figures.b)}`);
  console.log(`  ${'(c) first dictation after a helper start'.padEnd(44)}${stats(figures.c)}`);
  console.log(`helper resident memory, idle with the model loaded ahead: ${idleMemory} MB`);
});
