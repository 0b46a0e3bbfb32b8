// What the benches share on the Node side: their options, the driver bundled for the page, each
// mock site served to Chromium with the driver in it, and the figures' table.
import { build } from 'esbuild';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';
import { CHROMIUM } from '../test/e2e/harness/browser.mjs';
import { mockSitePage } from '../test/e2e/mock-sites/pages.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

export const SITE_VARIANTS = [
  ['chatgpt', 'https://chatgpt.com/c/bench'],
  ['claude', 'https://claude.ai/chat/bench'],
  ['deepseek', 'https://chat.deepseek.com/a/chat/s/bench'],
  ['gemini', 'https://gemini.google.com/app/bench'],
  ['grok', 'https://grok.com/chat/bench'],
];

// --turns (conversation length), --samples and --warmup, as numbers.
export function benchOptions() {
  const { values } = parseArgs({
    options: {
      turns: { type: 'string', default: '300' },
      samples: { type: 'string', default: '40' },
      warmup: { type: 'string', default: '5' },
    },
  });
  return { turns: Number(values.turns), samples: Number(values.samples), warmup: Number(values.warmup) };
}

// The driver file of this folder as one script that sets `window[globalName]`.
export async function bundleDriver(file, globalName) {
  const result = await build({
    entryPoints: [path.join(here, file)],
    bundle: true, format: 'iife', globalName, write: false, target: 'chrome120', logLevel: 'warning',
  });
  return result.outputFiles[0].text;
}

export const launchBrowser = () => chromium.launch({ executablePath: CHROMIUM, headless: true });

// A page of the mock site at `url` with the bundled driver added; the caller closes it.
export async function openMockSite(browser, url, bundle) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.route('**/*', (route) => {
    const { hostname, pathname } = new URL(route.request().url());
    const html = mockSitePage(hostname, pathname);
    if (html) route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: html });
    else route.fulfill({ status: 404, body: '' });
  });
  await page.goto(url);
  await page.addScriptTag({ content: bundle });
  return page;
}

// The header and a row of a median / p90 / mean table in milliseconds, labels `width` wide.
export function figureTable(width) {
  const ms = (v) => v.toFixed(3).padStart(8);
  return {
    header: `  ${''.padEnd(width)}${'median'.padStart(8)}${'p90'.padStart(8)}${'mean'.padStart(8)}`,
    row: (label, s) => `  ${label.padEnd(width)}${ms(s.median)}${ms(s.p90)}${ms(s.mean)}`,
  };
}
