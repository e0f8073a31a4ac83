// Screenshots of the page at the sizes a class meets, for a person to look at (not a test):
// node tests/shots.mjs <folder> [sizes] [languages]
// For each size (phone 390 x 844, Chromebook 1366 x 768, projector 1920 x 1080 in projector mode,
// tablet 768 x 1024, 200 % zoom) and language (en, fr, ar): the start, a step of period 2, a
// whole run, many runs and a comparison in the Lesson view, and a run in the Window view. The
// seeds are fixed, so two folders of the same page are the same pictures.
import { mkdirSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import { PagePath, launchBrowser } from './helpers.mjs';

const folder = process.argv[2] || 'shots';
const Sizes = {
  phone: { width: 390, height: 844, isMobile: true, hasTouch: true },
  chromebook: { width: 1366, height: 768 },
  projector: { width: 1920, height: 1080, projector: true },
  tablet: { width: 768, height: 1024, hasTouch: true },
  zoom200: { width: 683, height: 384, scale: 2 },
};
const sizes = (process.argv[3] || 'phone,chromebook,projector').split(',');
const languages = (process.argv[4] || 'en,fr,ar').split(',');
mkdirSync(folder, { recursive: true });
const browser = await launchBrowser();
for (const size of sizes) {
  const { width, height, scale = 1, projector = false, ...options } = Sizes[size];
  for (const lang of languages) {
    const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: scale, ...options });
    const page = await context.newPage();
    page.on('pageerror', (e) => console.error(size, lang, e.message));
    const open = async (query) => {
      await page.goto(`${pathToFileURL(PagePath).href}?seed=1&pause=0&runs=500&lang=${lang}${projector ? '&projector=1' : ''}${query}`);
      await page.waitForSelector('body[data-ready="true"]');
    };
    const shot = async (state, full = false) => {
      await page.screenshot({ path: `${folder}/${size}-${lang}-${state}.png`, fullPage: full });
      const wide = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
      if (wide) console.log(size, lang, state, 'horizontal overflow', wide);
    };
    await open('');
    await shot('start');
    // Period 2 stepped to its recall: people, memory and the recalled marks.
    for (let step = 0; step < 11; step++) await page.click('#step');
    await page.locator('#people').scrollIntoViewIfNeeded();
    await shot('step', true);
    await page.click('#l-end');
    await page.click('#l-start');
    await page.waitForFunction(() => !document.getElementById('l-start').disabled);
    await page.evaluate(() => scrollTo(0, 0));
    await shot('run');
    await page.click('#many');
    await page.waitForSelector('#many-table', { state: 'attached' });
    await page.locator('#many-result').scrollIntoViewIfNeeded();
    await shot('many', true);
    await page.fill('#runs', '200');
    await page.click('#compare');
    await page.waitForSelector('#compare-chart svg');
    await shot('compare', true);
    await open('&view=window');
    await page.click('#BitBtn1');
    await page.waitForFunction(() => document.getElementById('Memo1').value.includes('Normal End of Job'));
    await shot('window');
    await context.close();
  }
}
await browser.close();
