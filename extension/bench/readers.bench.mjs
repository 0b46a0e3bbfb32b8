// Cost of automatic read-aloud on long conversations, per site reader: the connector's time
// per page mutation batch while idle and while a reply is awaited (the site still generating,
// then the reply settling), and per settle check. Figures, not a test.
//   npm run bench [-- --turns 300 --samples 40]
// Each mock chat site is served to Chromium with a conversation of that many turns (half user
// prompts, half replies, in the site's own markup); the real connector runs on it.
import { benchOptions, bundleDriver, figureTable, launchBrowser, openMockSite } from './bench-runner.mjs';

const options = benchOptions();

const VARIANTS = [
  ['chatgpt (current layout)', 'https://chatgpt.com/c/bench'],
  ['chatgpt (older layout)', 'https://chatgpt.com/c/legacy-bench'],
  ['claude', 'https://claude.ai/chat/bench'],
  ['deepseek', 'https://chat.deepseek.com/a/chat/s/bench'],
  ['gemini', 'https://gemini.google.com/app/bench'],
  ['grok', 'https://grok.com/chat/bench'],
];

const bundle = await bundleDriver('page-driver.js', 'tovikBench');

const browser = await launchBrowser();
const table = figureTable(38);
try {
  const version = browser.version();
  console.log(`Read-aloud connector cost, ${options.turns}-turn conversations, Chromium ${version}, `
    + `${options.samples} samples after ${options.warmup} warm-up; milliseconds`);
  for (const [name, url] of VARIANTS) {
    const page = await openMockSite(browser, url, bundle);
    const r = await page.evaluate((o) => window.tovikBench.run(o), options);
    console.log(`\n${name}${r.sane ? '' : '  (WARNING: the connector left the measured state; figures not meaningful)'}`);
    console.log(table.header);
    console.log(table.row('mutation batch, idle', r.idle));
    console.log(table.row('mutation batch, awaiting (busy)', r.awaitingBusy));
    console.log(table.row('mutation batch, awaiting (settling)', r.awaitingSettling));
    console.log(table.row('settle check', r.settleCheck));
    await page.close();
  }
} finally {
  await browser.close();
}
