// The speech language stays one preference across tabs and the tray: a choice made in one
// tab reaches the helper's language file and every other tab, a change of the language file
// (written as the tray writes it) shows its notice in the tab in front only, a tab in the
// background shows it when the user comes back, and a second tab of the same site does not
// ask again. The tabs are really hidden (a browser driven over its DevTools pipe, see
// harness/pipe-browser.mjs).
import { inOwnNetworkNamespace } from './harness/netns.mjs';

await inOwnNetworkNamespace(import.meta.url, async () => {
  const { test } = await import('node:test');
  const assert = (await import('node:assert/strict')).default;
  const { readFileSync } = await import('node:fs');
  const path = await import('node:path');
  const { sleep, useRealHelperSession } = await import('./harness/scenario.mjs');
  const { waitFor } = await import('./harness/browser.mjs');
  const { launchPipeBrowser } = await import('./harness/pipe-browser.mjs');

  // Longer than one language poll (4 s) and its request.
  const POLL_MS = 5500;

  const live = useRealHelperSession({ language: 'en', launch: launchPipeBrowser });
  const languageFile = () => readFileSync(path.join(live.session.workDir, 'helper', 'language-selection.txt'), 'utf8').trim();

  const hasLine = (tab, text) => tab.lines.some((l) => l.includes(text));
  const noticeTitle = (tab) => tab.evaluate(() => {
    const notice = document.getElementById('tovik-language-confirm-overlay');
    return notice ? notice.firstElementChild.textContent : '';
  });
  const selected = (tab) => tab.evaluate(() => document.getElementById('tovik-language-choice').value);

  async function open(url) {
    const tab = await live.session.browser.openTab(url);
    await waitFor(() => hasLine(tab, 'connector loaded'), { what: `the connector on ${url}` });
    await waitFor(async () => (await selected(tab)) === 'en', { what: `the helper's language in ${url}` });
    return tab;
  }

  test('one language for every tab and the tray; notices only in the tab in front', async (t) => {
    const chatgpt = await open('https://chatgpt.com/c/tab-one');
    const claude = await open('https://claude.ai/chat/tab-two');

    await t.test('a choice in one tab reaches the helper and the other tab', async () => {
      assert.equal(await chatgpt.visibility(), 'hidden');
      await claude.evaluate(() => {
        const select = document.getElementById('tovik-language-choice');
        select.value = 'de';
        select.dispatchEvent(new Event('change', { bubbles: true }));
      });
      await waitFor(() => languageFile() === 'de', { what: 'the language file' });
      await waitFor(async () => (await noticeTitle(claude)) === 'Dictation set to German', { what: 'the notice where it was chosen' });
      await sleep(POLL_MS);
      assert.equal(await selected(chatgpt), 'en', 'a hidden tab does not poll');
      assert.equal(await noticeTitle(chatgpt), '');
      await chatgpt.activate();
      await waitFor(async () => (await selected(chatgpt)) === 'de', { what: 'the other tab to follow' });
      // Another site's tab: its own notice for the change made elsewhere.
      await waitFor(async () => (await noticeTitle(chatgpt)) === 'Dictation set to German', { what: 'the notice in the tab shown again' });
      assert.equal(await chatgpt.evaluate(() => document.querySelector('#tovik-about-language [role="status"]').textContent),
        'Language updated from the Tovik desktop app.');
    });

    await t.test('a change of the language file shows its notice in the tab in front only', async () => {
      live.helper.setLanguageFile('fr');
      await waitFor(async () => (await noticeTitle(chatgpt)) === 'Dictation set to French', { timeout: POLL_MS + 2000, what: 'the notice in front' });
      await sleep(POLL_MS);
      assert.notEqual(await noticeTitle(claude), 'Dictation set to French', 'none in the background tab');
      await claude.activate();
      await waitFor(async () => (await noticeTitle(claude)) === 'Dictation set to French', { what: 'the notice on coming back' });
      assert.equal(await selected(claude), 'fr');
    });

    await t.test('a second tab of the same site does not ask again for the same language', async () => {
      const second = await live.session.browser.openTab('https://claude.ai/chat/tab-three');
      await waitFor(() => hasLine(second, 'connector loaded'), { what: 'the connector' });
      live.helper.setLanguageFile('it');
      await waitFor(async () => (await noticeTitle(second)) === 'Dictation set to Italian', { timeout: POLL_MS + 2000, what: 'the notice in front' });
      await claude.activate();
      await waitFor(async () => (await selected(claude)) === 'it', { what: 'the first tab to follow' });
      await sleep(1000);
      assert.notEqual(await noticeTitle(claude), 'Dictation set to Italian');
      await second.close();
    });
  });
});
