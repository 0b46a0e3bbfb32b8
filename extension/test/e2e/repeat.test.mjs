// Repeat and "Re-read from here" on the five mock chat sites, in the real browser against the
// real helper with its recording speech worker: what is asserted is exactly what the worker
// was asked to speak. Per site: Repeat speaks the newest reply again; "Re-read from here"
// speaks from the word pointed at (in the white space at the end of a wrapped line, and
// inside a list item) to the reply's end; clicks while pointing never reach the page; Esc
// leaves the mode; with no reply on the page Repeat shows "!". A reading the helper never
// took shows why instead of the reading look. The read-from-here highlight with its hint is
// saved as a PNG per site in the folder printed at the end.
import { inOwnNetworkNamespace } from './harness/netns.mjs';

await inOwnNetworkNamespace(import.meta.url, async () => {
  const { test, before, after } = await import('node:test');
  const assert = (await import('node:assert/strict')).default;
  const { mkdirSync } = await import('node:fs');
  const path = await import('node:path');
  const { fileURLToPath } = await import('node:url');
  const { SETTLED_START_MS, sleep, useRealHelperSession } = await import('./harness/scenario.mjs');
  const { collectConsole, waitFor } = await import('./harness/browser.mjs');
  const { SITE_SCENARIOS, flat, sendPrompt } = await import('./mock-sites/scenarios.mjs');

  const here = path.dirname(fileURLToPath(import.meta.url));
  const SHOTS = process.env.TOVIK_SCREENSHOT_DIR || path.resolve(here, '../../test-output/screenshots');
  const QUIET_MS = 1500;
  const REPEAT = '#tovik-repeat-last-response-button';
  const MENU = '#tovik-repeat-options-menu';
  const HINT = '#tovik-read-from-here-hint';

  // A reply long enough to wrap over several lines, then a list and a closing sentence. The
  // list items are written without white space between them, as some sites render them.
  const WORDS = ('amber bison cedar delta ember falcon garnet harbor indigo jasper kestrel lantern meadow nectar orchid '
    + 'pepper quartz raven saffron tundra umber violet willow yarrow zephyr acorn birch clover dune fern grove heath '
    + 'iris juniper kelp lichen moss nettle oak pine reed sage thistle').split(' ');
  const LIST = ['alpha item words', 'bravo target item here', 'charlie closing item'];
  const CLOSING = 'The final closing sentence.';
  const REPLY_MARKUP = `${WORDS.join(' ')}.\n<ul>${LIST.map((i) => `<li>${i}</li>`).join('')}</ul>\n${CLOSING}`;
  const replyFrom = (word) => flat(`${WORDS.slice(WORDS.indexOf(word)).join(' ')}. ${LIST.join(' ')} ${CLOSING}`);

  const live = useRealHelperSession();

  before(() => mkdirSync(SHOTS, { recursive: true }));
  after(() => console.log(`screenshots: ${SHOTS}`));

  async function openSite(url) {
    const page = await live.session.context.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    const lines = collectConsole(page);
    await page.goto(url);
    await waitFor(() => lines.some((l) => l.includes('connector loaded')), { what: `the connector on ${url}` });
    await sleep(SETTLED_START_MS);
    // What the page's own listeners receive of presses outside the control.
    await page.evaluate(() => {
      window.__pagePresses = [];
      for (const type of ['pointerdown', 'mousedown', 'mouseup', 'click']) {
        document.addEventListener(type, (e) => {
          if (!(e.target.closest && e.target.closest('#tovik-local-voice-control'))) window.__pagePresses.push(type);
        }, true);
      }
    });
    return { page, lines };
  }

  async function menuItem(page, label) {
    await page.click(REPEAT);
    await page.click(`${MENU} [role="menuitem"]:has-text("${label}")`);
  }

  async function spokenSince(mark, what) {
    await waitFor(() => live.helper.utterancesSince(mark).length > 0, { timeout: 15000, what });
    await sleep(QUIET_MS);
    return live.helper.utterancesSince(mark).map((u) => flat(u.text));
  }

  // Puts a finished reply on the page the way the mock site renders its own.
  const addReply = (page, markup) => page.evaluate((text) => {
    const a = window.__mock.adapter;
    const id = `injected${Date.now()}`;
    a.user(id, 'Tell me the words.');
    const el = a.start(id);
    a.finish(el, text, id);
  }, markup);

  // Page coordinates of a word of the reply, or of the white space after the last word of a
  // wrapped line (the line's last word is returned with it).
  const wordPoint = (page, word) => page.evaluate((w) => {
    const walker = document.createTreeWalker(document.querySelector('main') || document.body, NodeFilter.SHOW_TEXT);
    let found = null;
    for (let n = walker.nextNode(); n; n = walker.nextNode()) if (n.data.includes(w)) found = n;
    const at = found.data.lastIndexOf(w);
    const range = document.createRange();
    // The middle of the word's last word.
    const inner = at + w.lastIndexOf(' ') + 3;
    range.setStart(found, inner);
    range.setEnd(found, inner + 1);
    const r = range.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }, word);

  const lineEnd = (page, words) => page.evaluate((list) => {
    const walker = document.createTreeWalker(document.querySelector('main') || document.body, NodeFilter.SHOW_TEXT);
    let found = null;
    for (let n = walker.nextNode(); n; n = walker.nextNode()) if (n.data.startsWith(list[0])) found = n;
    const boxes = [];
    let from = 0;
    for (const w of list) {
      const at = found.data.indexOf(w, from);
      from = at + w.length;
      const range = document.createRange();
      range.setStart(found, at);
      range.setEnd(found, at + w.length);
      boxes.push(range.getBoundingClientRect());
    }
    const i = boxes.findIndex((b, k) => k + 1 < boxes.length && boxes[k + 1].top > b.top + 2);
    const block = found.parentElement.getBoundingClientRect();
    const last = boxes[i];
    return { word: list[i], x: Math.min(last.right + 6, block.right - 1), y: last.top + last.height / 2, lines: new Set(boxes.map((b) => b.top)).size };
  }, words);

  for (const site of SITE_SCENARIOS) {
    test(`${site.id}: Repeat and Re-read from here`, async (t) => {
      const { page, lines } = await openSite(site.url);
      try {
        await t.test('Repeat speaks the newest reply again, with the reading look', async () => {
          const prompt = `the ${site.id} repeat question`;
          const want = flat(await page.evaluate((p) => window.__mock.replyFor(p), prompt));
          let mark = live.helper.mark();
          await sendPrompt(page, prompt);
          assert.deepEqual(await spokenSince(mark, 'the automatic read'), [want]);
          mark = live.helper.mark();
          await menuItem(page, 'Re-read entire response');
          await waitFor(async () => (await page.getAttribute(REPEAT, 'data-reading')) === 'true', { what: 'the reading look' });
          assert.equal(await page.getAttribute(REPEAT, 'title'), 'Repeat options - read-aloud active');
          assert.deepEqual(await spokenSince(mark, 'the repeat'), [want]);
          // Stop ends the reading look at once.
          await page.click('#tovik-stop-readback-button');
          assert.equal(await page.getAttribute(REPEAT, 'data-reading'), 'false');
        });

        await addReply(page, REPLY_MARKUP);

        await t.test('Re-read from here at the end of a wrapped line starts on that line', async () => {
          const end = await lineEnd(page, WORDS);
          assert.ok(end.lines >= 2, `the paragraph wraps (${end.lines} lines)`);
          await menuItem(page, 'Re-read from here...');
          assert.equal(await page.evaluate(() => document.documentElement.classList.contains('tovik-read-from-here-mode')), true);
          assert.equal(await page.isVisible(MENU), false, 'the menu closed');
          assert.equal(await page.textContent(HINT), 'Hover to preview the start • Click to re-read • Esc cancels');
          await page.mouse.move(end.x, end.y);
          await sleep(200);
          assert.equal(await page.evaluate(() => CSS.highlights.has('tovik-read-from-here-hover')), true, 'the hover preview');
          await page.screenshot({ path: path.join(SHOTS, `${site.id}-read-from-here.png`) });
          const mark = live.helper.mark();
          await page.evaluate(() => { window.__pagePresses = []; });
          await page.mouse.click(end.x, end.y);
          assert.deepEqual(await spokenSince(mark, 'the re-read'), [replyFrom(end.word)]);
          assert.deepEqual(await page.evaluate(() => window.__pagePresses), [], 'the page saw no press');
          assert.equal(await page.evaluate(() => document.documentElement.classList.contains('tovik-read-from-here-mode')), false);
          assert.equal(await page.isVisible(HINT), false);
        });

        await t.test('Re-read from here inside a list item starts at that word', async () => {
          await menuItem(page, 'Re-read from here...');
          const point = await wordPoint(page, 'bravo target');
          await page.mouse.move(point.x, point.y);
          const mark = live.helper.mark();
          await page.mouse.click(point.x, point.y);
          assert.deepEqual(await spokenSince(mark, 'the re-read'), [flat(`target item here ${LIST[2]} ${CLOSING}`)]);
        });

        await t.test('Repeat still reads the whole newest reply, not the fragment', async () => {
          const mark = live.helper.mark();
          await menuItem(page, 'Re-read entire response');
          assert.deepEqual(await spokenSince(mark, 'the repeat'), [replyFrom(WORDS[0])]);
          await page.keyboard.press('Escape');
        });

        await t.test('a click outside every reply keeps the mode; Esc leaves it and the page never saw the click', async () => {
          await menuItem(page, 'Re-read from here...');
          const mark = live.helper.mark();
          await page.evaluate(() => { window.__pagePresses = []; });
          await page.mouse.click(8, 8);
          assert.equal(await page.textContent(HINT), 'Click inside an AI response • Esc cancels');
          assert.equal(await page.evaluate(() => document.documentElement.classList.contains('tovik-read-from-here-mode')), true);
          await page.keyboard.press('Escape');
          assert.equal(await page.evaluate(() => document.documentElement.classList.contains('tovik-read-from-here-mode')), false);
          assert.equal(await page.isVisible(HINT), false);
          assert.deepEqual(await page.evaluate(() => window.__pagePresses), []);
          assert.ok(lines.includes('[AI Sayvo] Re-read from here cancelled: escape'));
          // Afterwards clicks are the page's again, and nothing is read.
          const point = await wordPoint(page, 'bravo target');
          await page.mouse.click(point.x, point.y);
          assert.deepEqual(await page.evaluate(() => window.__pagePresses), ['pointerdown', 'mousedown', 'mouseup', 'click']);
          await sleep(QUIET_MS);
          assert.deepEqual(live.helper.utterancesSince(mark), []);
        });
      } finally {
        await page.close();
      }
    });
  }

  // With no reply of this conversation: ChatGPT's start page (its older exchange is not a
  // conversation's), and on every other site a conversation whose replies are gone.
  test('nothing to read: Repeat and Re-read from here show "!" and speak nothing', async () => {
    for (const site of SITE_SCENARIOS) {
      const url = site.id === 'chatgpt' ? 'https://chatgpt.com/' : site.url.replace('/first', '/empty');
      const { page } = await openSite(url);
      try {
        if (site.id !== 'chatgpt') {
          await page.evaluate(() => {
            for (const el of document.querySelectorAll('main > *:not(.composer-dock)')) {
              if (!el.querySelector('textarea, [contenteditable], rich-textarea')) el.remove();
            }
          });
        }
        const mark = live.helper.mark();
        await menuItem(page, 'Re-read entire response');
        assert.equal(await page.textContent(REPEAT), '!', site.id);
        await waitFor(async () => (await page.textContent(REPEAT)) === '↻', { timeout: 2000, what: 'the notice to end' });
        if (site.id !== 'chatgpt') {
          await menuItem(page, 'Re-read from here...');
          assert.equal(await page.textContent(REPEAT), '!', `${site.id}: no reply to point at`);
          assert.equal(await page.evaluate(() => document.documentElement.classList.contains('tovik-read-from-here-mode')), false);
        }
        await sleep(QUIET_MS);
        assert.deepEqual(live.helper.utterancesSince(mark), [], site.id);
      } finally {
        await page.close();
      }
    }
  });

  test('a reading the helper never took shows why, not the reading look', async () => {
    const site = SITE_SCENARIOS[1];
    const { page } = await openSite(site.url);
    try {
      const prompt = 'a question before the helper stops';
      const mark = live.helper.mark();
      await sendPrompt(page, prompt);
      await spokenSince(mark, 'the automatic read');
      await live.helper.stop();
      await menuItem(page, 'Re-read entire response');
      await waitFor(async () => (await page.textContent(REPEAT)) === '!', { timeout: 8000, what: 'the failure notice' });
      assert.equal(await page.getAttribute(REPEAT, 'data-reading'), 'false', 'no manual read holds back read-aloud');
      assert.equal(await page.getAttribute(REPEAT, 'title'), 'Repeat options - could not read aloud: AI Sayvo app not reachable');
      await waitFor(async () => (await page.textContent(REPEAT)) === '↻', { timeout: 6000, what: 'the notice to end' });
    } finally {
      await page.close();
    }
  });
});
