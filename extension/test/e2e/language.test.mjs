// The speech-language choice on the five mock chat sites, in the real browser against the
// real helper: the "Speech Language" selector in the About panel saves through the helper
// (its language file), the notice that follows names the site and sends the visible
// reply-language request only when asked, a draft in the composer is never touched, and the
// About panel's button sends the request too. The About panel with the language section and
// the notice are saved as PNG files in the folder printed at the end. Tabs that are really
// in the background are covered by language-tabs.test.mjs.
import { inOwnNetworkNamespace } from './harness/netns.mjs';

await inOwnNetworkNamespace(import.meta.url, async () => {
  const { test, before, after } = await import('node:test');
  const assert = (await import('node:assert/strict')).default;
  const { mkdirSync, readFileSync } = await import('node:fs');
  const path = await import('node:path');
  const { fileURLToPath } = await import('node:url');
  const { SETTLED_START_MS, sleep, useRealHelperSession } = await import('./harness/scenario.mjs');
  const { collectConsole, waitFor } = await import('./harness/browser.mjs');
  const { SITE_SCENARIOS, fillPrompt } = await import('./mock-sites/scenarios.mjs');
  const { makeReplyInstruction } = await import('../../src/content/language/reply-language.js');
  const { SITE_BY_ID } = await import('../../src/content/sites/registry.js');

  const here = path.dirname(fileURLToPath(import.meta.url));
  const SHOTS = process.env.TOVIK_SCREENSHOT_DIR || path.resolve(here, '../../test-output/screenshots');
  const SELECT = '#tovik-language-choice';
  const NOTICE = '#tovik-language-confirm-overlay';
  const SECTION_STATUS = '#tovik-about-language [role="status"]';
  // One language per site, so each site's notice is for a new language.
  const CHOICES = { chatgpt: 'de', claude: 'fr', deepseek: 'es', gemini: 'ja', grok: 'auto' };
  const NAMES = { de: 'German', fr: 'French', es: 'Spanish', ja: 'Japanese', auto: 'your spoken language' };

  const live = useRealHelperSession({ language: 'en' });
  const languageFile = () => readFileSync(path.join(live.session.workDir, 'helper', 'language-selection.txt'), 'utf8').trim();

  before(() => mkdirSync(SHOTS, { recursive: true }));
  after(() => console.log(`screenshots: ${SHOTS}`));

  async function openSite(url) {
    const page = await live.session.context.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    const lines = collectConsole(page);
    await page.goto(url);
    await waitFor(() => lines.some((l) => l.includes('connector loaded')), { what: `the connector on ${url}` });
    await sleep(SETTLED_START_MS);
    return { page, lines };
  }

  const sends = (page) => page.evaluate(() => window.__mock.sends.slice());

  for (const site of SITE_SCENARIOS) {
    test(`${site.id}: the Speech Language selector, its notice and the reply-language request`, async (t) => {
      const code = CHOICES[site.id];
      const name = NAMES[code];
      live.helper.setLanguageFile('en');
      const { page } = await openSite(site.url.replace('/first', '/language'));
      try {
        await t.test('the selector lists the sixteen choices and starts at the helper\'s language', async () => {
          await page.click('#tovik-about-sayvo-button');
          assert.equal(await page.isVisible(SELECT), true);
          const options = await page.$$eval(`${SELECT} option`, (list) => list.map((o) => [o.value, o.textContent]));
          assert.equal(options.length, 16);
          assert.deepEqual(options[0], ['auto', 'Automatic detection']);
          assert.deepEqual(options[7], ['hi', 'हिन्दी — Hindi']);
          await waitFor(async () => (await page.inputValue(SELECT)) === 'en', { what: 'the helper\'s language' });
          assert.equal(await page.textContent('#tovik-about-language button'), 'Request English replies in this chat');
          if (site.id === 'chatgpt') await page.screenshot({ path: path.join(SHOTS, `${site.id}-about-language.png`) });
        });

        await t.test('a choice is saved through the helper and offers the request once', async () => {
          await page.selectOption(SELECT, code);
          await waitFor(async () => (await page.textContent(SECTION_STATUS)) === 'Dictation language synchronized with the desktop app.',
            { what: 'the saved status' });
          assert.equal(languageFile(), code);
          await waitFor(() => page.isVisible(NOTICE), { what: 'the notice' });
          const text = await page.textContent(NOTICE);
          assert.ok(text.startsWith(`Dictation set to ${name}`), text);
          assert.ok(text.includes(`${SITE_BY_ID[site.id].label} usually replies in the language you write. `
            + `Would you also like to request ${name} replies in this chat?`), text);
          assert.equal(await page.evaluate(() => localStorage.getItem('tovik_reply_prompt_shown_v323')), code);
          await page.mouse.click(5, 5);
          await page.screenshot({ path: path.join(SHOTS, `${site.id}-language-notice.png`) });
        });

        await t.test('with a draft in the composer nothing is inserted or sent', async () => {
          await page.evaluate(fillPrompt, 'my own draft');
          const before = await sends(page);
          await page.click(`${NOTICE} button:has-text("Request replies")`);
          await waitFor(async () => (await page.textContent(`${NOTICE} [role="status"]`))
            === 'Please send or clear your current draft first. Nothing was changed.', { what: 'the draft status' });
          await sleep(500);
          assert.deepEqual(await sends(page), before);
          assert.equal(await page.evaluate(() => {
            const box = window.__mock.adapter.prompt;
            const el = window.__mock.site === 'gemini' ? window.__geminiEditor : document.querySelector(box);
            return (el.value ?? el.textContent).trim();
          }), 'my own draft');
          await page.evaluate(() => {
            const el = window.__mock.site === 'gemini' ? window.__geminiEditor : document.querySelector(window.__mock.adapter.prompt);
            if (el.tagName === 'TEXTAREA') el.value = ''; else el.innerHTML = '';
          });
        });

        await t.test('"Request replies" sends the request once and closes the notice', async () => {
          const before = await sends(page);
          await page.click(`${NOTICE} button:has-text("Request replies")`);
          await waitFor(async () => !(await page.isVisible(NOTICE)), { timeout: 8000, what: 'the notice to close' });
          assert.deepEqual((await sends(page)).slice(before.length), [makeReplyInstruction(code)]);
          assert.equal(await page.evaluate(() => localStorage.getItem('tovik_reply_prompt_shown_v323')), code);
        });

        await t.test('the About panel\'s button sends it too, and says so once it was taken', async () => {
          await waitFor(async () => (await page.evaluate(() => window.__mock.finished.length)) >= 1, { timeout: 15000, what: 'the reply' });
          await page.click('#tovik-about-sayvo-button');
          const before = await sends(page);
          await page.click('#tovik-about-language button');
          await waitFor(async () => (await page.textContent(SECTION_STATUS)) === 'Language request sent.', { timeout: 8000, what: 'the sent status' });
          assert.deepEqual((await sends(page)).slice(before.length), [makeReplyInstruction(code)]);
        });
      } finally {
        await page.close();
      }
    });
  }
});
