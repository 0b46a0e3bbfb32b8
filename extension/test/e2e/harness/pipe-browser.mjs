// Chromium driven over its DevTools pipe, for the scenarios that need a tab to be really in
// the background. A page that Playwright drives is held visible (it keeps focus emulation on
// for every page, which counts as a capture of the page), so there a background tab never
// reports document.hidden. Here nothing holds a page visible: opening or activating another
// tab of the same window hides it, as in the user's browser. Same flags, extension and site
// mapping as the Playwright browser; the browser's own background throttling is left on.
import { spawn } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import path from 'node:path';
import { CHROMIUM, chromiumArgs, waitFor } from './browser.mjs';

// Messages on the pipe are JSON texts, each ended by a NUL byte.
function createConnection(toBrowser, fromBrowser) {
  let nextId = 1;
  const waiting = new Map();
  const listeners = new Set();
  let buffered = '';
  fromBrowser.setEncoding('utf8');
  fromBrowser.on('data', (chunk) => {
    buffered += chunk;
    for (let end = buffered.indexOf('\0'); end >= 0; end = buffered.indexOf('\0')) {
      const message = JSON.parse(buffered.slice(0, end));
      buffered = buffered.slice(end + 1);
      if (message.id && waiting.has(message.id)) {
        const { resolve, reject, method } = waiting.get(message.id);
        waiting.delete(message.id);
        if (message.error) reject(new Error(`${method}: ${message.error.message}`));
        else resolve(message.result);
      } else if (message.method) {
        for (const listener of listeners) listener(message);
      }
    }
  });
  fromBrowser.on('close', () => {
    for (const { reject, method } of waiting.values()) reject(new Error(`${method}: the browser closed the pipe`));
    waiting.clear();
  });
  return {
    send(method, params = {}, sessionId = undefined) {
      const id = nextId;
      nextId += 1;
      return new Promise((resolve, reject) => {
        waiting.set(id, { resolve, reject, method });
        toBrowser.write(`${JSON.stringify({ id, method, params, sessionId })}\0`);
      });
    },
    on(listener) {
      listeners.add(listener);
    },
  };
}

// The text of a console call, as Playwright would show it.
function consoleText(args) {
  return args.map((a) => (a.value !== undefined ? String(a.value) : a.description || '')).join(' ');
}

export async function launchPipeBrowser({ extensionDir, spki, workDir }) {
  const profile = mkdtempSync(path.join(workDir, 'pipe-profile-'));
  const args = [
    '--headless', '--no-sandbox', '--mute-audio', '--disable-dev-shm-usage', '--no-default-browser-check',
    '--remote-debugging-pipe', `--user-data-dir=${profile}`,
    ...chromiumArgs({ extensionDir, spki }),
    'about:blank',
  ];
  const child = spawn(CHROMIUM, args, {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'],
    env: { ...process.env, TMPDIR: workDir },
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const cdp = createConnection(child.stdio[3], child.stdio[4]);

  // Console lines per page session.
  const consoles = new Map();
  cdp.on((message) => {
    if (message.method === 'Runtime.consoleAPICalled' && consoles.has(message.sessionId)) {
      consoles.get(message.sessionId).push(consoleText(message.params.args || []));
    }
  });

  await cdp.send('Browser.getVersion');

  // A new tab in the browser's window; it comes to the front and hides the one before it.
  async function openTab(url) {
    const { targetId } = await cdp.send('Target.createTarget', { url, newWindow: false });
    const { sessionId } = await cdp.send('Target.attachToTarget', { targetId, flatten: true });
    const lines = [];
    consoles.set(sessionId, lines);
    await cdp.send('Runtime.enable', {}, sessionId);
    const tab = {
      targetId,
      lines,
      // Evaluates a function with one argument in the page's own world.
      async evaluate(fn, arg) {
        const { result, exceptionDetails } = await cdp.send('Runtime.evaluate', {
          expression: `(${fn})(${JSON.stringify(arg)})`, awaitPromise: true, returnByValue: true,
        }, sessionId);
        if (exceptionDetails) throw new Error(`page: ${exceptionDetails.exception?.description || exceptionDetails.text}`);
        return result.value;
      },
      visibility: () => tab.evaluate(() => document.visibilityState),
      activate: () => cdp.send('Target.activateTarget', { targetId }),
      // A trusted key press, as from the keyboard.
      async pressEnter() {
        const key = { key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, nativeVirtualKeyCode: 13 };
        await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', text: '\r', ...key }, sessionId);
        await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...key }, sessionId);
      },
      close: () => cdp.send('Target.closeTarget', { targetId }),
    };
    await waitFor(async () => (await tab.evaluate(() => document.readyState)) === 'complete', { what: `${url} to load` });
    return tab;
  }

  return {
    openTab,
    async close() {
      try {
        await cdp.send('Browser.close');
      } catch {
        child.kill('SIGKILL');
      }
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
    },
  };
}
