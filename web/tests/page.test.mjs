// The page in Debian's chromium, as a class would use it: served from 127.0.0.1 and opened as a
// file, run to its end, worked from the keyboard, checked for accessibility, and many runs.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import {
  AllChoices, AxeSource, PagePath, batchText, firstDifference, launchBrowser, renderPanels,
  runJson, servePage,
} from './helpers.mjs';

let browser;
let server;
before(async () => {
  server = await servePage();
  browser = await launchBrowser();
});
// Whatever happened, the browser and the server go.
after(async () => {
  await browser?.close();
  await server?.close();
});

async function openPage(query, { url = server.url, scale = 1 } = {}) {
  const context = await browser.newContext({ deviceScaleFactor: scale, viewport: { width: 900, height: 1000 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${url}${query}`);
  await page.waitForSelector('body[data-ready="true"]');
  page.errors = errors;
  return page;
}

async function closePage(page) {
  assert.deepEqual(page.errors, []);
  await page.context().close();
}

const ended = (page) => page.waitForFunction(() =>
  document.getElementById('Memo1').value.includes('Normal End of Job') &&
  !document.getElementById('BitBtn1').disabled);

async function canvasPixels(page) {
  return page.evaluate(() => ['GraphPop', 'GraphPerception', 'GraphProcess'].map((id) => {
    const canvas = document.getElementById(id);
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    return { width: data.width, height: data.height, rgba: Array.from(data.data) };
  })).then((panels) => panels.map((p) => ({ ...p, rgba: Buffer.from(p.rgba) })));
}

async function controlsDisabled(page) {
  return page.evaluate(() => ({
    start: document.getElementById('BitBtn1').disabled,
    end: document.getElementById('BitBtn2').disabled,
    radios: Array.from(document.querySelectorAll('input[type=radio]')).map((r) => r.disabled),
  }));
}

// The numbers of the page's tables, as `tesmara run --format json` has them.
async function tableNumbers(page) {
  return page.evaluate(() => Array.from(document.querySelectorAll('table.period')).map((table) => {
    const number = (row, key) => {
      const text = row.querySelector(`td[data-key="${key}"]`).textContent;
      return text === 'no data' ? null : Number(text);
    };
    const rows = ['ingroup', 'outgroup'].map((g) => table.querySelector(`tr[data-group="${g}"]`));
    return {
      period: Number(table.dataset.period),
      perceived: rows.map((row) => [1, 2, 3, 4, 5, 6, 7].map((v) => number(row, `p${v}`))),
      M: rows.map((row) => number(row, 'M')),
      Pd: rows.map((row) => number(row, 'Pd')),
      Var: rows.map((row) => number(row, 'Var')),
    };
  }));
}

const expectedNumbers = (json) => json.periods.map((p) => ({
  period: p.period, perceived: p.perceived, M: p.M, Pd: p.Pd, Var: p.Var,
}));

async function choose(page, d, r) {
  await page.locator('#DistPop input').nth(d).check();
  await page.locator('#OutRate input').nth(r).check();
}

describe('a run on the page', () => {
  test('seed 42, skew at 40 %: disabled while it runs, then the panels of tesmara render', async () => {
    const page = await openPage('?seed=42');
    await choose(page, 1, 3);
    await page.click('#BitBtn1');
    // The pause is the default second: the run is under way here.
    assert.deepEqual(await controlsDisabled(page),
      { start: true, end: false, radios: Array(7).fill(true) });
    assert.equal(await page.inputValue('#Edit1'), '1');
    await ended(page);
    assert.deepEqual(await controlsDisabled(page),
      { start: false, end: false, radios: Array(7).fill(false) });
    assert.equal(await page.inputValue('#Edit1'), '5');
    assert.equal(await page.inputValue('#Memo1'), 'Normal End of Job');
    assert.match(await page.textContent('#seed-line'), /Seed 42\b/);
    const stored = renderPanels(42, 'skew', 40);
    const drawn = await canvasPixels(page);
    for (let i = 0; i < 3; i++) assert.equal(firstDifference(drawn[i], stored[i]), '', `panel ${i}`);
    await closePage(page);
  });

  for (const seed of [66, 234]) {
    test(`seed ${seed}: every choice shows the numbers of tesmara run`, async () => {
      const page = await openPage(`?seed=${seed}&pause=0`);
      for (const { dist, d, rate, r } of AllChoices) {
        await choose(page, d, r);
        await page.evaluate(() => { document.getElementById('Memo1').value = ''; });
        await page.click('#BitBtn1');
        await ended(page);
        assert.deepEqual(await tableNumbers(page), expectedNumbers(runJson(seed, dist, rate)), `${dist} ${rate}`);
      }
      await closePage(page);
    });
  }

  test('End during a run returns to the start screen', async () => {
    const page = await openPage('?seed=5');
    const startScreen = await canvasPixels(page);
    await choose(page, 2, 0);
    await page.click('#BitBtn1');
    await page.click('#BitBtn2');
    assert.deepEqual(await controlsDisabled(page),
      { start: false, end: false, radios: Array(7).fill(false) });
    assert.equal(await page.inputValue('#Edit1'), '');
    assert.equal(await page.inputValue('#Memo1'), '');
    assert.equal(await page.locator('#DistPop input:checked').getAttribute('value'), '0');
    assert.equal(await page.locator('#OutRate input:checked').getAttribute('value'), '1');
    // No later period of the stopped run paints over it.
    await page.waitForTimeout(1500);
    assert.equal(await page.inputValue('#Edit1'), '');
    const now = await canvasPixels(page);
    for (let i = 0; i < 3; i++) assert.equal(firstDifference(now[i], startScreen[i]), '', `panel ${i}`);
    await closePage(page);
  });

  test('opened as a file, it runs and its many runs run', async () => {
    const page = await openPage('?seed=234&pause=0', { url: pathToFileURL(PagePath).href });
    await choose(page, 0, 2);
    await page.click('#BitBtn1');
    await ended(page);
    assert.deepEqual(await tableNumbers(page), expectedNumbers(runJson(234, 'bell', 20)));
    await page.fill('#runs', '20');
    await page.click('#many');
    await page.waitForSelector('#many-table');
    assert.equal(await page.textContent('#many-text'), batchText(20, 234, 'bell', 20));
    await closePage(page);
  });

  test('at twice the pixel density each panel pixel is a sharp 2 x 2 block', async () => {
    const page = await openPage('?seed=1', { scale: 2 });
    const shot = await page.locator('#GraphPop').screenshot();
    const [panel] = await canvasPixels(page);
    const { decodePng } = await import('./helpers.mjs');
    const image = decodePng(shot);
    assert.equal(image.width, 2 * panel.width);
    for (let y = 0; y < image.height; y++) {
      for (let x = 0; x < image.width; x++) {
        const at = (y * image.width + x) * 4;
        const from = ((y >> 1) * panel.width + (x >> 1)) * 4;
        if (image.rgba.compare(panel.rgba, from, from + 3, at, at + 3) !== 0) {
          assert.fail(`screen pixel ${x},${y} is not panel pixel ${x >> 1},${y >> 1}`);
        }
      }
    }
    await closePage(page);
  });
});

describe('the keyboard', () => {
  test('Tab goes as in the window, arrows choose, the population redraws, Enter starts', async () => {
    const page = await openPage('?seed=66&pause=0');
    const focused = () => page.evaluate(() => {
      const e = document.activeElement;
      return e.type === 'radio' ? `${e.name}:${e.value}` : e.id;
    });
    const order = [];
    for (let i = 0; i < 6; i++) {
      await page.keyboard.press('Tab');
      order.push(await focused());
    }
    assert.deepEqual(order, ['BitBtn1', 'BitBtn2', 'rate:1', 'dist:0', 'Edit1', 'Memo1']);

    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(), 'dist:1');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await focused(), 'rate:0');
    // The skew chart at once, as render draws it.
    const [population] = await canvasPixels(page);
    assert.equal(firstDifference(population, renderPanels(66, 'skew', 5)[0]), '');

    await page.keyboard.press('Enter');
    await ended(page);
    assert.deepEqual(await tableNumbers(page), expectedNumbers(runJson(66, 'skew', 5)));
    await closePage(page);
  });
});

describe('accessibility', () => {
  test('axe-core finds nothing on the start screen, after a run, and after many runs', async () => {
    const page = await openPage('?seed=66&pause=0');
    await page.addScriptTag({ content: AxeSource() });
    const violations = () => page.evaluate(async () => {
      const result = await window.axe.run(document);
      return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
    });
    assert.deepEqual(await violations(), []);
    await page.click('#BitBtn1');
    await ended(page);
    await page.click('#numbers summary');
    await page.fill('#runs', '10');
    await page.click('#many');
    await page.waitForSelector('#many-table');
    await page.click('#many-result summary');
    assert.deepEqual(await violations(), []);
    await closePage(page);
  });

  test('every control has a name and the charts a text alternative', async () => {
    const page = await openPage('');
    const names = await page.evaluate(() => {
      const controls = document.querySelectorAll('button, input, textarea, canvas, progress');
      return Array.from(controls).filter((e) => !e.hidden).map((e) => [e.id || e.value, e.labels?.[0]?.textContent?.trim() ||
        e.getAttribute('aria-label') || e.textContent.trim()]);
    });
    for (const [id, name] of names) assert.ok(name, `${id} has no name`);
    await closePage(page);
  });
});

describe('many runs', () => {
  const conditions = [
    { runs: 50, seed: 42, dist: 'skew', d: 1, rate: 40, r: 3 },
    { runs: 120, seed: 234, dist: 'bimodal', d: 2, rate: 10, r: 1 },
  ];
  for (const c of conditions) {
    test(`${c.runs} runs of ${c.dist} ${c.rate}: the digits of tesmara batch`, async () => {
      const page = await openPage(`?seed=${c.seed}`);
      await choose(page, c.d, c.r);
      await page.fill('#runs', String(c.runs));
      await page.click('#many');
      await page.waitForSelector('#many-table');
      const expected = batchText(c.runs, c.seed, c.dist, c.rate);
      assert.equal(await page.textContent('#many-text'), expected);
      // Each cell of the table is mean ± half-width as the text writes them.
      const cells = await page.evaluate(() => Array.from(document.querySelectorAll('#many-table tbody tr'))
        .map((tr) => [tr.dataset.period, tr.dataset.group,
          ...Array.from(tr.querySelectorAll('td[data-key]')).map((td) => td.textContent)]));
      const fromText = expected.trim().split('\n').slice(2).map((line) => {
        const t = line.trim().split(/\s+/);
        return [t[3], t[4], ...[0, 1, 2].map((s) => {
          const estimates = line.slice(line.lastIndexOf('%') + 1).match(/-?\d+\.\d+ ± -?\d+\.\d+/g);
          return estimates[s];
        })];
      });
      assert.deepEqual(cells, fromText);
      const last = cells.filter((row) => row[0] === '5');
      const pd = (group) => last.find((row) => row[1] === group)[3].split(' ')[0];
      assert.match(await page.textContent('#many-sentence'),
        new RegExp(`^In period 5 the outgroup is seen as .*: Pd ${pd('outgroup')} against ${pd('ingroup')}\\.$`));
      await closePage(page);
    });
  }
});
