// One end-to-end session: the built extension, the mock chat sites over HTTPS and a
// browser, all inside a scratch folder removed at the end.
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { buildExtension } from '../../../build.mjs';
import { ALL_CHAT_HOSTS } from '../../../src/shared/chat-sites.js';
import { launchBrowser } from './browser.mjs';
import { makeSiteCertificate } from './certificates.mjs';
import { startChatSites } from './chat-sites.mjs';

// beforeBrowser(workDir), when given, starts what must run before the browser (the helper)
// and returns its clean-up. launch starts the browser: Playwright's, unless a test needs
// another (it gets the same options and must return an object with close()).
// browserArgs: more Chromium flags for Playwright's browser.
export async function startSession({ beforeBrowser, launch, browserArgs = [] } = {}) {
  const workDir = mkdtempSync(path.join(os.tmpdir(), 'tovik-e2e-'));
  const cleanups = [() => rmSync(workDir, { recursive: true, force: true })];
  const session = {
    workDir,
    async close() {
      for (const fn of cleanups.reverse()) {
        try {
          await fn();
        } catch {
          // best effort: the folder and processes go with the namespace anyway
        }
      }
    },
  };
  try {
    session.extensionDir = await buildExtension(path.join(workDir, 'sayvo-extension'));
    const tls = makeSiteCertificate(workDir, ALL_CHAT_HOSTS);
    const sites = await startChatSites(tls);
    cleanups.push(() => new Promise((r) => {
      sites.closeAllConnections();
      sites.close(r);
    }));
    if (beforeBrowser) cleanups.push((await beforeBrowser(workDir)) || (() => {}));
    if (launch) {
      session.browser = await launch({ extensionDir: session.extensionDir, spki: tls.spki, workDir });
      cleanups.push(() => session.browser.close());
    } else {
      const browser = await launchBrowser({
        extensionDir: session.extensionDir, spki: tls.spki, workDir, extraArgs: browserArgs,
      });
      cleanups.push(() => browser.context.close());
      Object.assign(session, browser);
    }
    return session;
  } catch (err) {
    await session.close();
    throw err;
  }
}
