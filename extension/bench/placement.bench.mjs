// Cost of keeping the floating control docked above the composer on long conversations: one
// placement (what every scroll frame and the 1.5 s heartbeat run), with the composer kept
// from the last placement and with the composer searched on every placement. Figures, not a
// test.   npm run bench [-- --turns 300 --samples 40]
import { build } from 'esbuild';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';
import { CHROMIUM } from '../test/e2e/harness/browser.mjs';
import { mockSitePage } from '../test/e2e/mock-sites/pages.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const { values } = parseArgs({
  options: {
    turns: { type: 'string', default: '300' },
    samples: { type: 'string', default: '40' },
    warmup: { type: 'string', default: '5' },
  },
});
const options = { turns: Number(values.turns), samples: Number(values.samples), warmup: Number(values.warmup) };

const VARIANTS = [
  ['chatgpt', 'https://chatgpt.com/c/bench'],
  ['claude', 'https://claude.ai/chat/bench'],
  ['deepseek', 'https://chat.deepseek.com/a/chat/s/bench'],
  ['gemini', 'https://gemini.google.com/app/bench'],
  ['grok', 'https://grok.com/chat/bench'],
];

const bundle = (await build({
  entryPoints: [path.join(here, 'placement-driver.js')],
  bundle: true, format: 'iife', globalName: 'tovikPlacementBench', write: false, target: 'chrome120', logLevel: 'warning',
})).outputFiles[0].text;

const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true });
const ms = (v) => v.toFixed(3).padStart(8);
const row = (label, s) => `  ${label.padEnd(38)}${ms(s.median)}${ms(s.p90)}${ms(s.mean)}`;
try {
  console.log(`\nFloating control placement cost, ${options.turns}-turn conversations, Chromium ${browser.version()}, `
    + `${options.samples} samples after ${options.warmup} warm-up; milliseconds per placement`);
  for (const [name, url] of VARIANTS) {
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    await page.route('**/*', (route) => {
      const { hostname, pathname } = new URL(route.request().url());
      const html = mockSitePage(hostname, pathname);
      if (html) route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: html });
      else route.fulfill({ status: 404, body: '' });
    });
    await page.goto(url);
    await page.addScriptTag({ content: bundle });
    const r = await page.evaluate((o) => window.tovikPlacementBench.run(o), options);
    console.log(`\n${name}${r.anchored ? '' : '  (WARNING: no composer anchor found; figures not meaningful)'}`);
    console.log(`  ${''.padEnd(38)}${'median'.padStart(8)}${'p90'.padStart(8)}${'mean'.padStart(8)}`);
    console.log(row(`composer kept (${r.searchesKept} search)`, r.kept));
    console.log(row('composer searched every placement', r.searched));
    await page.close();
  }
} finally {
  await browser.close();
}
