// Screenshots of the page at the sizes a class meets, for a person to look at (not a test):
// node tests/shots.mjs <folder>
import { mkdirSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import { PagePath, launchBrowser } from './helpers.mjs';

const folder = process.argv[2] || 'shots';
mkdirSync(folder, { recursive: true });
const sizes = [[390, 844, 1], [768, 1024, 1], [1366, 768, 1], [1920, 1080, 1], [683, 384, 2]];
const query = process.argv[3] || '?seed=1&pause=0&runs=500';
const browser = await launchBrowser();
for (const [width, height, scale] of sizes) {
  const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: scale });
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error(e.message));
  await page.goto(pathToFileURL(PagePath).href + query);
  await page.waitForSelector('body[data-ready="true"]');
  const name = scale === 2 ? `${width * 2}x${height * 2}-zoom200` : `${width}x${height}`;
  await page.screenshot({ path: `${folder}/${name}-start.png` });
  await page.getByRole('button', { name: 'Start' }).click();
  await page.waitForFunction(() => !document.getElementById('l-start').disabled);
  await page.screenshot({ path: `${folder}/${name}-run.png` });
  await page.getByRole('button', { name: 'Many runs' }).click();
  await page.waitForSelector('#many-table', { state: 'attached' });
  await page.locator('#many-result').scrollIntoViewIfNeeded();
  await page.screenshot({ path: `${folder}/${name}-many.png`, fullPage: true });
  const scroll = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
  console.log(name, 'horizontal overflow', scroll);
  await context.close();
}
await browser.close();
