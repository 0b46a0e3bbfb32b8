// Cost of keeping the floating control docked above the composer on long conversations: one
// placement (what every scroll frame and the 1.5 s heartbeat run), with the composer kept
// from the last placement and with the composer searched on every placement. Figures, not a
// test.   npm run bench [-- --turns 300 --samples 40]
import { benchOptions, bundleDriver, figureTable, launchBrowser, openMockSite, SITE_VARIANTS } from './bench-runner.mjs';

const options = benchOptions();

const bundle = await bundleDriver('placement-driver.js', 'tovikPlacementBench');

const browser = await launchBrowser();
const table = figureTable(38);
try {
  console.log(`\nFloating control placement cost, ${options.turns}-turn conversations, Chromium ${browser.version()}, `
    + `${options.samples} samples after ${options.warmup} warm-up; milliseconds per placement`);
  for (const [name, url] of SITE_VARIANTS) {
    const page = await openMockSite(browser, url, bundle);
    const r = await page.evaluate((o) => window.tovikPlacementBench.run(o), options);
    console.log(`\n${name}${r.anchored ? '' : '  (WARNING: no composer anchor found; figures not meaningful)'}`);
    console.log(table.header);
    console.log(table.row(`composer kept (${r.searchesKept} search)`, r.kept));
    console.log(table.row('composer searched every placement', r.searched));
    await page.close();
  }
} finally {
  await browser.close();
}
