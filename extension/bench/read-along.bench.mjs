// Cost of read-along on long conversations, per site: the start of a reading (the reply
// found among all replies on the page, its sentence map) and one progress update (the
// highlight moved to another sentence, then the layout forced). Figures, not a test.
//   node bench/read-along.bench.mjs [--turns 300 --samples 40]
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
  entryPoints: [path.join(here, 'read-along-driver.js')],
  bundle: true, format: 'iife', globalName: 'tovikReadAlongBench', write: false, target: 'chrome120', logLevel: 'warning',
})).outputFiles[0].text;

const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true });
const ms = (v) => v.toFixed(3).padStart(8);
const row = (label, s) => `  ${label.padEnd(40)}${ms(s.median)}${ms(s.p90)}${ms(s.mean)}`;
try {
  console.log(`Read-along cost, ${options.turns}-turn conversations, Chromium ${browser.version()}, `
    + `${options.samples} samples after ${options.warmup} warm-up; milliseconds`);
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
    const r = await page.evaluate((o) => window.tovikReadAlongBench.run(o), options);
    console.log(`\n${name} (${r.replies} replies, the last one's ${r.sentences} sentences)`);
    console.log(`  ${''.padEnd(40)}${'median'.padStart(8)}${'p90'.padStart(8)}${'mean'.padStart(8)}`);
    console.log(row('start of a reading (pick, map)', r.start));
    console.log(row('  of which the site\'s reading of replies', r.list));
    console.log(row('progress update (highlight moved)', r.update));
    console.log(row('layout forced after the update', r.layout));
    await page.close();
  }
} finally {
  await browser.close();
}
