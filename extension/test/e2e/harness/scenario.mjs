// What the read-aloud scenario files share: the real helper with its recording worker and
// the mock chat sites, started once per file before its tests and closed after them, and
// the waits every scenario uses. Import it inside the file's network namespace.
import { after, before } from 'node:test';
import { startSession } from './session.mjs';
import { helperPrograms, startRealHelper } from './real-helper.mjs';
import { serveChatPages } from './chat-sites.mjs';
import { mockSitePage } from '../mock-sites/pages.mjs';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Priming happens 1.5 s after start and sends are suppressed for 2 s on some sites.
export const SETTLED_START_MS = 2600;

// Registers the file's before and after hooks. Returns the live session and helper (set once
// the before hook ran). options: language (the helper's stored language), launch (another
// browser than Playwright's), mockSites (false: the default mock page of chat-sites.mjs),
// helperOptions (more options of startRealHelper), prepare (workDir => { browserArgs,
// helperOptions }: runs before the helper and the browser start, for files they are given).
export function useRealHelperSession({
  language, launch, mockSites = true, helperOptions = {}, prepare = null,
} = {}) {
  // Fails here, with the reason, when the helper program is missing.
  helperPrograms();
  const live = { session: null, helper: null };
  before(async () => {
    if (mockSites) serveChatPages((host, pathname) => mockSitePage(host, pathname));
    // Filled before the browser starts (startSession reads it then).
    const browserArgs = [];
    live.session = await startSession({
      beforeBrowser: async (workDir) => {
        const prepared = prepare ? await prepare(workDir) : {};
        browserArgs.push(...(prepared.browserArgs || []));
        live.helper = await startRealHelper(workDir, {
          ...(language ? { language } : {}), ...helperOptions, ...(prepared.helperOptions || {}),
        });
        return () => live.helper.stop();
      },
      ...(launch ? { launch } : {}),
      browserArgs,
    });
  });
  after(async () => {
    await live.session?.close();
  });
  return live;
}
