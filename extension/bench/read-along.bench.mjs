// Cost of read-along on long conversations, per site: the start of a reading (the reply
// found among all replies on the page, its sentence map) and one progress update (the
// highlight moved to another sentence, then the layout forced). Figures, not a test.
//   node bench/read-along.bench.mjs [--turns 300 --samples 40]
import { benchOptions, bundleDriver, figureTable, launchBrowser, openMockSite, SITE_VARIANTS } from './bench-runner.mjs';

const options = benchOptions();

const bundle = await bundleDriver('read-along-driver.js', 'tovikReadAlongBench');

const browser = await launchBrowser();
const table = figureTable(40);
try {
  console.log(`Read-along cost, ${options.turns}-turn conversations, Chromium ${browser.version()}, `
    + `${options.samples} samples after ${options.warmup} warm-up; milliseconds`);
  for (const [name, url] of SITE_VARIANTS) {
    const page = await openMockSite(browser, url, bundle);
    const r = await page.evaluate((o) => window.tovikReadAlongBench.run(o), options);
    console.log(`\n${name} (${r.replies} replies, the last one's ${r.sentences} sentences)`);
    console.log(table.header);
    console.log(table.row('start of a reading (pick, map)', r.start));
    console.log(table.row('  of which the site\'s reading of replies', r.list));
    console.log(table.row('progress update (highlight moved)', r.update));
    console.log(table.row('layout forced after the update', r.layout));
    await page.close();
  }
} finally {
  await browser.close();
}
