// The page's module under node, against the companion built from the same sources: the same
// numbers for every choice, the same panels as `tesmara render`, the same batch text.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { before, describe, test } from 'node:test';
import { gzipSync } from 'node:zlib';

import {
  AllChoices, PagePath, batchText, firstDifference, loadModule, renderPanels, runJson,
} from './helpers.mjs';

const StatisticNames = ['M', 'Pd', 'Var'];

let M;
before(async () => { M = await loadModule(); });

// Runs the choices in the module as the page does and reads every period it shows.
function moduleRun(seed, d, r) {
  M._tesmara_reset();
  M._tesmara_draw_population(d);
  M._tesmara_start(seed, d, r);
  const periods = [];
  while (M._tesmara_step() !== 0) {
    const groups = [1, 2];
    periods.push({
      period: M._tesmara_period(),
      draws: M._tesmara_draws(),
      mem_count: M._tesmara_mem_count(),
      no_data: groups.map((g) => M._tesmara_no_data(g) !== 0),
      perceived: groups.map((g) => [1, 2, 3, 4, 5, 6, 7].map((v) => M._tesmara_perceived(g, v))),
      ...Object.fromEntries(StatisticNames.map((name, s) => [name, groups.map((g) => M._tesmara_statistic(s + 1, g))])),
    });
  }
  return periods;
}

// The companion writes null for a group without data; the module's numbers there are not read.
function comparable(period) {
  const masked = { ...period };
  masked.perceived = period.perceived.map((shares, g) => shares.map((v) => (period.no_data[g] ? null : v)));
  for (const key of StatisticNames) {
    masked[key] = period[key].map((value, g) => (period.no_data[g] ? null : value));
  }
  return masked;
}

describe('a run in the module', () => {
  // 66 and 234 among them; seed 2 leaves the 5 % outgroup without data in its first period.
  const seeds = [66, 234, 2, 4294967295];
  for (const seed of seeds) {
    test(`seed ${seed}: every choice gives the numbers of tesmara run`, () => {
      for (const { dist, d, rate, r } of AllChoices) {
        const expected = runJson(seed, dist, rate).periods.map((p) => ({
          period: p.period, draws: p.draws, mem_count: p.mem_count, no_data: p.no_data,
          perceived: p.perceived, M: p.M, Pd: p.Pd, Var: p.Var,
        }));
        assert.deepEqual(moduleRun(seed, d, r).map(comparable), expected, `${dist} ${rate}`);
      }
    });
  }

  test('the memo says the run ended only once every period is shown', () => {
    M._tesmara_reset();
    assert.equal(M._tesmara_start(66, 0, 1), 5);
    for (let p = 1; p <= 5; p++) {
      assert.equal(M.UTF8ToString(M._tesmara_memo()), '');
      assert.equal(M._tesmara_step(), p);
    }
    assert.equal(M.UTF8ToString(M._tesmara_memo()), 'Normal End of Job\n');
    assert.equal(M._tesmara_step(), 0);
  });
});

describe('the panels in the module', () => {
  function panel(i) {
    const width = M._tesmara_panel_width(i);
    const height = M._tesmara_panel_height(i);
    const at = M._tesmara_panel_pixels(i);
    return { width, height, rgba: Buffer.from(M.HEAPU8.subarray(at, at + width * height * 4)) };
  }

  const cases = [
    { seed: 42, dist: 'skew', d: 1, rate: 40, r: 3 },
    { seed: 66, dist: 'bell', d: 0, rate: 5, r: 0 },
    { seed: 234, dist: 'bimodal', d: 2, rate: 20, r: 2 },
  ];
  for (const c of cases) {
    test(`seed ${c.seed} ${c.dist} ${c.rate}: after the run, byte for byte tesmara render's`, () => {
      const stored = renderPanels(c.seed, c.dist, c.rate);
      moduleRun(c.seed, c.d, c.r);
      for (let i = 0; i < 3; i++) assert.equal(firstDifference(panel(i), stored[i]), '', `panel ${i}`);
    });
  }

  test('a period shown keeps its own picture, not the run\'s last', () => {
    M._tesmara_reset();
    M._tesmara_start(42, 1, 3);
    M._tesmara_step();
    const first = panel(2);
    while (M._tesmara_step() !== 0);
    assert.notEqual(firstDifference(first, panel(2)), '');
  });
});

describe('many runs in the module', () => {
  const conditions = [
    { runs: 200, seed: 42, dist: 'skew', d: 1, rate: 40, r: 3 },
    { runs: 1000, seed: 7, dist: 'bimodal', d: 2, rate: 5, r: 0 },
    // One run: no interval, a row the page's table must still read.
    { runs: 1, seed: 3, dist: 'bell', d: 0, rate: 10, r: 1 },
  ];
  for (const c of conditions) {
    test(`${c.runs} runs of ${c.dist} ${c.rate} from seed ${c.seed}: the text of tesmara batch`, () => {
      let progress = 0;
      M.onBatchProgress = (done) => { assert.equal(done, progress + 1); progress = done; };
      const text = M.UTF8ToString(M._tesmara_batch(c.seed, c.runs, c.d, c.r));
      delete M.onBatchProgress;
      assert.equal(text, batchText(c.runs, c.seed, c.dist, c.rate));
      assert.equal(progress, c.runs);
    });
  }
});

test('the page is one file of at most 150 KB gzipped', () => {
  const page = readFileSync(PagePath);
  assert.ok(gzipSync(page, { level: 9 }).length <= 150 * 1024);
  assert.doesNotMatch(page.toString('utf8'), /<script[^>]+src=|<link[^>]+href=|https?:\/\/(?!www\.w3\.org)/i);
});
