// The page's module under node, against the companion built from the same sources: the same
// numbers for every choice, the same panels as `tesmara render`, the same batch text.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { before, describe, test } from 'node:test';
import { gzipSync } from 'node:zlib';

import {
  AllChoices, PagePath, batchText, firstDifference, loadModule, renderPanels, runJson, tesmara,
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

  test('the memo says the run ended only once every period is shown, once per run', () => {
    M._tesmara_reset();
    for (let run = 0; run < 3; run++) {
      assert.equal(M._tesmara_start(66, 0, 1), 5);
      for (let p = 1; p <= 5; p++) {
        assert.equal(M.UTF8ToString(M._tesmara_memo()), '');
        assert.equal(M._tesmara_step(), p);
      }
      assert.equal(M.UTF8ToString(M._tesmara_memo()), 'Normal End of Job\n', `run ${run + 1}`);
      assert.equal(M._tesmara_step(), 0);
    }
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

// A string export's answer: the words written into the module's memory, its text read back.
function withWords(name, words, ...rest) {
  const size = M.lengthBytesUTF8(words) + 1;
  const at = M._malloc(size);
  M.stringToUTF8(words, at, size);
  try {
    return M.UTF8ToString(M[name](at, ...rest));
  } finally {
    M._free(at);
  }
}

// The parameters as the page passes them, and the same as the companion's options.
const asWords = (options) => Object.entries(options).map(([k, v]) => `${k}=${v}\n`).join('');
const asArgs = (options) => Object.entries(options).flatMap(([k, v]) => [`--${k}`, String(v)]);

describe('a run with its trace in the module', () => {
  const cases = [
    { seed: 1, options: {} },
    { seed: 42, options: { dist: 'skew', rate: 40 } },
    { seed: 2, options: { dist: 'bimodal', rate: 5 } },
    { seed: 7, options: { dist: '0.1/0.2/0.2/0.1/0.1/0.1/0.2', rate: 33, persons: 30, periods: 8, meet_extreme: 0.7,
      meet_other: 0.3, forget: 0.25, recall_extreme: 0.8, recall_other: 0.6 } },
  ];
  for (const { seed, options } of cases) {
    test(`seed ${seed} ${asWords(options).replace(/\n/g, ' ')}: the bytes of tesmara run --trace --format json`, () => {
      assert.equal(withWords('_tesmara_run', asWords(options), seed),
        tesmara(['run', '--trace', '--format', 'json', '--seed', String(seed), ...asArgs(options)]));
    });
  }

  test('bad parameters give the companion\'s message, and the module lives on', () => {
    for (const [words, said] of [
      ['rate=400\n', /--rate '400'.*accepted: a number above 0/],
      ['dist=wide\n', /--dist 'wide'/],
      ['persons=1\n', /--persons '1'/],
      ['rate=5,10\n', /a run takes one value/],
      ['colour=red\n', /unknown parameter 'colour'/],
    ]) {
      assert.match(JSON.parse(withWords('_tesmara_run', words, 1)).error, said, words);
    }
    assert.equal(JSON.parse(withWords('_tesmara_run', '', 1)).seed, 1);
  });

  test('the statistics carry the population\'s own values that tesmara batch writes', () => {
    const stats = JSON.parse(withWords('_tesmara_statistics', 'dist=skew\n'));
    const csv = tesmara(['batch', '--runs', '2', '--seed', '1', '--dist', 'skew', '--format', 'csv']).split('\n');
    const head = csv[0].split(',');
    const row = csv[1].split(',');
    assert.deepEqual(stats.map((s) => [s.name, s.lowest, s.highest]), [['M', 1, 7], ['Pd', 0, 1], ['Var', 0, 9]]);
    for (const s of stats) assert.equal(String(s.population), row[head.indexOf(`${s.name}_true`)], s.name);
  });
});

describe('many runs in the module', () => {
  const conditions = [
    { runs: 200, seed: 42, options: { dist: 'skew', rate: 40 } },
    { runs: 1000, seed: 7, options: { dist: 'bimodal', rate: 5 } },
    // One run: no interval, rows the page must still read.
    { runs: 1, seed: 3, options: { dist: 'bell', rate: 10 } },
    // A comparison of shares and changed parameters.
    { runs: 50, seed: 9, options: { rate: '5,10,20,40', forget: 0.3, periods: 3 } },
  ];
  for (const c of conditions) {
    test(`${c.runs} runs of ${asWords(c.options).replace(/\n/g, ' ')}from seed ${c.seed}: JSON, CSV and text of tesmara batch`, () => {
      let progress = 0;
      M.onBatchProgress = (done) => { assert.equal(done, progress + 1); progress = done; };
      const json = withWords('_tesmara_batch', asWords(c.options), c.seed, c.runs);
      delete M.onBatchProgress;
      const args = ['batch', '--runs', String(c.runs), '--seed', String(c.seed), ...asArgs(c.options), '--format'];
      // The version names the commit each was built from, which a test run may not share.
      const unversioned = (text) => text.replace(/"version": "[^"]*"/, '"version": ""');
      // The companion's JSON also records the words and threads that made it; the page
      // has neither, and every other byte is the same.
      const unmade = (text) => unversioned(text)
        .replace(/\n  "command_line": "(?:[^"\\]|\\.)*",/, '')
        .replace(/\n  "threads": \d+,/, '');
      assert.equal(unversioned(json), unmade(tesmara([...args, 'json'])));
      assert.equal(M.UTF8ToString(M._tesmara_batch_csv()), tesmara([...args, 'csv']));
      assert.equal(M.UTF8ToString(M._tesmara_batch_text()), tesmara([...args, 'text']));
      assert.equal(progress, c.runs * new Set(String(c.options.rate).split(',')).size);
    });
  }

  test('a bad parameter gives the companion\'s message', () => {
    assert.match(JSON.parse(withWords('_tesmara_batch', 'rate=0\n', 1, 10)).error, /--rate '0'/);
  });
});

test('the page is one file of at most 200 KB gzipped', () => {
  const page = readFileSync(PagePath);
  assert.ok(gzipSync(page, { level: 9 }).length <= 200 * 1024);
  assert.doesNotMatch(page.toString('utf8'), /<script[^>]+src=|<link[^>]+href=|https?:\/\/(?!www\.w3\.org)/i);
});
