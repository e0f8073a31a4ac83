// The page in Debian's chromium, as a class would use it: served from 127.0.0.1 and opened as a
// file, in both views, run to its end, worked from the keyboard, checked for accessibility, on
// the screens a class meets, many runs and what a teacher takes away.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import {
  AllChoices, AxeSource, PagePath, batchText, decodePng, firstDifference, launchBrowser, renderPanels,
  runJson, servePage, tesmara,
} from './helpers.mjs';

let browser;
let server;
before(async () => {
  server = await servePage({
    noscript: "script-src 'none'",
    nowasm: "script-src 'unsafe-inline'; worker-src blob:",
  });
  browser = await launchBrowser();
});
// Whatever happened, the browser and the server go.
after(async () => {
  await browser?.close();
  await server?.close();
});

async function openPage(query, { url = server.url, scale = 1, viewport = { width: 900, height: 1000 }, ready = true, ...options } = {}) {
  const context = await browser.newContext({ deviceScaleFactor: scale, viewport, ...options });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${url}${query}`);
  if (ready) await page.waitForSelector('body[data-ready="true"]');
  page.errors = errors;
  return page;
}
// The Window view, as the window has it.
const openWindow = (query, options) => openPage(`${query}${query ? '&' : '?'}view=window`, options);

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
    radios: Array.from(document.querySelectorAll('.window input[type=radio]')).map((r) => r.disabled),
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
    const page = await openWindow('?seed=42');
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
      const page = await openWindow(`?seed=${seed}&pause=0`);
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
    const page = await openWindow('?seed=5');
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
    const page = await openWindow('?seed=234&pause=0', { url: pathToFileURL(PagePath).href });
    await choose(page, 0, 2);
    await page.click('#BitBtn1');
    await ended(page);
    assert.deepEqual(await tableNumbers(page), expectedNumbers(runJson(234, 'bell', 20)));
    await page.fill('#runs', '20');
    await page.click('#many');
    await page.waitForSelector('#many-table', { state: 'attached' });
    assert.equal(await page.textContent('#many-text'), batchText(20, 234, 'bell', 20));
    await closePage(page);
  });

  test('at twice the pixel density each panel pixel is a sharp 2 x 2 block', async () => {
    const page = await openWindow('?seed=1', { scale: 2 });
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
    const page = await openWindow('?seed=66&pause=0');
    const focused = () => page.evaluate(() => {
      const e = document.activeElement;
      return e.type === 'radio' ? `${e.name}:${e.value}` : e.id;
    });
    // Past the page's own switches, the window's order.
    const order = [];
    while (order.length < 12 && (await focused()) !== 'BitBtn1') {
      await page.keyboard.press('Tab');
      order.push(await focused());
    }
    assert.deepEqual(order, ['view-lesson', 'view-window', 'lang', 'teachers-link', 'projector', 'BitBtn1']);
    for (let i = 0; i < 5; i++) {
      await page.keyboard.press('Tab');
      order.push(await focused());
    }
    assert.deepEqual(order.slice(5), ['BitBtn1', 'BitBtn2', 'rate:1', 'dist:0', 'Edit1', 'Memo1']);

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


// ---- The Lesson view, and what was wrong with the page before it.

const lessonEnded = (page) => page.waitForFunction(() =>
  document.getElementById('status').textContent.startsWith('Run ended') && !document.getElementById('l-start').disabled);
const batchDone = (page) => page.waitForSelector('#many-table', { state: 'attached' });
const role = (page, name) => page.getByRole('button', { name, exact: true });

async function lessonChoose(page, dist, rate) {
  await page.getByRole('group', { name: 'Distribution' }).getByLabel(dist, { exact: true }).check();
  await page.getByRole('group', { name: 'Outgroup share' }).getByLabel(`${rate} %`, { exact: true }).check();
}

// The numbers the Lesson view's tables and chart texts give, read as `tesmara run` has them.
describe('the Lesson view', () => {
  test('is the default, and its run shows the numbers of tesmara run, its trace in words', async () => {
    const page = await openPage('?seed=42&pause=0');
    assert.equal(await role(page, 'Lesson').getAttribute('aria-pressed'), 'true');
    assert.equal(await page.isVisible('#GraphPop'), false);
    await lessonChoose(page, 'skew', 40);
    await role(page, 'Start').click();
    await lessonEnded(page);
    const json = JSON.parse(tesmara(['run', '--seed', '42', '--dist', 'skew', '--rate', '40', '--trace', '--format', 'json']));
    assert.deepEqual(await tableNumbers(page), expectedNumbers(json));
    const last = json.periods.at(-1);
    const outMet = last.met.filter((p) => last.people[p - 1].group === 2).length;
    assert.equal(await page.textContent('#l-period'),
      `Period 5 of 5: 20 people passed by, ${last.outgroup.length} of them outgroup members. You met ${last.met.length} of the 20; ` +
      `${outMet} ${outMet === 1 ? 'was an outgroup member' : 'were outgroup members'}; you forgot ${last.met.length - last.kept.length} of them before memorising. ` +
      `Your memory now holds ${last.mem_count} people.`);
    // Each chart's text alternative says what this run shows, rounded for reading.
    const bars = await page.getAttribute('#bars svg', 'aria-label');
    assert.match(bars, new RegExp(`The outgroup's Pd ${last.Pd[1].toFixed(3)} against the ingroup's ${last.Pd[0].toFixed(3)}\\.$`));
    const pd = await page.getAttribute('#line-Pd svg', 'aria-label');
    assert.match(pd, new RegExp(`ingroup ${json.periods.map((p) => p.Pd[0].toFixed(3)).join(', ')};`));
    // Bars reach every share up to 1: a share of 1 stands inside the plot.
    const heights = await page.$$eval('#bars rect[height]', (rects) => rects.map((r) => Number(r.getAttribute('y'))));
    assert.ok(heights.every((y) => y >= 0));
    await closePage(page);
  });

  test('shows the same run as the Window view, switching at any time', async () => {
    const page = await openPage('?seed=66&pause=0&dist=bimodal&rate=5');
    await role(page, 'Start').click();
    await lessonEnded(page);
    await role(page, 'Window').click();
    assert.equal(await page.inputValue('#Edit1'), '5');
    const stored = renderPanels(66, 'bimodal', 5);
    const drawn = await canvasPixels(page);
    for (let i = 0; i < 3; i++) assert.equal(firstDifference(drawn[i], stored[i]), '', `panel ${i}`);
    await closePage(page);
  });
});

describe('what was wrong', () => {
  test('many runs keep the choices they ran with: locked while running, marked once changed, Cancel stops them', async () => {
    const page = await openPage('?seed=3');
    await page.fill('#runs', '100000');
    await role(page, 'Many runs').click();
    assert.equal(await page.evaluate(() => document.activeElement.id), 'cancel');
    const locked = await page.$$eval('input[type=radio]', (radios) => radios.every((r) => r.disabled));
    assert.ok(locked, 'the choices are locked while the runs run');
    await role(page, 'Cancel').click();
    assert.equal(await page.isVisible('#many-progress'), false);
    assert.equal(await page.textContent('#status'), 'Many runs cancelled.');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'many');
    await page.fill('#runs', '300');
    await role(page, 'Many runs').click();
    await batchDone(page);
    assert.equal(await page.textContent('#many-title'), 'bell, outgroup 10 %: 300 runs, seed 3');
    assert.equal(await page.textContent('#many-stale'), '');
    await lessonChoose(page, 'bimodal', 40);
    assert.match(await page.textContent('#many-stale'), /^These results belong to bell, outgroup 10 %, not to the choices now \(bimodal, outgroup 40 %\)/);
    await role(page, 'End').click();
    assert.equal(await page.textContent('#many-result'), '');
    await closePage(page);
  });

  test('the memo and the status say the run ended once per run', async () => {
    const page = await openWindow('?seed=8&pause=0');
    for (let run = 1; run <= 3; run++) {
      await page.click('#BitBtn1');
      await ended(page);
      await page.waitForFunction((n) => document.getElementById('Memo1').value.split('\n').length === n, run);
    }
    assert.equal(await page.inputValue('#Memo1'), Array(3).fill('Normal End of Job').join('\n'));
    assert.equal(await page.textContent('#status'), 'Run ended: Normal End of Job');
    await closePage(page);
  });

  test('the replay link keeps the choices, and reopens on them', async () => {
    const page = await openWindow('?seed=42&pause=0');
    await choose(page, 1, 3);
    await page.click('#BitBtn1');
    await ended(page);
    const href = await page.getAttribute('#seed-line a', 'href');
    const link = new URL(href);
    assert.equal(link.searchParams.get('dist'), 'skew');
    assert.equal(link.searchParams.get('rate'), '40');
    const again = await openPage(link.search);
    assert.equal(await again.locator('#DistPop input:checked').getAttribute('value'), '1');
    assert.equal(await again.locator('#OutRate input:checked').getAttribute('value'), '3');
    await closePage(again);
    await closePage(page);
  });

  for (const [name, query, start] of [
    ['the Window view', '?seed=5&view=window', '#BitBtn1'],
    ['the Lesson view', '?seed=5', '#l-start'],
  ]) {
    test(`in ${name}, starting from the keyboard keeps the focus off the page's body`, async () => {
      const page = await openPage(query);
      await page.focus(start);
      await page.keyboard.press('Enter');
      const during = await page.evaluate(() => document.activeElement.id);
      assert.ok(during && during !== 'body', `during the run: ${during}`);
      await page.waitForFunction((id) => !document.querySelector(id).disabled, start);
      assert.equal(await page.evaluate(() => document.activeElement.id), start.slice(1));
      await closePage(page);
    });
  }

  test('few runs conclude nothing, and their charts keep to what a statistic can be', async () => {
    const page = await openPage('?seed=1');
    for (const runs of [1, 2]) {
      await page.fill('#runs', String(runs));
      await role(page, 'Many runs').click();
      await page.waitForFunction((n) => document.getElementById('many-title')?.textContent.includes(`${n} run`), runs);
      const sentence = await page.textContent('#many-sentence');
      assert.match(sentence, /too few to tell/, `${runs} runs: ${sentence}`);
      assert.doesNotMatch(sentence, /about as varied/);
      assert.match(await page.textContent('#many-table caption'), new RegExp(`^Mean over ${runs} ${runs === 1 ? 'run' : 'runs'} `));
      // Every tick of each statistic's chart lies within what it or a difference of it can be.
      const ticks = await page.$$eval('#many-charts svg', (svgs) => svgs.map((svg) =>
        Array.from(svg.querySelectorAll('text.y')).map((t) => Number(t.textContent))));
      const spans = [6, 1, 9];
      ticks.forEach((values, s) => assert.ok(values.every((v) => Math.abs(v) <= spans[s] + 1e-9 || (v >= 1 && v <= 7 && s === 0)), `${runs} runs, chart ${s}: ${values}`));
    }
    await page.fill('#runs', '2000');
    await role(page, 'Many runs').click();
    await page.waitForFunction(() => document.getElementById('many-title')?.textContent.includes('2000 runs'));
    assert.match(await page.textContent('#many-sentence'), /^In period 5 the outgroup is seen as less varied than the ingroup: Pd /);
    // M's axis spans its whole range, so a mean near 4 does not fill the chart with noise.
    const mTicks = await page.$$eval('#many-charts figure:first-child text.y', (t) => t.map((e) => e.textContent));
    assert.ok(mTicks.includes('1') && mTicks.includes('7'), String(mTicks));
    await closePage(page);
  });

  // The sentence and the live region say what the companion's last-period Pd difference tells:
  // its 95 % interval above zero, below it (an outgroup larger than the ingroup is seen as the
  // more varied), across it (one case with only its low end below zero), or no interval.
  const Verdicts = [
    { query: 'runs=300', kind: 'less' },
    { query: 'runs=300&rate=80', kind: 'more' },
    { query: 'runs=300&rate=50', kind: 'unclear' },
    { query: 'runs=50&rate=40', kind: 'unclear' },
    { query: 'runs=2&dist=bimodal', kind: 'unclear' },
    { query: 'runs=1', kind: 'one' },
  ];
  test('many runs conclude what the interval of the difference tells, on each side of zero and across it', async () => {
    const English = JSON.parse(readFileSync(new URL('../locales/en.json', import.meta.url), 'utf8'));
    const fill = (key, words) => English[key].replace(/\{(\w+)\}/g, (_, name) => String(words[name]));
    const three = (x) => x.toFixed(3);
    for (const { query, kind } of Verdicts) {
      const values = Object.fromEntries(new URLSearchParams(query));
      const args = Object.entries(values).filter(([k]) => k !== 'runs').flatMap(([k, v]) => [`--${k}`, v]);
      const json = JSON.parse(tesmara(['batch', '--runs', values.runs, '--seed', '1', ...args, '--format', 'json']));
      const last = (group) => json.records.filter((r) => r.group === group).at(-1);
      const diff = last('difference');
      const words = { period: diff.period, runs: json.runs, out: three(last('outgroup').Pd_mean), in: three(last('ingroup').Pd_mean) };
      let told = 'one';
      if (diff.Pd_ci95 !== null) {
        const [low, high] = [diff.Pd_mean - diff.Pd_ci95, diff.Pd_mean + diff.Pd_ci95];
        Object.assign(words, { low: three(low), high: three(high) });
        told = low > 0 ? 'less' : high < 0 ? 'more' : 'unclear';
      }
      assert.equal(told, kind, `${query}: the case lies where the table says`);
      const page = await openPage(`?seed=1&${query}`);
      await role(page, 'Many runs').click();
      await batchDone(page);
      assert.equal(await page.textContent('#many-sentence'), fill(`result.${kind}`, words), query);
      assert.equal(await page.textContent('#status'), fill(kind === 'one' ? 'done.few' : `done.${kind}`, words), query);
      await closePage(page);
    }
  });

  const badUrls = [
    ['?seed=-1', /\?seed=-1 is not accepted \(accepted: a whole number from 0 to 4294967295\)/],
    ['?seed=4294967296', /\?seed=4294967296 is not accepted/],
    ['?seed=1e3', /\?seed=1e3 is not accepted/],
    ['?pause=99999999999999999999', /\?pause=99999999999999999999 is not accepted \(accepted: a whole number of milliseconds from 0 to 10000\)/],
    ['?dist=wide', /\?dist=wide is not accepted: .*\(accepted: bell, skew, bimodal, or seven shares/],
    ['?rate=100', /\?rate=100 is not accepted: .*\(accepted: a number above 0 and below 100/],
    ['?forget=2', /\?forget=2 is not accepted: .*\(accepted: a number from 0 to 1\)/],
    ['?runs=0', /\?runs=0 is not accepted \(accepted: a whole number from 1 to 100000\)/],
  ];
  test('a value out of range in the address is said, naming what is accepted', async () => {
    const page = await openPage('');
    assert.equal(await page.textContent('#url-message'), '');
    for (const [query, said] of badUrls) {
      await page.goto(`${server.url}${query}`);
      await page.waitForSelector('body[data-ready="true"]');
      const message = page.locator('#url-message');
      assert.ok(await message.isVisible(), query);
      assert.match(await message.textContent(), said);
    }
    await closePage(page);
  });

  test('Runs takes whole numbers only, Enter in it runs them, End stops them', async () => {
    const page = await openPage('?seed=4');
    await page.fill('#runs', '1.5');
    await page.focus('#runs');
    await page.keyboard.press('Enter');
    assert.match(await page.textContent('#runs-message'), /^Runs: a whole number from 1 to 100000, not "1.5"\.$/);
    assert.equal(await page.getAttribute('#runs', 'aria-invalid'), 'true');
    assert.equal(await page.isVisible('#many-progress'), false);
    await page.fill('#runs', '100000');
    await page.keyboard.press('Enter');
    assert.equal(await page.isVisible('#many-progress'), true);
    await role(page, 'End').click();
    assert.equal(await page.isVisible('#many-progress'), false);
    assert.equal(await role(page, 'Many runs').isEnabled(), true);
    await page.fill('#runs', '10');
    await page.keyboard.press('Enter');
    await batchDone(page);
    assert.equal(await page.textContent('#runs-message'), '');
    await closePage(page);
  });

  test('without JavaScript, WebAssembly or with a strict policy, the page says what it needs', async () => {
    const cases = [
      ['no JavaScript', server.url, { javaScriptEnabled: false }, /needs JavaScript/],
      ['inline scripts forbidden', server.strictUrl('noscript'), {}, /needs JavaScript and WebAssembly/],
      ['WebAssembly forbidden', server.strictUrl('nowasm'), {}, /needs WebAssembly/],
    ];
    for (const [name, url, options, said] of cases) {
      const page = await openPage('', { url, ready: false, ...options });
      await page.waitForTimeout(300);
      const message = await page.evaluate(() => Array.from(document.querySelectorAll('.needs'))
        .filter((e) => e.offsetParent !== null).map((e) => e.textContent).join(' '));
      assert.match(message, said, name);
      const buttons = await page.evaluate(() => Array.from(document.querySelectorAll('button')).filter((b) => b.offsetParent !== null).length);
      assert.equal(buttons, 0, `${name}: no dead buttons`);
      await page.context().close();
    }
    const page = await openPage('', { ready: false });
    await page.addInitScript(() => { delete window.WebAssembly; });
    await page.reload();
    await page.waitForFunction(() => document.getElementById('needs').textContent.includes('needs WebAssembly'));
    await page.context().close();
  });
});

// ---- What a teacher takes away.
describe('take it away', () => {
  test('Download CSV is tesmara batch --format csv byte for byte; the picture is a PNG of the charts', async () => {
    const page = await openPage('?seed=42&pause=0&dist=skew&rate=20&runs=500');
    await role(page, 'Start').click();
    await lessonEnded(page);
    await role(page, 'Many runs').click();
    await batchDone(page);
    const [csv] = await Promise.all([page.waitForEvent('download'), role(page, 'Download CSV').click()]);
    assert.equal(csv.suggestedFilename(), 'tesmara-skew-20-seed42-500runs.csv');
    assert.equal(readFileSync(await csv.path(), 'utf8'),
      tesmara(['batch', '--runs', '500', '--seed', '42', '--dist', 'skew', '--rate', '20', '--format', 'csv']));
    const [picture] = await Promise.all([page.waitForEvent('download'), role(page, 'Download picture').click()]);
    assert.equal(picture.suggestedFilename(), 'tesmara-skew-20-seed42.png');
    const png = decodePng(readFileSync(await picture.path()));
    assert.ok(png.width >= 480 && png.height > 600, `${png.width} x ${png.height}`);
    // The ingroup's teal is in it: the charts were drawn, not only the frame.
    let teal = 0;
    for (let i = 0; i < png.rgba.length; i += 4) if (png.rgba[i] === 0 && png.rgba[i + 1] === 0x69 && png.rgba[i + 2] === 0x6b) teal++;
    assert.ok(teal > 100, `${teal} teal pixels`);
    await closePage(page);
  });

  test('Copy link holds every choice and reproduces the run and the many runs', async () => {
    const page = await openPage('?pause=0');
    await lessonChoose(page, 'bimodal', 5);
    await page.fill('#runs', '40');
    await role(page, 'Start').click();
    await lessonEnded(page);
    await role(page, 'Many runs').click();
    await batchDone(page);
    const numbers = await tableNumbers(page);
    const text = await page.textContent('#many-text');
    await role(page, 'Copy link').click();
    const link = new URL(await page.inputValue('#link'));
    assert.deepEqual([...link.searchParams.keys()], ['seed', 'dist', 'rate', 'runs']);
    assert.equal(link.searchParams.get('dist'), 'bimodal');
    const again = await openPage(`${link.search}&pause=0`);
    await role(again, 'Start').click();
    await lessonEnded(again);
    assert.deepEqual(await tableNumbers(again), numbers);
    await role(again, 'Many runs').click();
    await batchDone(again);
    assert.equal(await again.textContent('#many-text'), text);
    await closePage(again);
    await closePage(page);
  });
});

// ---- Every screen, and accessibility in every state of both views.
const Screens = [
  { name: 'phone 390 x 844', viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true },
  { name: 'tablet 768 x 1024', viewport: { width: 768, height: 1024 }, hasTouch: true },
  { name: 'laptop 1366 x 768', viewport: { width: 1366, height: 768 } },
  { name: 'projector 1920 x 1080', viewport: { width: 1920, height: 1080 } },
  { name: 'projector 1920 x 1080 in projector mode', viewport: { width: 1920, height: 1080 }, query: '&projector=1' },
  { name: 'laptop at 200 %', viewport: { width: 683, height: 384 }, scale: 2 },
  { name: 'reflow at 320', viewport: { width: 320, height: 640 } },
];

describe('every screen', () => {
  for (const { name, viewport, scale = 1, query = '', ...options } of Screens) {
    test(`${name}: no horizontal scroll, Start and the charts reachable, targets large enough`, async () => {
      const page = await openPage(`?seed=1&pause=0&runs=200${query}`, { viewport, scale, ...options });
      const wide = (p) => p.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
      assert.equal(await wide(page), 0);
      await role(page, 'Start').click();
      await lessonEnded(page);
      await role(page, 'Many runs').click();
      await batchDone(page);
      assert.equal(await wide(page), 0, 'after many runs');
      for (const selector of ['#l-start', '#bars svg', '#line-Var svg', '#many-charts svg']) {
        const box = await page.locator(selector).first().boundingBox();
        assert.ok(box && box.x >= 0 && box.x + box.width <= viewport.width + 0.5, `${selector} within the width`);
      }
      if (viewport.width >= 1366) {
        // The controls and the period's bars together on the first screen, and on a screen
        // 1080 px tall the lines too; on a laptop's 768 px the lines follow on the next.
        await page.evaluate(() => scrollTo(0, 0));
        for (const selector of ['#l-start', '#bars svg', '#line-Var svg']) {
          const box = await page.locator(selector).boundingBox();
          const screens = selector === '#line-Var svg' && viewport.height < 1080 ? 2 : 1;
          assert.ok(box.y + box.height <= screens * viewport.height, `${selector} within ${screens} screen(s) from the top`);
        }
      }
      const least = options.hasTouch ? 44 : 24;
      const small = await page.evaluate((least) => Array.from(document.querySelectorAll('#app button, #app input, #app summary, #app a'))
        .filter((e) => e.offsetParent !== null && !e.closest('.window') && !e.closest('p'))
        .map((e) => {
          const target = e.type === 'radio' || e.type === 'checkbox' ? e.closest('label') : e;
          const r = target.getBoundingClientRect();
          return [e.id || e.textContent.trim() || e.value, Math.round(r.width), Math.round(r.height)];
        })
        .filter(([, w, h]) => w < least || h < least), least);
      assert.deepEqual(small, []);
      if (options.isMobile) {
        const tiny = await page.evaluate(() => {
          const walker = document.createTreeWalker(document.getElementById('lesson'), NodeFilter.SHOW_TEXT);
          const found = [];
          for (let node = walker.nextNode(); node; node = walker.nextNode()) {
            const e = node.parentElement;
            if (!node.textContent.trim() || e.closest('svg') && e.closest('ul')) continue;
            const size = parseFloat(getComputedStyle(e).fontSize);
            if (size < 16) found.push(`${size}px: ${node.textContent.trim().slice(0, 30)}`);
          }
          return found;
        });
        assert.deepEqual(tiny, []);
      }
      // WCAG's text spacing: nothing grows wider than the page.
      await page.addStyleTag({ content: '* { line-height: 1.5 !important; letter-spacing: .12em !important; word-spacing: .16em !important; } p { margin-bottom: 2em !important; }' });
      assert.equal(await wide(page), 0, 'with text spacing');
      await closePage(page);
    });
  }

  // Each mark of a period (or share) of the charts of many runs and of the comparison: inside
  // its panel's plot area (aside by at most the few pixels that keep the groups apart) and
  // above its own tick; every period has its marks.
  for (const [name, query, viewport, options] of [
    ['phone 390 x 844', '', { width: 390, height: 844 }, { isMobile: true, hasTouch: true }],
    ['projector 1920 x 1080', '&projector=1', { width: 1920, height: 1080 }, {}],
  ]) {
    test(`${name}: every mark of many runs and of the comparison lies in its panel, above its tick`, async () => {
      const page = await openPage(`?seed=1&runs=200${query}`, { viewport, ...options });
      await role(page, 'Many runs').click();
      await batchDone(page);
      await page.fill('#runs', '100');
      await role(page, 'Compare outgroup shares').click();
      await page.waitForSelector('#compare-chart svg');
      const charts = await page.$$eval('#many-charts svg, #compare-chart svg', (svgs) => svgs.map((svg) => ({
        ticks: Array.from(svg.querySelectorAll('text.x')).map((t) => [Number(t.textContent), Number(t.getAttribute('x'))]),
        panels: Array.from(svg.querySelectorAll('g[data-area]')).map((g) => {
          const number = (e, key) => Number(e.getAttribute(key));
          const [x, y, width, height] = g.dataset.area.split(' ').map(Number);
          const marks = Array.from(g.querySelectorAll('[data-at]')).map((e) => {
            const at = Number(e.dataset.at);
            if (e.tagName === 'circle') return { at, kind: 'marker', points: [[number(e, 'cx'), number(e, 'cy')]] };
            if (e.tagName === 'rect') return { at, kind: 'marker', points: [[number(e, 'x') + number(e, 'width') / 2, number(e, 'y') + number(e, 'height') / 2]] };
            return { at, kind: 'interval', points: [[number(e, 'x1'), number(e, 'y1')], [number(e, 'x2'), number(e, 'y2')]] };
          });
          const lines = Array.from(g.querySelectorAll('polyline')).flatMap((p) => p.getAttribute('points').split(' ').map((xy) => xy.split(',').map(Number)));
          return { x, y, width, height, marks, lines };
        }),
      })));
      assert.equal(charts.length, 4, 'three charts of many runs and the comparison');
      const Aside = 4;
      charts.forEach(({ ticks, panels }, c) => {
        assert.equal(panels.length, 2, `chart ${c}: the groups and their difference`);
        const tickAt = new Map(ticks);
        const values = c < 3 ? [1, 2, 3, 4, 5] : [5, 10, 20, 40];
        for (const [p, area] of panels.entries()) {
          const inside = ([x, y]) => x >= area.x - Aside && x <= area.x + area.width + Aside && y >= area.y - 0.5 && y <= area.y + area.height + 0.5;
          const where = `chart ${c}, panel ${p}`;
          assert.deepEqual([...new Set(area.marks.filter((m) => m.kind === 'marker').map((m) => m.at))], values, `${where}: a mark for each`);
          for (const mark of area.marks) {
            for (const point of mark.points) assert.ok(inside(point), `${where}, ${mark.kind} at ${mark.at}: ${point} outside the area ${[area.x, area.y, area.width, area.height].join(' ')}`);
          }
          for (const point of area.lines) assert.ok(inside(point), `${where}: a line through ${point}`);
          for (const mark of area.marks.filter((m) => tickAt.has(m.at))) {
            assert.ok(Math.abs(mark.points[0][0] - tickAt.get(mark.at)) <= Aside, `${where}, ${mark.at}: not above its tick`);
          }
        }
      });
      await closePage(page);
    });
  }

  test('printed, the charts and the result show and the controls do not', async () => {
    const page = await openPage('?seed=1&pause=0&runs=30');
    await role(page, 'Start').click();
    await lessonEnded(page);
    await role(page, 'Many runs').click();
    await batchDone(page);
    await page.emulateMedia({ media: 'print' });
    for (const selector of ['#l-start', '#many', '#download-csv', '#view-lesson']) assert.equal(await page.isVisible(selector), false, selector);
    for (const selector of ['#bars svg', '#line-Pd svg', '#many-title', '#many-charts svg']) assert.equal(await page.isVisible(selector), true, selector);
    await closePage(page);
  });

  test('projector mode: larger type and thicker lines, by address or switch', async () => {
    const page = await openPage('?projector=1&seed=1&pause=0');
    assert.equal(await page.isChecked('#projector'), true);
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).fontSize), '22px');
    await role(page, 'Start').click();
    await lessonEnded(page);
    assert.equal(await page.getAttribute('#line-Pd polyline', 'stroke-width'), '4');
    await page.uncheck('#projector');
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).fontSize), '16px');
    await closePage(page);
  });
});

describe('accessibility', () => {
  const Tags = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'];
  // The window's radios keep the window's own 13 px layout, which WCAG's target size excepts as an
  // essential presentation with an equivalent control: the Lesson view's choices, 24 px and up.
  // There alone the rule is left out; everywhere else every rule of the sets runs.
  async function violations(page, state) {
    await page.addScriptTag({ content: AxeSource() });
    const found = await page.evaluate(async (tags) => {
      const all = await window.axe.run(document, { runOnly: { type: 'tag', values: tags }, rules: { 'target-size': { enabled: false } } });
      const size = await window.axe.run({ exclude: [['.window']] }, { runOnly: { type: 'rule', values: ['target-size'] } });
      return [...all.violations, ...size.violations].map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
    }, Tags);
    assert.deepEqual(found, [], state);
  }

  for (const view of ['lesson', 'window']) {
    test(`axe-core finds nothing in the ${view} view: start, during and after a run, during and after many runs`, async () => {
      const page = await openPage(`?seed=66&view=${view}&pause=400`);
      await violations(page, 'start');
      await page.click(view === 'lesson' ? '#l-start' : '#BitBtn1');
      await violations(page, 'during a run');
      await (view === 'lesson' ? lessonEnded(page) : ended(page));
      await page.click('#numbers summary');
      await violations(page, 'after a run');
      await page.fill('#runs', '100000');
      await role(page, 'Many runs').click();
      await violations(page, 'during many runs');
      await role(page, 'Cancel').click();
      await page.fill('#runs', '50');
      await role(page, 'Many runs').click();
      await batchDone(page);
      await page.click('#many-result summary');
      await violations(page, 'after many runs');
      await page.check('#projector');
      await role(page, 'Copy link').click();
      await violations(page, 'projector, link shown');
      if (view === 'lesson') {
        // The mechanism, the model's parameters and the comparison.
        await role(page, 'End').click();
        await page.click('#model summary');
        await role(page, 'Step').click();
        await role(page, 'Step').click();
        await violations(page, 'stepping, the model open');
        for (let step = 0; step < 3; step++) await role(page, 'Step').click();
        await violations(page, 'stepping, the recall shown');
        await page.fill('#runs', '40');
        await role(page, 'Compare outgroup shares').click();
        await page.waitForSelector('#compare-chart svg');
        await violations(page, 'after a comparison');
      }
      await closePage(page);
    });
  }

  test('the controls are named for a screen reader; the live region says one short sentence', async () => {
    const page = await openPage('?seed=2&pause=0');
    for (const name of ['Lesson', 'Window', 'Start', 'End', 'Many runs', 'Download CSV', 'Download picture', 'Copy link']) {
      assert.equal(await role(page, name).count(), 1, name);
    }
    assert.equal(await page.getByRole('radiogroup', { name: 'Distribution' }).or(page.getByRole('group', { name: 'Distribution' })).count(), 1);
    assert.equal(await page.getByRole('group', { name: 'Outgroup share' }).count(), 1);
    assert.equal(await page.getByRole('spinbutton', { name: 'Runs' }).count(), 1);
    await role(page, 'Start').click();
    await lessonEnded(page);
    await page.fill('#runs', '100');
    await role(page, 'Many runs').click();
    await batchDone(page);
    const said = await page.textContent('#status');
    assert.equal(said.split(/[.:] (?=[A-Z])/).length, 1, said);
    await closePage(page);
  });
});

// ---- The model's parameters and the comparison of outgroup shares.
describe('the model changed', () => {
  const changed = { dist: '0.1/0.2/0.2/0.1/0.1/0.1/0.2', rate: '33', persons: '30', periods: '4', meet_extreme: '0.7',
    meet_other: '0.3', forget: '0.25', recall_extreme: '0.8', recall_other: '0.6' };
  const args = (values) => Object.entries(values).flatMap(([k, v]) => [`--${k}`, v]);

  test('every parameter: a run, many runs and the link equal the companion with the same options; Defaults resets', async () => {
    const page = await openPage('?seed=11&pause=0');
    await page.click('#model summary');
    for (const [name, value] of Object.entries(changed)) {
      const field = page.locator(`#parameter-${name}`);
      await field.fill(value);
      await field.dispatchEvent('change');
    }
    assert.equal(await page.textContent('#model-message'), '');
    assert.equal(await page.locator('#l-rate input:checked').count(), 0, 'no share radio for 33 %');
    await role(page, 'Start').click();
    await lessonEnded(page);
    assert.deepEqual(await tableNumbers(page), expectedNumbers(JSON.parse(tesmara(['run', '--seed', '11', '--format', 'json', ...args(changed)]))));
    await page.fill('#runs', '60');
    await role(page, 'Many runs').click();
    await batchDone(page);
    const [csv] = await Promise.all([page.waitForEvent('download'), role(page, 'Download CSV').click()]);
    assert.equal(readFileSync(await csv.path(), 'utf8'), tesmara(['batch', '--runs', '60', '--seed', '11', ...args(changed), '--format', 'csv']));
    await role(page, 'Copy link').click();
    const link = new URL(await page.inputValue('#link'));
    for (const [name, value] of Object.entries(changed)) assert.equal(link.searchParams.get(name), value, name);
    await role(page, 'Defaults').click();
    assert.equal(await page.inputValue('#parameter-forget'), '0.1');
    assert.equal(await page.locator('#l-rate input:checked').getAttribute('value'), '1');
    const field = page.locator('#parameter-persons');
    await field.fill('1');
    await field.dispatchEvent('change');
    assert.match(await page.textContent('#model-message'), /^Not accepted: --persons '1'.*a whole number from 2 to 1000/);
    await closePage(page);
  });

  test('Compare outgroup shares: one chart of the gap against the share, its CSV tesmara batch --rate 5,10,20,40', async () => {
    const page = await openPage('?seed=1&runs=300');
    await role(page, 'Compare outgroup shares').click();
    await page.waitForSelector('#compare-chart svg');
    assert.match(await page.textContent('#compare-sentence'), /^In period 5 the gap in Pd \(ingroup − outgroup\) is [\d.]+ at 5 %, [\d.]+ at 10 %, [\d.]+ at 20 %, [\d.]+ at 40 %: /);
    const [csv] = await Promise.all([page.waitForEvent('download'), role(page, 'Download comparison CSV').click()]);
    assert.equal(readFileSync(await csv.path(), 'utf8'), tesmara(['batch', '--runs', '300', '--seed', '1', '--rate', '5,10,20,40', '--format', 'csv']));
    await page.fill('#shares', '5:');
    await role(page, 'Compare outgroup shares').click();
    assert.match(await page.textContent('#runs-message'), /^Shares: /);
    await closePage(page);
  });
});

describe('stepping through a run', () => {
  test('Step shows the trace of tesmara run --trace: the people drawn, met, forgotten and recalled, one sentence each', async () => {
    const page = await openPage('?seed=66&dist=bimodal&rate=20');
    const json = JSON.parse(tesmara(['run', '--seed', '66', '--dist', 'bimodal', '--rate', '20', '--trace', '--format', 'json']));
    const marks = () => page.$$eval('#people g[data-person]', (gs) => gs.map((g) => ({
      group: Number(g.dataset.group), value: Number(g.dataset.value), state: g.dataset.state })));
    const entries = () => page.$$eval('#recall g[data-entry]', (gs) => gs.map((g) => ({
      entry: Number(g.dataset.entry), group: Number(g.dataset.group), value: Number(g.dataset.value), state: g.dataset.state })));
    const memory = [];
    for (const period of json.periods.slice(0, 3)) {
      memory.push(...period.kept.map((n) => period.people[n - 1]));
      const states = ['drawn', 'met', 'forgotten', 'memory', 'recalled'];
      for (const [k, stateName] of states.entries()) {
        await role(page, 'Step').click();
        const shown = await marks();
        assert.deepEqual(shown.map(({ group, value }) => ({ group, value })), period.people, `period ${period.period} ${stateName}`);
        const met = shown.map((m, i) => (m.state !== 'passed' ? i + 1 : 0)).filter(Boolean);
        const kept = shown.map((m, i) => (m.state === 'met' ? i + 1 : 0)).filter(Boolean);
        if (k === 0) assert.deepEqual(met, []);
        if (k === 1) assert.deepEqual(met, period.met);
        if (k >= 2) assert.deepEqual(kept, period.kept);
        const said = await page.textContent('#status');
        assert.equal(said.split(/[.;:] (?=[A-Z])/).length, 1, said);
        assert.equal(await page.isHidden('#recall-figure'), stateName !== 'recalled', stateName);
        if (stateName !== 'recalled') continue;
        // Every memory entry once, as memorised so far; filled exactly the trace's recalled ones.
        const shownMemory = (await entries()).sort((a, b) => a.entry - b.entry);
        assert.deepEqual(shownMemory.map(({ group, value }) => ({ group, value })), memory, `period ${period.period} memory`);
        assert.deepEqual(shownMemory.filter((e) => e.state === 'recalled').map((e) => e.entry), period.recalled);
        const outMemory = memory.filter((p) => p.group === 2).length;
        const outRecalled = period.recalled.filter((k) => memory[k - 1].group === 2).length;
        assert.equal(said, `You recall ${period.recalled.length} of the ${memory.length} people in memory and ${outRecalled} of the ${outMemory} outgroup members; the extreme values 1 and 7 come to mind more often.`);
      }
      await role(page, 'Step').click();
      assert.equal(await page.$$eval('table.period', (t) => t.length), period.period);
    }
    assert.match(await page.textContent('#status'), /^Period 3: recalling from memory/);
    await closePage(page);
  });

  test('Play moves on by itself at its speed, Pause stops it; with reduced motion nothing moves by itself', async () => {
    const page = await openPage('?seed=3');
    await page.selectOption('#speed', { label: 'fast' });
    await role(page, 'Play').click();
    await page.waitForFunction(() => document.querySelectorAll('table.period').length >= 1);
    await role(page, 'Pause').click();
    const at = await page.textContent('#status');
    await page.waitForTimeout(1200);
    assert.equal(await page.textContent('#status'), at);
    await closePage(page);
    const still = await openPage('?seed=3', { reducedMotion: 'reduce' });
    assert.equal(await role(still, 'Play').isDisabled(), true);
    await role(still, 'Step').click();
    assert.match(await still.textContent('#status'), /^Period 1: 20 people are drawn/);
    await role(still, 'End').click();
    await role(still, 'Start').click();
    assert.equal(await still.$$eval('table.period', (t) => t.length), 5);
    await closePage(still);
  });
});

describe('in the class\'s language', () => {
  test('?lang=ar: Arabic from right to left, its numbers; the switch goes back to English; the browser\'s language chooses', async () => {
    const page = await openPage('?lang=ar&seed=1&pause=0', { viewport: { width: 1366, height: 768 } });
    assert.deepEqual(await page.evaluate(() => [document.documentElement.lang, document.documentElement.dir]), ['ar', 'rtl']);
    await page.getByRole('button', { name: 'ابدأ', exact: true }).click();
    await page.waitForFunction(() => !document.getElementById('l-start').disabled && document.querySelectorAll('table.period').length === 5);
    // Mirrored: the controls stand right of the charts.
    const controls = await page.locator('#l-start').boundingBox();
    const bars = await page.locator('#bars svg').boundingBox();
    assert.ok(controls.x > bars.x + bars.width, 'the controls on the right');
    await violationsOf(page);
    await page.selectOption('#lang', 'en');
    assert.equal(await page.evaluate(() => document.documentElement.dir), 'ltr');
    assert.equal(await role(page, 'Start').count(), 1);
    assert.match(await page.textContent('#l-period'), /^Period 5 of 5: /);
    await closePage(page);
    // French by the browser's language, with its decimal comma in what is shown.
    const french = await openPage('?seed=1&pause=0', { locale: 'fr-FR' });
    assert.equal(await french.evaluate(() => document.documentElement.lang), 'fr');
    await role(french, 'Démarrer').click();
    await french.waitForFunction(() => document.querySelectorAll('table.period').length === 5);
    assert.match(await french.getAttribute('#bars svg', 'aria-label'), /Pd de l'exogroupe 0,500 contre 0,808/);
    await closePage(french);
  });

  test('For teachers opens the guide inside the page', async () => {
    const page = await openPage('');
    await page.getByRole('link', { name: 'For teachers' }).click();
    assert.match(await page.textContent('#teachers-text'), /^# For teachers: the page in a lesson/);
    await closePage(page);
  });
});

async function violationsOf(page) {
  await page.addScriptTag({ content: AxeSource() });
  const found = await page.evaluate(async () => {
    const result = await window.axe.run(document, { runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'] } });
    return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  });
  assert.deepEqual(found, []);
}
