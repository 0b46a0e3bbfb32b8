// Debian's Chromium with the built extension loaded unpacked, the chat hosts mapped to the
// local mock sites, and those pages counted as public sites, as the real ones are (so the
// browser's local network protection applies to them). Nothing grants local-network-access.
import { chromium } from 'playwright-core';
import { mkdtempSync } from 'node:fs';
import path from 'node:path';
import { ALL_CHAT_HOSTS } from '../../../src/shared/chat-sites.js';
import { EXTENSION_ID } from '../../../src/shared/extension-identity.js';
import { SITES_PORT } from './chat-sites.mjs';

export const CHROMIUM = process.env.TOVIK_CHROMIUM || '/usr/bin/chromium';

// The extension, the host mapping and the site certificate, shared by every browser the
// end-to-end tests start.
export function chromiumArgs({ extensionDir, spki }) {
  const mapping = ALL_CHAT_HOSTS.map((h) => `MAP ${h} 127.0.0.1:${SITES_PORT}`).join(', ');
  return [
    `--disable-extensions-except=${extensionDir}`,
    `--load-extension=${extensionDir}`,
    '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
    `--host-resolver-rules=${mapping}, MAP * ~NOTFOUND, EXCLUDE 127.0.0.1`,
    `--ignore-certificate-errors-spki-list=${spki}`,
    `--ip-address-space-overrides=127.0.0.1:${SITES_PORT}=public`,
  ];
}

// extraArgs: more Chromium flags (the fake microphone of the dictation scenarios).
export async function launchBrowser({ extensionDir, spki, workDir, extraArgs = [] }) {
  const profile = mkdtempSync(path.join(workDir, 'profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    env: { ...process.env, TMPDIR: workDir },
    ignoreDefaultArgs: ['--disable-extensions'],
    args: [...chromiumArgs({ extensionDir, spki }), ...extraArgs],
  });
  const worker = context.serviceWorkers()[0] ?? await context.waitForEvent('serviceworker', { timeout: 15000 });
  const extensionId = new URL(worker.url()).host;
  // The manifest's key fixes the id: the tests run as the one extension the helper trusts.
  if (extensionId !== EXTENSION_ID) {
    await context.close();
    throw new Error(`the extension loaded as ${extensionId}, not as ${EXTENSION_ID}`);
  }
  return { context, worker, extensionId };
}

// Collects console lines of a page or worker.
export function collectConsole(target) {
  const lines = [];
  target.on('console', (msg) => lines.push(msg.text()));
  return lines;
}

export async function waitFor(predicate, { timeout = 10000, interval = 50, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await predicate();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, interval));
  }
}

// Evaluates an expression in the content script's isolated world of a page.
export async function contentWorld(page, extensionId) {
  const session = await page.context().newCDPSession(page);
  const contexts = [];
  session.on('Runtime.executionContextCreated', ({ context }) => contexts.push(context));
  await session.send('Runtime.enable');
  const context = await waitFor(() => contexts.find((c) => c.auxData && c.auxData.type === 'isolated'
    && c.origin === `chrome-extension://${extensionId}`), { what: 'the content script world' });
  return {
    async evaluate(expression) {
      const { result, exceptionDetails } = await session.send('Runtime.evaluate', {
        contextId: context.id, expression, awaitPromise: true, returnByValue: true,
      });
      if (exceptionDetails) {
        throw new Error(`content world: ${exceptionDetails.exception?.description || exceptionDetails.text}`);
      }
      return result.value;
    },
  };
}
