// A reply that finishes while its tab is in the background is not spoken there; it is
// spoken, once, when the user brings the tab back. The tabs are really hidden: each site's
// tab goes to the background when the next tab opens in the same window (a browser driven
// over its DevTools pipe, see harness/pipe-browser.mjs), and the real helper's recording
// worker shows what was spoken and when.
import { inOwnNetworkNamespace } from './harness/netns.mjs';

await inOwnNetworkNamespace(import.meta.url, async () => {
  const { test } = await import('node:test');
  const assert = (await import('node:assert/strict')).default;
  const { SETTLED_START_MS, sleep, useRealHelperSession } = await import('./harness/scenario.mjs');
  const { waitFor } = await import('./harness/browser.mjs');
  const { launchPipeBrowser } = await import('./harness/pipe-browser.mjs');
  const { SITE_SCENARIOS, fillPrompt, flat } = await import('./mock-sites/scenarios.mjs');

  // Longer than the longest settle time (1600 ms) plus a few checks.
  const QUIET_MS = 3000;

  const live = useRealHelperSession({ launch: launchPipeBrowser });

  const hasLine = (tab, text) => tab.lines.some((l) => l.includes(text));

  test('a reply that finishes in a hidden tab is spoken when the tab is shown', async (t) => {
    const mark = live.helper.mark();
    const sent = [];
    // Each site's send, then the next tab opens over it while the reply is still streaming.
    for (const site of SITE_SCENARIOS) {
      const tab = await live.session.browser.openTab(site.url);
      await waitFor(() => hasLine(tab, 'connector loaded'), { what: `the connector on ${site.url}` });
      await sleep(SETTLED_START_MS);
      const prompt = `the hidden ${site.id} question`;
      await tab.evaluate(fillPrompt, prompt);
      await tab.pressEnter();
      await waitFor(async () => (await tab.evaluate(() => window.__mock.sends.length)) === 1, { what: `the ${site.id} send` });
      sent.push({ site, tab, prompt, want: flat(await tab.evaluate((p) => window.__mock.replyFor(p), prompt)) });
    }
    const front = await live.session.browser.openTab('about:blank');

    await t.test('hidden, the finished replies are deferred and nothing is spoken', async () => {
      for (const { site, tab } of sent) {
        assert.equal(await tab.visibility(), 'hidden', `${site.id} is in the background`);
        await waitFor(async () => (await tab.evaluate(() => window.__mock.finished.length)) === 1, {
          timeout: 30000, what: `the ${site.id} reply to finish in the background`,
        });
      }
      await sleep(QUIET_MS);
      assert.deepEqual(live.helper.utterancesSince(mark), []);
      for (const { site, tab } of sent) {
        assert.ok(hasLine(tab, 'readback deferred until this tab is visible.'), `${site.id} deferred its readback`);
      }
    });

    for (const { site, tab, want } of sent) {
      await t.test(`${site.id}: shown again, its reply is spoken once`, async () => {
        const shown = live.helper.mark();
        await tab.activate();
        await waitFor(async () => (await tab.visibility()) === 'visible', { what: `${site.id} to be shown` });
        await waitFor(() => live.helper.utterancesSince(shown).length > 0, { timeout: 15000, what: `the ${site.id} reply` });
        await sleep(QUIET_MS);
        assert.deepEqual(live.helper.utterancesSince(shown).map((u) => flat(u.text)), [want]);
        assert.ok(hasLine(tab, 'tab visible; resuming deferred readback.'));
      });
    }
    await front.close();
  });
});
