// Keyboard and screen-reader use of the page controls in the real browser, against the real
// helper (recording speech worker, steered transcription model) on the five mock chat sites.
// Per site, axe-core (injected into the page) checks our elements with the Repeat menu open,
// the About panel open, the dictation indicator (a kept transcript with its buttons), the
// language notice and Voice Mode's phase line (in each of its phases) on the page: no violation
// in them (the site's own markup is outside the checked context). Keys only, with the focus asserted after each step: the menu opened from
// its button and "Re-read entire response" chosen, Escape back to the button, the control
// moved with arrows and docked again with Home, the About dialog opened and closed, Re-read
// from here from a text selection (menu and command); on two sites a dictation started and
// finished from the composer, with the focus left there and the state spoken by the page's
// live region. Screenshots of the focus rings (light and dark page) go to the folder printed
// at the end.
import { inOwnNetworkNamespace } from './harness/netns.mjs';

await inOwnNetworkNamespace(import.meta.url, async () => {
  const { test, before, after } = await import('node:test');
  const assert = (await import('node:assert/strict')).default;
  const { mkdirSync, readFileSync } = await import('node:fs');
  const { createRequire } = await import('node:module');
  const path = await import('node:path');
  const { fileURLToPath } = await import('node:url');
  const { build } = await import('esbuild');
  const { SETTLED_START_MS, useRealHelperSession } = await import('./harness/scenario.mjs');
  const { collectConsole, contentWorld, waitFor } = await import('./harness/browser.mjs');
  const { spokenMicrophone } = await import('./harness/real-helper.mjs');
  const { SITE_SCENARIOS, flat, fillPrompt } = await import('./mock-sites/scenarios.mjs');

  const here = path.dirname(fileURLToPath(import.meta.url));
  const SHOTS = process.env.TOVIK_SCREENSHOT_DIR || path.resolve(here, '../../test-output/screenshots');
  const AXE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
  const INSTALLED = '[AI Sayvo] Floating Mic | Repeat menu | Stop | About control installed.';
  const STARTED = '[AI Sayvo] Local dictation recording started. Recorder: AudioWorklet';
  const TRANSCRIBE_MS = 60000;
  const OURS = ['#tovik-local-voice-control', '#tovik-local-dictation-indicator', '#tovik-language-confirm-overlay',
    '#tovik-live-announcer', '#tovik-voice-mode-phase'];
  const ID = {
    mic: 'tovik-local-dictation-button', handle: 'tovik-floating-drag-handle', repeat: 'tovik-repeat-last-response-button',
    about: 'tovik-about-sayvo-button', close: 'tovik-about-sayvo-close', menu: 'tovik-repeat-options-menu',
    panel: 'tovik-about-sayvo-panel', announcer: 'tovik-live-announcer',
  };
  const REPLY = 'Alpha bravo charlie delta. Echo foxtrot golf hotel india. Juliet kilo lima mike.';

  let expected = '';
  const live = useRealHelperSession({
    language: 'en',
    prepare: (workDir) => {
      const { model, text, browserArgs } = spokenMicrophone(workDir);
      expected = text;
      return { browserArgs, helperOptions: { dictationModel: model, args: ['--whisper-compute-type', 'int8'] } };
    },
  });

  let indicatorBundle;
  before(async () => {
    mkdirSync(SHOTS, { recursive: true });
    // The dictation indicator's and the phase line's own modules, to show the kept-transcript
    // notice and each Voice Mode phase on any page without a spoken session.
    const bundle = await build({
      stdin: {
        contents: "export { createDictationIndicator } from './src/content/features/dictation-indicator.js';\n"
          + "export { createVoicePhase, PHASE_TEXTS } from './src/content/features/voice-phase.js';",
        resolveDir: path.resolve(here, '../..'),
      },
      bundle: true, format: 'iife', globalName: 'tovikIndicatorUnderTest', write: false, target: 'chrome120',
    });
    indicatorBundle = bundle.outputFiles[0].text;
  });
  after(() => console.log(`screenshots: ${SHOTS}`));

  async function openSite(url) {
    const page = await live.session.context.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    const lines = collectConsole(page);
    await page.goto(url);
    await waitFor(() => lines.includes(INSTALLED), { what: `the control on ${url}` });
    await waitFor(() => lines.some((l) => l.includes('connector loaded')), { what: `the connector on ${url}` });
    await page.evaluate(() => {
      window.__keysSeen = [];
      document.addEventListener('keydown', (e) => {
        if (e.target.closest && e.target.closest('#tovik-local-voice-control')) window.__keysSeen.push(e.key);
      });
    });
    return { page, lines };
  }

  // Puts a finished reply on the page the way the mock site renders its own.
  const addReply = (page, text) => page.evaluate((t) => {
    const a = window.__mock.adapter;
    const id = `injected${Date.now()}`;
    a.user(id, 'Tell me the words.');
    a.finish(a.start(id), t, id);
  }, text);

  const focused = (page) => page.evaluate(() => {
    const a = document.activeElement;
    return a ? a.id || a.getAttribute('role') || a.tagName.toLowerCase() : null;
  });
  const focusedText = (page) => page.evaluate(() => document.activeElement && document.activeElement.textContent.trim());
  const said = (page) => page.evaluate((id) => document.getElementById(id).textContent, ID.announcer);
  const shown = (page, id) => page.evaluate((i) => getComputedStyle(document.getElementById(i)).display !== 'none', id);
  const rootBox = (page) => page.evaluate(() => {
    const r = document.getElementById('tovik-local-voice-control').getBoundingClientRect();
    return { left: Math.round(r.left), top: Math.round(r.top) };
  });

  async function axeViolations(page, what) {
    if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(AXE);
    const present = await page.evaluate((list) => list.filter((s) => document.querySelector(s)), OURS);
    const result = await page.evaluate((include) => window.axe.run({ include: include.map((s) => [s]) }, {
      resultTypes: ['violations'],
    }), present);
    return result.violations.map((v) => `${what}: ${v.id} (${v.impact}) ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  }

  // The About panel's language choice, as a change by the user.
  const chooseLanguage = (page, code) => page.$eval('#tovik-language-choice', (select, c) => {
    select.value = c;
    select.dispatchEvent(new Event('change', { bubbles: true }));
  }, code);

  // Tab order from the page's start backwards: the control is the last thing on the page.
  async function shiftTabTo(page, id, limit = 12) {
    await page.evaluate(() => document.activeElement && document.activeElement.blur());
    for (let i = 0; i < limit; i += 1) {
      await page.keyboard.press('Shift+Tab');
      if ((await focused(page)) === id) return;
    }
    throw new Error(`Shift+Tab never reached ${id}`);
  }

  for (const site of SITE_SCENARIOS.filter((s) => !process.env.ONLY || s.id === process.env.ONLY)) {
    test(`${site.id}: keys only, focus where expected, and axe finds nothing in our elements`, async (t) => {
      const { page } = await openSite(site.url.replace(/first$/, 'keyboard'));
      try {
        await addReply(page, REPLY);
        const problems = [];
        problems.push(...await axeViolations(page, 'control'));

        await t.test('the Repeat menu by keys: Enter opens on the first item, Enter reads, focus back on Repeat', async () => {
          await shiftTabTo(page, ID.repeat);
          await page.keyboard.press('Enter');
          assert.equal(await shown(page, ID.menu), true);
          assert.equal(await focusedText(page), '↻Re-read entire response');
          problems.push(...await axeViolations(page, 'open menu'));
          await page.screenshot({ path: path.join(SHOTS, `${site.id}-keyboard-menu.png`) });
          const mark = live.helper.mark();
          await page.keyboard.press('Enter');
          await waitFor(() => live.helper.utterancesSince(mark).length > 0, { timeout: 15000, what: 'the repeat' });
          assert.equal(flat(live.helper.utterancesSince(mark)[0].text), flat(REPLY));
          assert.equal(await shown(page, ID.menu), false);
          assert.equal(await focused(page), ID.repeat);
          await page.evaluate(() => { window.__keysSeen = []; });
          // Down opens too; the arrows wrap, End and Home jump; Escape closes, focus on the button.
          await page.keyboard.press('ArrowDown');
          assert.equal(await focusedText(page), '↻Re-read entire response');
          for (const [key, want] of [['ArrowUp', '⌖Re-read from here...'], ['Home', '↻Re-read entire response'],
            ['End', '⌖Re-read from here...'], ['ArrowDown', '↻Re-read entire response']]) {
            await page.keyboard.press(key);
            assert.equal(await focusedText(page), want, key);
          }
          await page.keyboard.press('Escape');
          assert.equal(await shown(page, ID.menu), false);
          assert.equal(await focused(page), ID.repeat);
          assert.deepEqual(await page.evaluate(() => window.__keysSeen), [], 'the page saw none of the menu keys');
          assert.equal(await page.evaluate(() => window.__mock.sends.length), 0);
        });

        await t.test('Re-read from here from a selection: the menu chosen by keys, and the command', async () => {
          // Select "foxtrot" inside the reply (what Shift+arrows in caret browsing do).
          const select = () => page.evaluate(() => {
            const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
            let node = null;
            for (let n = walker.nextNode(); n; n = walker.nextNode()) if (n.data.includes('foxtrot') && !n.parentElement.closest('[contenteditable], textarea')) node = n;
            const at = node.data.indexOf('foxtrot');
            const range = document.createRange();
            range.setStart(node, at + 2);
            range.setEnd(node, at + 7);
            getSelection().removeAllRanges();
            getSelection().addRange(range);
          });
          await select();
          await page.focus(`#${ID.repeat}`);
          let mark = live.helper.mark();
          await page.keyboard.press('Enter');
          await page.keyboard.press('End');
          await page.keyboard.press('Enter');
          await waitFor(() => live.helper.utterancesSince(mark).length > 0, { timeout: 15000, what: 'the read from here' });
          assert.equal(flat(live.helper.utterancesSince(mark)[0].text), 'foxtrot golf hotel india. Juliet kilo lima mike.');
          assert.equal(await focused(page), ID.repeat);
          assert.equal(await page.evaluate(() => document.documentElement.classList.contains('tovik-read-from-here-mode')), false);

          // The command, as the worker passes it on to the tab it was pressed in.
          await select();
          mark = live.helper.mark();
          await live.session.worker.evaluate(async (url) => {
            const [tab] = await chrome.tabs.query({ url });
            await chrome.tabs.sendMessage(tab.id, { type: 'TOVIK_READ_FROM_HERE' });
          }, page.url());
          await waitFor(() => live.helper.utterancesSince(mark).length > 0, { timeout: 15000, what: 'the command' });
          assert.equal(flat(live.helper.utterancesSince(mark)[0].text), 'foxtrot golf hotel india. Juliet kilo lima mike.');

          // Without a caret in a reply, the keyboard is told what to do, in the live region.
          await page.evaluate(() => getSelection().removeAllRanges());
          await page.focus(`#${ID.repeat}`);
          await page.keyboard.press('ArrowUp');
          await page.keyboard.press('Enter');
          await waitFor(async () => (await said(page)).includes('place the caret'), { what: 'the keyboard hint' });
          assert.equal(await focused(page), ID.repeat);
        });

        await t.test('the drag handle: arrows move and pin, Home docks again, focus stays on the handle', async () => {
          await shiftTabTo(page, ID.handle);
          await page.screenshot({ path: path.join(SHOTS, `${site.id}-keyboard-handle.png`) });
          const docked = await rootBox(page);
          for (let i = 0; i < 3; i += 1) await page.keyboard.press('ArrowUp');
          await page.keyboard.press('Shift+ArrowRight');
          const moved = await rootBox(page);
          assert.deepEqual(moved, { left: docked.left + 50, top: docked.top - 30 });
          const key = `tovik_sayvo_floating_button_${site.id}_${new URL(site.url).hostname}`;
          assert.deepEqual(JSON.parse(await page.evaluate((k) => localStorage.getItem(k), key)), moved);
          assert.equal(await focused(page), ID.handle);
          await page.keyboard.press('Home');
          assert.equal(await page.evaluate((k) => localStorage.getItem(k), key), null);
          await waitFor(async () => JSON.stringify(await rootBox(page)) === JSON.stringify(docked), { what: 'docked again' });
          assert.equal(await focused(page), ID.handle);
        });

        await t.test('the About dialog: Enter opens it on its close button, the close button returns to "?"', async () => {
          await shiftTabTo(page, ID.about);
          await page.keyboard.press('Enter');
          assert.equal(await shown(page, ID.panel), true);
          assert.equal(await focused(page), ID.close);
          problems.push(...await axeViolations(page, 'open About panel'));
          await page.screenshot({ path: path.join(SHOTS, `${site.id}-keyboard-about.png`) });
          await page.keyboard.press('Tab');
          assert.equal(await focused(page), 'tovik-language-choice');
          await page.keyboard.press('Shift+Tab');
          await page.keyboard.press('Enter');
          assert.equal(await shown(page, ID.panel), false);
          assert.equal(await focused(page), ID.about);
        });

        await t.test('the indicator and the language notice: reachable buttons, the notice said once', async () => {
          const world = await contentWorld(page, live.session.extensionId);
          await world.evaluate(indicatorBundle);
          await world.evaluate(`tovikIndicatorUnderTest.createDictationIndicator({ window, noticeMs: 600000 })
            .showKeptTranscript('a kept transcript', 'the prompt box did not take the text')`);
          // The language notice follows a language chosen in the About panel.
          await page.focus(`#${ID.about}`);
          await page.keyboard.press('Enter');
          await chooseLanguage(page, 'de');
          await waitFor(() => page.isVisible('#tovik-language-confirm-overlay'), { what: 'the language notice' });
          await waitFor(async () => (await said(page)).startsWith('Dictation set to German.'), { what: 'the notice said' });
          await page.keyboard.press('Escape');
          problems.push(...await axeViolations(page, 'indicator and language notice'));
          // The kept transcript's buttons by keys: Close removes it.
          await page.focus('#tovik-local-dictation-indicator button:last-of-type');
          assert.equal(await focusedText(page), 'Close');
          await page.keyboard.press('Enter');
          assert.equal(await page.isVisible('#tovik-local-dictation-indicator'), false);
          await page.focus('#tovik-language-confirm-overlay button');
          await page.keyboard.press('Tab');
          assert.equal(await focusedText(page), 'Not now');
          await page.screenshot({ path: path.join(SHOTS, `${site.id}-keyboard-notice.png`) });
          await page.keyboard.press('Enter');
          assert.equal(await page.isVisible('#tovik-language-confirm-overlay'), false);
          await chooseLanguage(page, 'en');
        });

        await t.test("Voice Mode's phase line: each phase's words, and axe on the line", async () => {
          const world = await contentWorld(page, live.session.extensionId);
          if (await world.evaluate('typeof tovikIndicatorUnderTest') === 'undefined') await world.evaluate(indicatorBundle);
          const labels = await world.evaluate('Object.keys(tovikIndicatorUnderTest.PHASE_TEXTS)');
          assert.equal(labels.length, 5);
          await world.evaluate('globalThis.tovikPhaseUnderTest = tovikIndicatorUnderTest.createVoicePhase({ window, bus: null })');
          const paint = (label) => world.evaluate(`tovikPhaseUnderTest.paint(${JSON.stringify({ label, session: { single: false } })})`);
          for (const label of labels) {
            await paint(label);
            assert.equal(await page.textContent('#tovik-voice-mode-phase'), await world.evaluate(
              `tovikIndicatorUnderTest.PHASE_TEXTS[${JSON.stringify(label)}]`));
          }
          // The phases differ only in their words: one check, on the longest, covers the line.
          await paint('transcribing');
          assert.equal(await page.getAttribute('#tovik-voice-mode-phase', 'aria-live'), null, 'the live region speaks it');
          // axe takes a text's background from its layout grid, which holds only what is inside
          // <body>; the line hangs from <html>, so there its contrast would come back undetermined and
          // pass unseen. For the check it moves into <body>, where it looks the same (fixed, its own
          // colours), and the contrast must come back measured.
          await page.$eval('#tovik-voice-mode-phase', (el) => document.body.append(el));
          problems.push(...await axeViolations(page, 'Voice Mode phase line'));
          const contrast = await page.evaluate(() => window.axe.run({ include: [['#tovik-voice-mode-phase']] }, {
            runOnly: ['color-contrast'],
          }));
          assert.deepEqual(contrast.passes.flatMap((r) => r.nodes.map((n) => n.target.join(' '))), ['#tovik-voice-mode-phase']);
          await page.screenshot({ path: path.join(SHOTS, `${site.id}-voice-mode-phase.png`) });
          await world.evaluate("tovikPhaseUnderTest.paint({ label: 'off', session: { single: false } })");
          assert.equal(await page.$('#tovik-voice-mode-phase'), null);
        });

        await t.test('contrast measured: the bar, the open menu, the About dialog, the indicator', async () => {
          // axe takes a text's background from its layout grid, which holds only what is inside
          // <body>; our elements hang from <html>, where their contrast comes back undetermined
          // and passes unseen. Last on the page (focus no longer matters), they move into <body>,
          // where they look the same (fixed, their own colours). Texts that axe still cannot
          // measure there (over a translucent or overlapping box) stay unjudged, as axe leaves them.
          const contrast = async (what) => {
            const r = await page.evaluate(async (ours) => {
              for (const s of ours) {
                const el = document.querySelector(s);
                if (el && el.parentElement === document.documentElement) document.body.append(el);
              }
              const include = ours.filter((s) => document.querySelector(s)).map((s) => [s]);
              return window.axe.run({ include }, { runOnly: ['color-contrast'] });
            }, OURS);
            const nodes = (list) => list.flatMap((v) => v.nodes.map((n) => `${n.target.join(' ')}: ${n.any.map((a) => a.message).join('; ')}`));
            problems.push(...nodes(r.violations).map((n) => `${what}: ${n}`));
            return [...r.passes, ...r.violations].flatMap((v) => v.nodes.map((n) => n.target.join(' ')));
          };
          assert.ok((await contrast('bar')).includes('#tovik-auto-read-toggle > span'), 'the ON word is measured');
          await page.click(`#${ID.repeat}`);
          await contrast('open menu');
          await page.keyboard.press('Escape');
          await page.click(`#${ID.about}`);
          await contrast('open About panel');
          await page.click(`#${ID.close}`);
          const world = await contentWorld(page, live.session.extensionId);
          await world.evaluate(`tovikIndicatorUnderTest.createDictationIndicator({ window, noticeMs: 600000 })
            .showKeptTranscript('a kept transcript', 'the prompt box did not take the text')`);
          await contrast('indicator');
        });

        assert.deepEqual(problems, []);
      } finally {
        await page.close();
      }
    });
  }

  test('focus rings on a dark page, and dictation by keys from the composer: focus stays, state is spoken', async () => {
    for (const site of SITE_SCENARIOS.filter((s) => s.id === 'chatgpt' || s.id === 'grok')) {
      const { page, lines } = await openSite(site.url.replace(/first$/, 'dictation'));
      try {
        await page.evaluate(() => {
          const style = document.createElement('style');
          style.textContent = 'html, body, main, footer, form { background: #0b0f14 !important; color: #e5e7eb !important; }';
          document.head.append(style);
        });
        await page.focus(`#${ID.repeat}`);
        await page.keyboard.press('Enter');
        await page.screenshot({ path: path.join(SHOTS, `${site.id}-dark-menu-focus.png`) });
        await page.keyboard.press('Escape');
        await page.screenshot({ path: path.join(SHOTS, `${site.id}-dark-repeat-focus.png`) });

        await page.evaluate(fillPrompt, '');
        const composer = await focused(page);
        await waitFor(async () => (await page.evaluate(() => document.hasFocus())), { what: 'the page focus' });
        await new Promise((r) => setTimeout(r, SETTLED_START_MS));
        await page.keyboard.press('Control+Shift+V');
        await waitFor(() => lines.includes(STARTED), { what: 'the recording' });
        const startedAt = Date.now();
        assert.equal(await focused(page), composer, 'a listen leaves the focus in the composer');
        assert.match(await said(page), /^Tovik Dictation: listening/);
        // Speech is confirmed about 1.2 s into the capture and the pause ends it about 6 s in:
        // Enter finishes it early, in between.
        await new Promise((r) => setTimeout(r, Math.max(0, 3000 - (Date.now() - startedAt))));
        await page.keyboard.press('Enter');
        await waitFor(() => lines.some((l) => l.startsWith('[AI Sayvo] Sending local WAV')), {
          timeout: 5000, what: 'the early finish by Enter',
        }).catch((err) => {
          throw new Error(`${err.message}: ${lines.filter((l) => l.includes('AI Sayvo')).slice(-5).join(' | ')}`);
        });
        assert.equal(await focused(page), composer);
        assert.match(await said(page), /^Tovik Dictation: (finishing recording|transcribing locally)/);
        assert.deepEqual(await axeViolations(page, 'dictation indicator'), []);
        await page.screenshot({ path: path.join(SHOTS, `${site.id}-dark-transcribing.png`) });
        await waitFor(async () => (await said(page)).startsWith('Tovik Dictation: text inserted'), {
          timeout: TRANSCRIBE_MS, what: 'the inserted text spoken',
        }).catch(async (err) => {
          throw new Error(`${err.message}; the live region says: ${await said(page)}; ${lines.filter((l) => l.includes("AI Sayvo")).slice(-8).join(" | ")}`);
        });
        assert.equal(await focused(page), composer, 'the focus is still in the composer');
        assert.ok(flat(await page.evaluate(() => {
          const box = document.activeElement;
          return box.tagName === 'TEXTAREA' ? box.value : box.textContent;
        })).includes(expected));
        assert.deepEqual(await page.evaluate(() => window.__mock.sends), []);
      } finally {
        await page.close();
      }
    }
  });
});
