// The floating control on the five mock chat sites, in the real browser: docked above the
// composer without covering the site's send button or text, presses that never reach the
// page, the Repeat menu and the About panel, text put into each site's composer by prompt
// insertion and sent by the site's own send, and the dragged position kept per site. Each
// site's docked control, open Repeat menu and open About panel are saved as PNG files in the
// folder printed at the end.
import { inOwnNetworkNamespace } from './harness/netns.mjs';

await inOwnNetworkNamespace(import.meta.url, async () => {
  const { test, before, after } = await import('node:test');
  const assert = (await import('node:assert/strict')).default;
  const { mkdirSync } = await import('node:fs');
  const path = await import('node:path');
  const { fileURLToPath } = await import('node:url');
  const { build } = await import('esbuild');
  const { SETTLED_START_MS, sleep, useRealHelperSession } = await import('./harness/scenario.mjs');
  const { collectConsole, contentWorld, waitFor } = await import('./harness/browser.mjs');

  const here = path.dirname(fileURLToPath(import.meta.url));
  const SHOTS = process.env.TOVIK_SCREENSHOT_DIR || path.resolve(here, '../../test-output/screenshots');
  const INSTALLED = '[AI Sayvo] Floating Mic | Repeat menu | Stop | About control installed.';

  // Per site: a conversation, its composer (what the user types into), its send control, and
  // a conversation whose composer is a framework-controlled text area where the site has one.
  const SITES = [
    { id: 'chatgpt', url: 'https://chatgpt.com/c/controls', prompt: '#prompt-textarea', send: '[data-testid="send-button"]' },
    { id: 'claude', url: 'https://claude.ai/chat/controls', prompt: '[data-testid="chat-input"] .ProseMirror', send: '[aria-label="Send message"]' },
    { id: 'deepseek', url: 'https://chat.deepseek.com/a/chat/s/controlled-composer', prompt: '#chat-input', send: '#send' },
    { id: 'gemini', url: 'https://gemini.google.com/app/controls', prompt: '#editor-host', send: '#send' },
    { id: 'grok', url: 'https://grok.com/chat/controlled-composer', prompt: 'textarea[aria-label="Ask Grok anything"]', send: 'button[type="submit"]' },
  ];

  const live = useRealHelperSession();
  let promptBundle;

  before(async () => {
    mkdirSync(SHOTS, { recursive: true });
    // Prompt insertion as the content script has it, loaded into the content script's world.
    const bundle = await build({
      stdin: {
        contents: "export { createPromptInput } from './src/content/prompt/prompt-input.js';\n"
          + "export { createSubmission } from './src/content/prompt/submission.js';\n"
          + "export { createPageReader } from './src/content/connectors/start.js';\n"
          + "export { createBus } from './src/content/core/bus.js';\n"
          + "export { findSite } from './src/content/sites/registry.js';",
        resolveDir: path.resolve(here, '../..'),
      },
      bundle: true, format: 'iife', globalName: 'tovikPromptUnderTest', write: false, target: 'chrome120',
    });
    promptBundle = bundle.outputFiles[0].text;
  });

  after(() => {
    console.log(`screenshots: ${SHOTS}`);
  });

  async function openSite(site) {
    const page = await live.session.context.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    const lines = collectConsole(page);
    await page.goto(site.url);
    await waitFor(() => lines.includes(INSTALLED), { what: `the control on ${site.id}` });
    // What the page's own listeners see of presses (document, capture phase).
    await page.evaluate(() => {
      window.__pressesSeen = [];
      for (const type of ['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click', 'dblclick']) {
        document.addEventListener(type, (e) => {
          if (e.target && e.target.closest && e.target.closest('#tovik-local-voice-control')) window.__pressesSeen.push(type);
        }, true);
      }
    });
    return { page, lines };
  }

  const rectOf = (page, selector) => page.evaluate((s) => {
    const el = document.querySelector(s);
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
  }, selector);
  const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  const control = '#tovik-local-voice-control';

  for (const site of SITES) {
    test(`${site.id}: the floating control`, async (t) => {
      const { page } = await openSite(site);
      try {
        await t.test('docked above the composer, covering neither the send button nor the text', async () => {
          await waitFor(async () => {
            const r = await rectOf(page, control);
            return r && r.top > 0 && (await page.evaluate(() => document.getElementById('tovik-local-voice-control').style.top)) !== 'auto';
          }, { what: 'the control to dock' });
          const c = await rectOf(page, control);
          const send = await rectOf(page, site.send);
          const box = await rectOf(page, site.prompt);
          assert.ok(!overlaps(c, send), `control ${JSON.stringify(c)} over send ${JSON.stringify(send)}`);
          assert.ok(!overlaps(c, box), `control ${JSON.stringify(c)} over the composer text ${JSON.stringify(box)}`);
          assert.ok(c.bottom <= box.top, 'above the composer');
          assert.ok(box.top - c.bottom < 60, `close above the composer: ${box.top - c.bottom} px`);
          await page.screenshot({ path: path.join(SHOTS, `${site.id}-docked.png`) });
        });

        await t.test('the Repeat menu and the About panel open, and the page sees none of the presses', async () => {
          await page.click('#tovik-repeat-last-response-button');
          assert.equal(await page.isVisible('#tovik-repeat-options-menu'), true);
          assert.equal(await page.getAttribute('#tovik-repeat-last-response-button', 'aria-expanded'), 'true');
          await page.screenshot({ path: path.join(SHOTS, `${site.id}-repeat-menu.png`) });
          await page.click('#tovik-about-sayvo-button');
          assert.equal(await page.isVisible('#tovik-repeat-options-menu'), false, 'opening one closes the other');
          assert.equal(await page.isVisible('#tovik-about-sayvo-panel'), true);
          const text = await page.textContent('#tovik-about-sayvo-panel');
          assert.match(text, /Tovik AI Sayvo/);
          assert.match(text, /Built by Tovik/);
          assert.match(text, /User Manual/);
          const panel = await rectOf(page, '#tovik-about-sayvo-panel');
          const height = await page.evaluate(() => window.innerHeight);
          assert.ok(panel.top >= 0 && panel.bottom <= height, `the whole panel on screen: ${JSON.stringify(panel)} of ${height}`);
          await page.screenshot({ path: path.join(SHOTS, `${site.id}-about.png`) });
          // A press elsewhere closes it.
          await page.mouse.click(5, 5);
          assert.equal(await page.isVisible('#tovik-about-sayvo-panel'), false);
          await page.click('#tovik-stop-readback-button');
          assert.deepEqual(await page.evaluate(() => window.__pressesSeen), []);
        });

        await t.test("text inserted by prompt insertion is what the site's own send submits", async () => {
          const world = await contentWorld(page, live.session.extensionId);
          await world.evaluate(promptBundle);
          const inserted = await world.evaluate(`(() => {
            const site = tovikPromptUnderTest.findSite(location.hostname);
            const prompt = tovikPromptUnderTest.createPromptInput({ window, site, alert: () => {} });
            return prompt.insertTextIntoPrompt('a dictated question for ${site.id}');
          })()`);
          assert.equal(inserted, true);
          await sleep(300);
          await page.click(site.send);
          await waitFor(async () => (await page.evaluate(() => window.__mock.sends.length)) === 1, { what: 'the site to send' });
          assert.deepEqual(await page.evaluate(() => window.__mock.sends), [`a dictated question for ${site.id}`]);
        });

        await t.test('a voice submission sends exactly once, and not at all when the draft changed', async () => {
          const world = await contentWorld(page, live.session.extensionId);
          await world.evaluate(promptBundle);
          const sendsBefore = await page.evaluate(() => window.__mock.sends.length);
          // Voice Mode's send as each profile has it: ChatGPT's editor Enter with its confirmation, the generic one elsewhere.
          const submit = (text, guard) => world.evaluate(`(async () => {
            const T = tovikPromptUnderTest;
            const site = T.findSite(location.hostname);
            const prompt = T.createPromptInput({ window, site, alert: () => {} });
            const page = T.createPageReader({ window, site, findPromptInput: prompt.findPromptInput });
            const submission = T.createSubmission({ window, site, prompt, page, bus: T.createBus(), alert: () => {} });
            if (!prompt.insertTextIntoPrompt(${JSON.stringify(text)})) return 'not inserted';
            let asked = 0;
            const guard = ${guard ? '() => { asked += 1; return asked < 2; }' : 'null'};
            return submission.voiceSubmit({ sent: ${JSON.stringify(text)} }, guard);
          })()`);
          assert.equal(await submit(`spoken to ${site.id}`, false), true);
          await sleep(1500);
          assert.deepEqual((await page.evaluate(() => window.__mock.sends)).slice(sendsBefore), [`spoken to ${site.id}`]);
          // The draft is no longer the one prepared (the guard fails after the first look): nothing goes out.
          await waitFor(async () => (await page.evaluate(() => window.__mock.finished.length)) >= 2, { timeout: 15000, what: 'the reply' });
          assert.equal(await submit(`changed on ${site.id}`, true), false);
          await sleep(1000);
          assert.equal((await page.evaluate(() => window.__mock.sends)).length, sendsBefore + 1);
        });
      } finally {
        await page.close();
      }
    });
  }

  test('drag pins the control per site and host, a reload keeps it, a double-click docks it again', async () => {
    const site = SITES[1];
    const { page } = await openSite(site);
    try {
      await sleep(SETTLED_START_MS / 4);
      const docked = await rectOf(page, control);
      const grip = await rectOf(page, '#tovik-floating-drag-handle');
      await page.mouse.move(grip.left + grip.width / 2, grip.top + grip.height / 2);
      await page.mouse.down();
      await page.mouse.move(grip.left + 300, grip.top - 200, { steps: 5 });
      await page.mouse.up();
      const moved = await rectOf(page, control);
      assert.ok(Math.abs(moved.left - (docked.left + 300 - grip.width / 2)) < 3, `moved to ${moved.left}`);
      const stored = await page.evaluate(() => localStorage.getItem('tovik_sayvo_floating_button_claude_claude.ai'));
      assert.deepEqual(JSON.parse(stored), { left: Math.round(moved.left), top: Math.round(moved.top) });
      assert.deepEqual(await page.evaluate(() => window.__pressesSeen), []);

      await page.reload();
      await waitFor(async () => {
        const r = await rectOf(page, control);
        return r && Math.round(r.left) === Math.round(moved.left) && Math.round(r.top) === Math.round(moved.top);
      }, { what: 'the pinned position after a reload' });

      await page.dblclick('#tovik-floating-drag-handle');
      assert.equal(await page.evaluate(() => localStorage.getItem('tovik_sayvo_floating_button_claude_claude.ai')), null);
      const again = await rectOf(page, control);
      assert.ok(Math.abs(again.left - docked.left) < 2 && Math.abs(again.top - docked.top) < 2, 'docked again');
    } finally {
      await page.close();
    }
  });
});
