// The page: a Lesson view for a class and the Window view as the window has it, over one
// module that is the program's own model, charts and batch engine. Every number comes from
// the module as the companion writes it (JSON, CSV); the page only draws and words them.
'use strict';

(async function () {
  const $ = (id) => document.getElementById(id);
  const needs = $('needs');

  // Every text of the Lesson view comes from a catalogue (web/locales/*.json), chosen by ?lang=,
  // else by the browser's languages, else English; a key a catalogue lacks reads in English.
  const Catalogues = JSON.parse($('tesmara-locales').textContent);
  const English = Catalogues.en;
  const address = new URLSearchParams(location.search);
  const wanted = [address.get('lang'), ...(navigator.languages || [navigator.language])].filter(Boolean);
  let lang = wanted.map((w) => w.toLowerCase().split('-')[0]).find((w) => Catalogues[w]) || 'en';
  function t(key, vars = {}, fallback = undefined) {
    const text = Catalogues[lang][key] ?? English[key] ?? fallback ?? key;
    // Counts in the language's digits; a seed stays as the address writes it.
    const say = (name) => (typeof vars[name] === 'number' && name !== 'seed' ? number(vars[name]) : String(vars[name]));
    return text.replace(/\{(\w+)\}/g, (whole, name) => (name in vars ? say(name) : whole));
  }
  // Numbers as the language writes them, on the page only: what is downloaded keeps the program's.
  const number = (x, digits) => new Intl.NumberFormat(lang, digits === undefined
    ? { maximumFractionDigits: 3, useGrouping: false }
    : { minimumFractionDigits: digits, maximumFractionDigits: digits, useGrouping: false }).format(x);
  function applyStaticTexts() {
    document.documentElement.lang = lang;
    document.documentElement.dir = t('language.dir');
    document.title = t('title');
    for (const element of document.querySelectorAll('[data-t]')) element.textContent = t(element.dataset.t);
    for (const element of document.querySelectorAll('[data-t-label]')) element.setAttribute('aria-label', t(element.dataset.tLabel));
  }
  applyStaticTexts();

  // Without WebAssembly, or when a policy forbids compiling it, the module cannot start: the
  // page says so in place of controls that would do nothing.
  let M;
  let wasm;
  try {
    if (typeof WebAssembly !== 'object') throw new Error('no WebAssembly');
    const hex = $('tesmara-wasm').textContent.trim();
    wasm = new Uint8Array(hex.length / 2);
    for (let i = 0; i < wasm.length; i++) wasm[i] = parseInt(hex.substr(2 * i, 2), 16);
    M = await TesmaraModule({ wasmBinary: wasm });
  } catch (problem) {
    needs.textContent = t('needs.wasm', { problem: problem && problem.message ? problem.message : problem });
    return;
  }

  const text = (pointer) => M.UTF8ToString(pointer);
  // Calls an export that takes a string and returns the engine's JSON.
  function callJson(name, words, ...rest) {
    const size = M.lengthBytesUTF8(words) + 1;
    const at = M._malloc(size);
    M.stringToUTF8(words, at, size);
    try {
      return JSON.parse(text(M[name](at, ...rest)));
    } finally {
      M._free(at);
    }
  }
  const table = JSON.parse(text(M._tesmara_parameter_table()));
  const Dists = table.dists.map((d) => d.word);
  const Rates = table.rates;
  const Statistics = ['M', 'Pd', 'Var'];
  const MaxRuns = 100000;
  const MaxSeed = 0xffffffff;

  // ?seed, ?dist, ?rate, ?runs, ?view, ?projector and ?pause (ms after each period). A value
  // out of range is said on the page, naming what is accepted, and left at its default.
  const params = new URLSearchParams(location.search);
  const problems = [];
  function fromUrl(name, accepted, read) {
    if (!params.has(name)) return null;
    const raw = params.get(name);
    const value = read(raw);
    if (value === null) problems.push(`?${name}=${raw} is not accepted (accepted: ${accepted}); it is left out.`);
    return value;
  }
  const whole = (low, high) => (raw) => (/^\d+$/.test(raw) && Number(raw) >= low && Number(raw) <= high ? Number(raw) : null);
  const fixedSeed = fromUrl('seed', `a whole number from 0 to ${MaxSeed}`, whole(0, MaxSeed));
  const pauseMs = fromUrl('pause', 'a whole number of milliseconds from 0 to 10000', whole(0, 10000)) ?? 1000;
  // The model's parameters, each as the companion's option takes it; the engine checks them.
  const Defaults = Object.fromEntries(table.parameters.map((p) => [p.name, p.default]));
  const wordsOf = (values) => table.parameters.filter((p) => values[p.name] !== p.default)
    .map((p) => `${p.name}=${values[p.name]}\n`).join('');
  const problemOf = (values) => callJson('_tesmara_statistics', wordsOf(values)).error || null;
  const fromAddress = { ...Defaults };
  for (const { name } of table.parameters) {
    if (!params.has(name)) continue;
    const raw = params.get(name);
    const problem = problemOf({ ...Defaults, [name]: raw });
    if (problem) problems.push(`?${name}=${raw} is not accepted: ${problem.replace(/^--\S+ '[^']*': /, '')}; it is left out.`);
    else fromAddress[name] = raw;
  }
  if (problemOf(fromAddress)) {
    problems.push(`These values do not go together: ${problemOf(fromAddress)}; the defaults are used.`);
    Object.assign(fromAddress, Defaults);
  }
  const urlRuns = fromUrl('runs', `a whole number from 1 to ${MaxRuns}`, whole(1, MaxRuns));
  const urlView = fromUrl('view', 'lesson, window', (raw) => (['lesson', 'window'].includes(raw) ? raw : null));
  fromUrl('lang', Object.keys(Catalogues).join(', '), (raw) => (Catalogues[raw] ? raw : null));
  const urlProjector = fromUrl('projector', '0, 1', (raw) => (raw === '0' || raw === '1' ? raw === '1' : null));
  $('url-message').textContent = problems.join(' ');

  const startButtons = [$('l-start'), $('BitBtn1')];
  const endButtons = [$('l-end'), $('BitBtn2')];
  const periodBox = $('Edit1');
  const memo = $('Memo1');
  const status = $('status');
  const canvases = [$('GraphPop'), $('GraphPerception'), $('GraphProcess')];

  // Two sets of radios, the Window's and the Lesson's, for one choice of each.
  const choiceSets = [
    { boxes: [$('DistPop'), $('l-dist').querySelector('.opts')], name: 'dist' },
    { boxes: [$('OutRate'), $('l-rate').querySelector('.opts')], name: 'rate' },
  ];
  const lessonLabel = (g, i) => (g === 0 ? t(`dist.${Dists[i]}`) : t('rate.label', { rate: number(Rates[i]) }));
  choiceSets.forEach((set, g) => {
    set.radios = set.boxes.map((box, view) => {
      const radios = [];
      for (let i = 0; i < M._tesmara_choice_count(g); i++) {
        const label = document.createElement('label');
        const radio = document.createElement('input');
        radio.type = 'radio';
        radio.name = view === 0 ? set.name : `l-${set.name}`;
        radio.value = String(i);
        radio.dataset.word = text(M._tesmara_choice_text(g, i, 1));
        const words = document.createElement('span');
        words.textContent = view === 0 ? text(M._tesmara_choice_text(g, i, 0)) : lessonLabel(g, i);
        if (view === 1) words.dataset.choice = `${g}:${i}`;
        label.append(radio, words);
        box.append(label);
        radios.push(radio);
      }
      return radios;
    });
  });
  const allRadios = () => choiceSets.flatMap((set) => set.radios.flat());
  // The radios show the model's dist and rate where they are among the window's choices.
  function syncControls() {
    const at = [distIndex(model), rateIndex(model)];
    choiceSets.forEach((set, g) => set.radios.forEach((radios) => radios.forEach((radio, i) => { radio.checked = i === at[g]; })));
    for (const { name } of table.parameters) {
      for (const input of document.querySelectorAll(`[data-parameter="${name}"]`)) input.value = model[name];
    }
  }
  const distIndex = (values) => Dists.indexOf(values.dist);
  const rateIndex = (values) => Rates.map(String).indexOf(values.rate);
  // The window's own model: one of its choices of each, every other parameter at its default.
  const windowModel = (values) => distIndex(values) >= 0 && rateIndex(values) >= 0 &&
    table.parameters.every((p) => ['dist', 'rate'].includes(p.name) || values[p.name] === p.default);
  const conditionName = (values) => [t('condition', { dist: t(`dist.${values.dist}`, {}, values.dist), rate: number(Number(values.rate)) }),
    ...table.parameters.filter((p) => !['dist', 'rate'].includes(p.name) && values[p.name] !== p.default)
      .map((p) => `${p.name} ${values[p.name]}`)].join(', ');
  const sameModel = (a, b) => wordsOf(a) === wordsOf(b);
  let model = { ...fromAddress };  // the parameters chosen now

  // ---- The model's nine parameters, each in words with its accepted range: a slider and a
  // number field for numbers, a field for the distribution's word or shares.
  const Steps = { percent: 0.5, whole: 1, probability: 0.01 };
  for (const p of table.parameters) {
    const field = document.createElement('div');
    field.className = p.kind === 'shares' ? 'field wide' : 'field';
    const label = document.createElement('label');
    label.dataset.parameterLabel = p.name;
    const id = `parameter-${p.name}`;
    label.htmlFor = id;
    label.textContent = t('parameter.label', { name: p.name, meaning: t(`parameter.${p.name}`), accepted: p.accepted });
    const input = document.createElement('input');
    input.id = id;
    input.dataset.parameter = p.name;
    const commit = (from) => { if (!useModel({ ...model, [p.name]: from.value.trim() })) from.setAttribute('aria-invalid', 'true'); else from.removeAttribute('aria-invalid'); };
    field.append(label);
    if (p.kind === 'shares') {
      input.type = 'text';
      field.append(input);
    } else {
      const slider = document.createElement('input');
      slider.type = 'range';
      slider.dataset.parameter = p.name;
      slider.min = String(p.kind === 'percent' ? Steps.percent : p.min);
      slider.max = String(p.kind === 'percent' ? p.max - Steps.percent : p.kind === 'whole' ? Math.min(p.max, 100) : p.max);
      slider.step = String(Steps[p.kind]);
      slider.setAttribute('aria-label', t('parameter.slider', { name: p.name }));
      slider.addEventListener('change', () => commit(slider));
      input.type = 'number';
      input.min = String(p.min);
      input.max = String(p.max);
      input.step = 'any';
      field.append(slider, input);
    }
    input.addEventListener('change', () => commit(input));
    $('model-fields').append(field);
  }
  $('defaults').addEventListener('click', () => useModel({ ...Defaults }));

  // ---- The views and the projector switch.
  const views = { lesson: $('lesson'), window: $('windowview') };
  let view = urlView || 'lesson';
  function showView(name) {
    view = name;
    views.lesson.hidden = name !== 'lesson';
    views.window.hidden = name !== 'window';
    $('view-lesson').setAttribute('aria-pressed', String(name === 'lesson'));
    $('view-window').setAttribute('aria-pressed', String(name === 'window'));
    if (name === 'lesson') drawLesson();
  }
  $('view-lesson').addEventListener('click', () => showView('lesson'));
  $('view-window').addEventListener('click', () => showView('window'));
  const projector = $('projector');
  projector.checked = urlProjector === true;
  const applyProjector = () => { document.body.classList.toggle('projector', projector.checked); drawLesson(); };
  projector.addEventListener('change', applyProjector);

  // ---- The Window view's panels.
  function paint() {
    canvases.forEach((canvas, panel) => {
      const width = M._tesmara_panel_width(panel);
      const height = M._tesmara_panel_height(panel);
      const at = M._tesmara_panel_pixels(panel);
      const bytes = new Uint8ClampedArray(M.HEAPU8.buffer, at, width * height * 4);
      // A copy: the module's memory may grow and move under a view.
      canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(bytes), width, height), 0, 0);
    });
  }
  function describePopulation() {
    canvases[0].setAttribute('aria-label', `The population's distribution of the values 1 to 7: ${model.dist}`);
  }

  // ---- A run: the window's run for its panels and the engine's record of the same run, with its
  // trace, for the Lesson view; both shown period by period with a pause that does not block.
  const reducedMotion = matchMedia('(prefers-reduced-motion: reduce)');
  let running = false;
  let timer = null;
  let seed = null;        // of the run shown, or the fixed seed before one
  let record = null;      // the run as `tesmara run --trace --format json` writes it
  let population = null;  // the statistics with the population's own values
  let shown = 0;          // periods of the record shown so far
  let focusBack = null;

  function setLocked() {
    for (const button of startButtons) button.disabled = running;
    for (const radio of allRadios()) radio.disabled = running || batch !== null;
    for (const input of document.querySelectorAll('#model [data-parameter], #defaults')) input.disabled = running || batch !== null;
  }

  function startScreen() {
    clearTimeout(timer);
    timer = null;
    cancelBatch(false);
    running = false;
    phase = null;
    setPlaying(false);
    M._tesmara_reset();
    model = { ...fromAddress };
    syncControls();
    if (distIndex(model) >= 0) M._tesmara_draw_population(distIndex(model));
    periodBox.value = '';
    memo.value = '';
    status.textContent = '';
    $('period-tables').replaceChildren();
    $('many-result').replaceChildren();
    $('compare-result').replaceChildren();
    result = null;
    compared = null;
    $('download-csv').disabled = true;
    $('download-compare').disabled = true;
    seed = fixedSeed;
    record = null;
    shown = 0;
    population = callJson('_tesmara_statistics', wordsOf(model));
    showSeed();
    setLocked();
    describePopulation();
    paint();
    drawLesson();
  }

  function linkUrl() {
    const link = new URL(location.href);
    link.search = '';
    if (seed !== null) link.searchParams.set('seed', String(seed));
    link.searchParams.set('dist', model.dist);
    link.searchParams.set('rate', model.rate);
    for (const p of table.parameters) {
      if (!['dist', 'rate'].includes(p.name) && model[p.name] !== p.default) link.searchParams.set(p.name, model[p.name]);
    }
    link.searchParams.set('runs', String(runsWanted() ?? 1000));
    if (view !== 'lesson') link.searchParams.set('view', view);
    if (projector.checked) link.searchParams.set('projector', '1');
    if (lang !== 'en') link.searchParams.set('lang', lang);
    return link.href;
  }

  function showSeed() {
    const line = $('seed-line');
    const lessonLine = $('l-seed');
    if (seed === null) {
      line.textContent = t('seed.clock');
      lessonLine.textContent = '';
      return;
    }
    const link = document.createElement('a');
    link.href = linkUrl();
    link.textContent = t('seed.link');
    const [before, after] = t('seed.again', { seed }).split('{link}');
    line.replaceChildren(before, link, after);
    lessonLine.textContent = t('seed.same', { seed });
  }

  // A table with its caption and column titles, in a region the keyboard can scroll when the
  // table is wider than the page.
  function numbersTable(caption, titles, regionLabel) {
    const tableElement = document.createElement('table');
    tableElement.createCaption().textContent = caption;
    const head = tableElement.createTHead().insertRow();
    for (const title of titles) {
      const th = document.createElement('th');
      th.scope = 'col';
      th.textContent = title;
      head.append(th);
    }
    const box = document.createElement('div');
    box.className = 'scroll';
    box.tabIndex = 0;
    box.setAttribute('role', 'region');
    box.setAttribute('aria-label', regionLabel);
    box.append(tableElement);
    return { tableElement, body: tableElement.createTBody(), box };
  }
  function rowHeader(row, words) {
    const th = document.createElement('th');
    th.scope = 'row';
    th.textContent = words;
    row.append(th);
  }

  // The shown period's numbers as a table: the charts' numbers in full.
  function addPeriodTable(period) {
    const { tableElement, body, box } = numbersTable(t('table.period.caption', { period: period.period }),
      [t('table.group'), ...[1, 2, 3, 4, 5, 6, 7].map(number), ...Statistics], t('table.period.region', { period: period.period }));
    tableElement.className = 'period';
    tableElement.dataset.period = String(period.period);
    ['ingroup', 'outgroup'].forEach((name, g) => {
      const row = body.insertRow();
      row.dataset.group = name;
      rowHeader(row, t(`group.${name}`));
      const cell = (key, value) => {
        const td = row.insertCell();
        td.dataset.key = key;
        // The digits `tesmara run` writes: the shortest that read back as the same number.
        td.textContent = period.no_data[g] ? t('no_data') : String(value);
      };
      period.perceived[g].forEach((share, v) => cell(`p${v + 1}`, share));
      for (const name of Statistics) cell(name, period[name][g]);
    });
    $('period-tables').append(box);
  }

  let windowRun = true;
  function showNextPeriod(auto = true) {
    phase = null;
    const period = shown < record.periods.length ? shown + 1 : 0;
    if (windowRun) M._tesmara_step();
    if (period === 0) {
      const lines = windowRun ? text(M._tesmara_memo()).split('\n').filter(Boolean) : ['Normal End of Job'];
      for (const line of lines) memo.value += (memo.value ? '\n' : '') + line;
      status.textContent = t('run.ended', { memo: lines.join(' ') });
      running = false;
      timer = null;
      playing = false;
      setLocked();
      drawLesson();
      // Back where the run was started from, unless the reader went elsewhere meanwhile.
      const active = document.activeElement;
      if (focusBack && (active === document.body || endButtons.includes(active))) focusBack.focus();
      focusBack = null;
      return;
    }
    shown = period;
    if (windowRun) {
      periodBox.value = String(period);
      paint();
    }
    addPeriodTable(record.periods[period - 1]);
    drawLesson();
    status.textContent = stepSentence();
    if (auto) timer = setTimeout(showNextPeriod, pauseMs);
  }

  // A run shown by itself, period by period.
  function start() {
    if (running || !beginRun()) return;
    // Nothing moves by itself for a reader who asked for less motion: the whole run at once.
    if (reducedMotion.matches) {
      while (running) showNextPeriod(false);
      return;
    }
    showNextPeriod();
  }

  // ---- Stepping through a period: the model's own steps as the run's trace has them, one at
  // a time (Step) or at a speed (Play): the people drawn, who is met, who is forgotten, what
  // memory holds, who of memory is recalled, and the perceived distributions that result.
  const Phases = ['drawn', 'met', 'forgotten', 'memory', 'recalled'];
  let phase = null;  // of the period after the shown ones, while stepping through it
  let playing = false;
  function stepOnce() {
    clearTimeout(timer);
    timer = null;
    if (!running) {
      if (!beginRun()) return;
      phase = 0;
    } else if (phase === null) {
      if (shown === record.periods.length) {
        showNextPeriod(false);
        return;
      }
      phase = 0;
    } else if (phase < Phases.length - 1) {
      phase++;
    } else {
      showNextPeriod(false);
      return;
    }
    drawLesson();
    status.textContent = stepSentence();
  }
  function tick() {
    stepOnce();
    if (playing && running) timer = setTimeout(tick, Number($('speed').value));
    else setPlaying(false);
  }
  function setPlaying(on) {
    playing = on;
    $('play').disabled = on || reducedMotion.matches;
    $('pause').disabled = !on;
  }
  $('step').addEventListener('click', () => { setPlaying(false); stepOnce(); });
  $('play').addEventListener('click', () => {
    if (reducedMotion.matches) return;
    setPlaying(true);
    if (document.activeElement === $('play')) $('pause').focus();
    tick();
  });
  $('pause').addEventListener('click', () => {
    clearTimeout(timer);
    timer = null;
    setPlaying(false);
    $('play').focus();
  });
  reducedMotion.addEventListener('change', () => setPlaying(false));

  // The period being stepped through, or the last one shown.
  const stepped = () => (record ? record.periods[(phase !== null ? shown + 1 : shown) - 1] || null : null);
  const outOf = (period, list) => list.filter((p) => period.people[p - 1].group === 2).length;
  function stepSentence() {
    const period = stepped();
    if (!period) return '';
    const n = period.people.length;
    const outMet = outOf(period, period.met);
    const forgotten = period.met.length - period.kept.length;
    const words = {
      drawn: t('step.drawn', { period: period.period, n, out: period.outgroup.length }),
      met: t('step.met', { met: period.met.length, n, outMet, out: period.outgroup.length }),
      forgotten: t('step.forgotten', { forgotten, met: period.met.length, outForgotten: outMet - outOf(period, period.kept) }),
      memory: t('step.memory', { memory: period.mem_count, kept: period.kept.length }),
      recalled: recallSentence(period),
    };
    if (phase !== null) return words[Phases[phase]];
    return t('step.recalled', { period: period.period });
  }

  // Memory at the period's recall: the people kept in this and the earlier periods, in the
  // order they were memorised, so the trace's memory numbers count into it.
  const memoryOf = (period) => record.periods.slice(0, period.period).flatMap((p) => p.kept.map((n) => p.people[n - 1]));
  function recallSentence(period) {
    const memory = memoryOf(period);
    const outOfMemory = (list) => list.filter((k) => memory[k - 1].group === 2).length;
    const all = memory.map((_, i) => i + 1);
    const outMemory = outOfMemory(all);
    return t(outMemory ? 'step.recall' : 'step.recall.none', { recalled: period.recalled.length, memory: memory.length,
      outRecalled: outOfMemory(period.recalled), outMemory });
  }

  // Past this many entries the marks would be specks: the sentence alone tells the recall.
  const MemoryMarks = 600;
  // The recall of the period stepped through: every memory entry a mark in its value's
  // column, the ingroup's band above the outgroup's, filled when it comes to mind. The
  // filled marks of a band are what that group's bars show.
  function drawRecall() {
    const box = $('recall');
    const period = stepped();
    const at = phase === null ? Phases.length : phase;
    const memory = period && at >= Phases.indexOf('recalled') ? memoryOf(period) : [];
    $('recall-figure').hidden = memory.length === 0 || memory.length > MemoryMarks;
    if ($('recall-figure').hidden) {
      box.replaceChildren();
      return;
    }
    const font = fontPx();
    const width = Math.max(240, Math.floor(box.clientWidth || 320));
    const column = (width - 8) / 7;
    const size = Math.max(10, Math.min(font * 1.4, column / 3));
    // A gap of half a mark between columns, so that no mark seems to stand in its neighbour's.
    const perRow = Math.max(1, Math.floor(column / size - 0.5));
    const recalled = new Set(period.recalled);
    const cells = [1, 2].map(() => Array.from({ length: 7 }, () => []));
    memory.forEach((entry, i) => cells[entry.group - 1][entry.value - 1].push(i + 1));
    const rows = cells.map((band) => Math.max(1, ...band.map((list) => Math.ceil(list.length / perRow))));
    const line = font * 1.4;
    const tops = [line, line + rows[0] * size + line];
    const height = tops[1] + rows[1] * size + line + 4;
    const groupWord = (g) => t(g === 2 ? 'group.outgroup' : 'group.ingroup');
    const label = `${recallSentence(period)} ` + cells.flatMap((band, g) => band.map((list, v) => (list.length
      ? t('recall.cell', { group: groupWord(g + 1), value: v + 1, recalled: list.filter((k) => recalled.has(k)).length, of: list.length })
      : null)).filter(Boolean)).join(', ');
    const svg = make('svg', { width, height, viewBox: `0 0 ${width} ${height}`, role: 'img', 'aria-label': label });
    cells.forEach((band, g) => {
      const colour = g === 1 ? css('--out') : css('--in');
      make('text', { x: 4, y: tops[g] - font * 0.35, fill: css('--ink') }, svg).textContent = groupWord(g + 1);
      band.forEach((list, v) => list.forEach((k, j) => {
        const x = 4 + v * column + (column - Math.min(list.length, perRow) * size) / 2 + (j % perRow) * size + size / 2;
        const y = tops[g] + Math.floor(j / perRow) * size + size / 2;
        const isRecalled = recalled.has(k);
        const mark = make('g', { 'data-entry': k, 'data-group': g + 1, 'data-value': v + 1, 'data-state': isRecalled ? 'recalled' : 'not recalled' }, svg);
        const r = size * 0.38;
        const fill = isRecalled ? colour : '#fff';
        if (g === 1) make('rect', { x: x - r, y: y - r, width: 2 * r, height: 2 * r, fill, stroke: colour, 'stroke-width': 2 }, mark);
        else make('circle', { cx: x, cy: y, r, fill, stroke: colour, 'stroke-width': 2 }, mark);
      }));
    });
    for (let v = 0; v < 7; v++) {
      make('text', { x: 4 + (v + 0.5) * column, y: height - 6, 'text-anchor': 'middle', fill: css('--ink'), 'font-weight': 'bold' }, svg).textContent = String(v + 1);
      if (v) make('line', { x1: 4 + v * column, y1: 0, x2: 4 + v * column, y2: height - line, stroke: css('--line'), 'stroke-width': 1, 'stroke-dasharray': '2 3' }, svg);
    }
    box.replaceChildren(svg);
  }

  // The people of the period stepped through, each a mark with its value and group: met ones
  // filled, forgotten ones crossed out.
  function drawPeople() {
    const box = $('people');
    const period = stepped();
    const font = fontPx();
    if (!period) {
      box.replaceChildren();
      return;
    }
    const at = phase === null ? Phases.length : phase;
    const n = period.people.length;
    const width = Math.max(240, Math.floor(box.clientWidth || 320));
    const size = Math.max(font * 1.8, Math.min(font * 3, (width - 8) / Math.min(n, 10)));
    const perRow = Math.max(1, Math.floor((width - 8) / size));
    const rows = Math.ceil(n / perRow);
    const height = rows * size + 8;
    const met = new Set(period.met);
    const kept = new Set(period.kept);
    const label = `${stepSentence()} ` + period.people.map((p, i) => {
      const state = at >= 1 && met.has(i + 1) ? (at >= 2 && !kept.has(i + 1) ? 'forgotten' : 'met') : 'passed by';
      return `${t(p.group === 2 ? 'group.outgroup' : 'group.ingroup')} ${p.value} ${t(`state.${state.replace(' ', '_')}`)}`;
    }).join(', ');
    const svg = make('svg', { width, height, viewBox: `0 0 ${width} ${height}`, role: 'img', 'aria-label': label });
    period.people.forEach((person, i) => {
      const x = 4 + (i % perRow) * size + size / 2;
      const y = 4 + Math.floor(i / perRow) * size + size / 2;
      const colour = person.group === 2 ? css('--out') : css('--in');
      const isMet = at >= 1 && met.has(i + 1);
      const isForgotten = at >= 2 && isMet && !kept.has(i + 1);
      const state = isForgotten ? 'forgotten' : isMet ? 'met' : 'passed';
      const g = make('g', { 'data-person': i + 1, 'data-group': person.group, 'data-value': person.value, 'data-state': state }, svg);
      const r = size * 0.4;
      const fill = isMet && !isForgotten ? colour : '#fff';
      if (person.group === 2) make('rect', { x: x - r, y: y - r, width: 2 * r, height: 2 * r, fill, stroke: colour, 'stroke-width': 2 }, g);
      else make('circle', { cx: x, cy: y, r, fill, stroke: colour, 'stroke-width': 2 }, g);
      make('text', { x, y: y + font * 0.35, 'text-anchor': 'middle', fill: fill === '#fff' ? css('--ink') : '#fff', 'font-weight': 'bold' }, g).textContent = String(person.value);
      if (isForgotten) {
        make('line', { x1: x - r, y1: y - r, x2: x + r, y2: y + r, stroke: css('--ink'), 'stroke-width': 2 }, g);
        make('line', { x1: x - r, y1: y + r, x2: x + r, y2: y - r, stroke: css('--ink'), 'stroke-width': 2 }, g);
      }
    });
    box.replaceChildren(svg);
  }

  // Everything a run needs before its first period is shown; false when the model cannot run.
  function beginRun() {
    seed = fixedSeed !== null ? fixedSeed : clockSeed();
    const problem = problemOf(model);
    if (problem) {
      status.textContent = t('model.cannot', { problem });
      return;
    }
    record = callJson('_tesmara_run', wordsOf(model), seed);
    population = callJson('_tesmara_statistics', wordsOf(model));
    phase = null;
    // The controls that lock while a run is shown would drop the focus to the page: it goes to End.
    const active = document.activeElement;
    if (startButtons.includes(active) || allRadios().includes(active) || active.closest?.('#model')) {
      focusBack = active.type === 'radio' ? active : startButtons[view === 'lesson' ? 0 : 1];
      endButtons[view === 'lesson' ? 0 : 1].focus();
    }
    running = true;
    setLocked();
    showSeed();
    $('period-tables').replaceChildren();
    shown = 0;
    // The Window view runs the window's own model; with other parameters it shows its start screen.
    windowRun = windowModel(model);
    $('window-note').hidden = windowRun;
    if (windowRun) M._tesmara_start(seed, distIndex(model), rateIndex(model));
    else M._tesmara_reset();
    return true;
  }

  // Folded so that runs started within the same millisecond's neighbours differ.
  function clockSeed() {
    const ms = Math.floor(performance.timeOrigin + performance.now());
    return (ms ^ Math.floor(ms / 0x100000000)) >>> 0;
  }

  for (const button of startButtons) button.addEventListener('click', start);
  // A page cannot close its tab: End returns to the start screen, stopping a run and many runs.
  for (const button of endButtons) button.addEventListener('click', startScreen);
  // A new model: the controls show it, the population's chart and reference values follow.
  function useModel(values) {
    const problem = problemOf(values);
    $('model-message').textContent = problem ? t('model.bad', { problem }) : '';
    if (problem) return false;
    model = values;
    syncControls();
    if (distIndex(model) >= 0) {
      M._tesmara_draw_population(distIndex(model));
      describePopulation();
      paint();
    }
    if (!running) population = callJson('_tesmara_statistics', wordsOf(model));
    drawLesson();
    markResult();
    return true;
  }
  choiceSets.forEach((set, g) => set.radios.forEach((radios) => radios.forEach((radio, i) => {
    radio.addEventListener('change', () => {
      useModel({ ...model, [g === 0 ? 'dist' : 'rate']: g === 0 ? Dists[i] : String(Rates[i]) });
    });
  })));
  // Enter starts, wherever the focus is but on a control that takes Enter itself; in Runs it
  // starts many runs.
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || event.defaultPrevented) return;
    const target = event.target;
    if (target.id === 'runs') {
      event.preventDefault();
      startBatch();
      return;
    }
    if (target instanceof HTMLButtonElement || target instanceof HTMLTextAreaElement ||
        target instanceof HTMLAnchorElement || target.tagName === 'SUMMARY' ||
        target instanceof HTMLInputElement && target.type !== 'radio') return;
    event.preventDefault();
    start();
  });

  // ---- Charts, drawn as SVG at the width they are shown at, so that text keeps its size and
  // lines stay sharp at any pixel density; each has a text alternative of what it shows now.
  const svgNs = 'http://www.w3.org/2000/svg';
  function make(name, attributes, parent) {
    const element = document.createElementNS(svgNs, name);
    for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, String(value));
    parent?.append(element);
    return element;
  }
  const round = (x) => (x === null || x === undefined ? t('no_data') : number(x, 3));
  const css = (name) => getComputedStyle(document.body).getPropertyValue(name).trim();
  const stroke = () => Number(css('--stroke')) || 2;
  // The charts' type: a phone's 16 px at least, larger on a projector.
  const fontPx = () => (document.body.classList.contains('projector') ? 20 : 16);
  const Groups = [
    { name: 'ingroup', colour: () => css('--in'), dash: '', marker: 'circle' },
    { name: 'outgroup', colour: () => css('--out'), dash: '6 4', marker: 'square' },
  ];
  const Difference = { name: 'difference', colour: () => css('--ink'), dash: '', marker: 'circle' };

  function marker(kind, x, y, colour, parent, size = 5) {
    if (kind === 'circle') return make('circle', { cx: x, cy: y, r: size, fill: colour }, parent);
    return make('rect', { x: x - size, y: y - size, width: 2 * size, height: 2 * size, fill: '#fff', stroke: colour, 'stroke-width': 2 }, parent);
  }

  function legend(list, withPopulation, withDifference = false) {
    const items = (withDifference ? [...Groups, Difference] : Groups).map((g) => {
      const li = document.createElement('li');
      const svg = make('svg', { width: 34, height: 16, 'aria-hidden': 'true' });
      make('line', { x1: 1, x2: 33, y1: 8, y2: 8, stroke: g.colour(), 'stroke-width': 3, 'stroke-dasharray': g.dash }, svg);
      marker(g.marker, 17, 8, g.colour(), svg, 4);
      li.append(svg, t(`group.${g.name}`));
      return li;
    });
    if (withPopulation) {
      const li = document.createElement('li');
      const svg = make('svg', { width: 34, height: 16, 'aria-hidden': 'true' });
      make('line', { x1: 1, x2: 33, y1: 8, y2: 8, stroke: css('--pop'), 'stroke-width': 2, 'stroke-dasharray': '2 3' }, svg);
      li.append(svg, t('group.population'));
      items.push(li);
    }
    list.replaceChildren(...items);
  }

  // A chart's svg at the box's width, with its margins m around the plot: what the parts below draw on.
  function chartFrame(box, height, label, m) {
    const width = Math.max(240, Math.floor(box.clientWidth || 320));
    const svg = make('svg', { width, height, viewBox: `0 0 ${width} ${height}`, role: 'img', 'aria-label': label });
    box.replaceChildren(svg);
    return { svg, width, height, m, font: fontPx(), plotW: width - m.left - m.right, plotH: height - m.top - m.bottom };
  }
  const chartTitle = (f, words) => {
    make('text', { x: f.m.left, y: f.font * 1.1, 'font-weight': 'bold' }, f.svg).textContent = words;
  };
  // A grid line and its label at each value, y the value's height.
  function yGrid(f, values, y, { label = (v) => number(Number(v.toFixed(2))), stroke: colour = () => '#ddd' } = {}) {
    for (const v of values) {
      make('line', { x1: f.m.left, x2: f.width - f.m.right, y1: y(v), y2: y(v), stroke: colour(v) }, f.svg);
      make('text', { x: f.m.left - 6, y: y(v) + f.font * 0.35, 'text-anchor': 'end', class: 'y' }, f.svg).textContent = label(v);
    }
  }
  const xTick = (f, x, words) => {
    make('text', { x, y: f.height - f.m.bottom + f.font * 1.3, 'text-anchor': 'middle', class: 'x' }, f.svg).textContent = words;
  };
  // The ticks at x(value) of as many values as fit, one in every so many, and the axis's title.
  function xTicks(f, values, x, title) {
    const every = Math.max(1, Math.ceil(values.length / Math.max(2, Math.floor(f.plotW / (f.font * 3)))));
    for (let i = 0; i < values.length; i += every) xTick(f, x(values[i]), number(values[i]));
    make('text', { x: f.m.left + f.plotW / 2, y: f.height - f.font * 0.3, 'text-anchor': 'middle' }, f.svg).textContent = title;
  }
  const populationLine = (f, y) => make('line', { x1: f.m.left, x2: f.width - f.m.right, y1: y, y2: y,
    stroke: css('--pop'), 'stroke-width': 2, 'stroke-dasharray': '2 3' }, f.svg);

  // The perceived shares of the values 1 to 7 of each group beside the population's own: every
  // share up to 1, so no bar is ever cut.
  function drawBars(period) {
    const box = $('bars');
    const font = fontPx();
    const height = Math.round(font * 14);
    const word = record && shown ? record.dist : model.dist;
    const named = table.dists.find((d) => d.word === word);
    const dist = { word, shares: named ? named.shares : word.split('/').map(Number) };
    const shares = [dist.shares, period ? period.perceived[0] : null, period ? period.perceived[1] : null];
    const f = chartFrame(box, height, barsAlternative(period, dist), { left: font * 4.2, right: 8, top: font * 0.8, bottom: font * 3.2 });
    const { svg, width, m, plotW, plotH } = f;
    const y = (v) => m.top + plotH * (1 - v);
    yGrid(f, [0, 0.25, 0.5, 0.75, 1], y, { label: (v) => number(v, 2), stroke: () => '#ccc' });
    const axis = make('text', { x: font * 0.9, y: m.top + plotH / 2, 'text-anchor': 'middle', transform: `rotate(-90 ${font * 0.9} ${m.top + plotH / 2})` }, svg);
    axis.textContent = t('axis.shares');
    const slot = plotW / 7;
    const bar = slot / 4;
    const colours = [css('--pop'), css('--in'), css('--out')];
    for (let v = 0; v < 7; v++) {
      const x0 = m.left + v * slot + slot / 8;
      shares.forEach((set, s) => {
        if (!set || set[v] === null) return;
        const x = x0 + s * bar;
        const attributes = { x, y: y(set[v]), width: bar - 2, height: plotH * set[v], fill: colours[s] };
        if (s === 0) Object.assign(attributes, { fill: '#fff', stroke: colours[0], 'stroke-width': 2, 'stroke-dasharray': '3 2' });
        if (s === 2) Object.assign(attributes, { fill: 'url(#hatch)', stroke: colours[2], 'stroke-width': 2 });
        make('rect', attributes, svg);
      });
      xTick(f, m.left + (v + 0.5) * slot, number(v + 1));
    }
    const defs = make('defs', {}, svg);
    const hatch = make('pattern', { id: 'hatch', width: 6, height: 6, patternUnits: 'userSpaceOnUse', patternTransform: 'rotate(45)' }, defs);
    make('rect', { width: 6, height: 6, fill: '#fff' }, hatch);
    make('line', { x1: 0, x2: 0, y1: 0, y2: 6, stroke: colours[2], 'stroke-width': 4 }, hatch);
    make('line', { x1: m.left, x2: width - m.right, y1: y(0), y2: y(0), stroke: '#000' }, svg);
    make('text', { x: m.left + plotW / 2, y: height - font * 0.4, 'text-anchor': 'middle' }, svg).textContent = t('axis.value');
  }

  function seenAt(shares) {
    const values = shares.map((s, v) => (s > 0 ? v + 1 : 0)).filter(Boolean);
    if (values.length === 7) return t('seen.every');
    if (values.length === 1) return t('seen.one', { value: values[0] });
    return t('seen.some', { list: values.slice(0, -1).join(', '), last: values.at(-1) });
  }

  function barsAlternative(period, dist) {
    if (!period) return t('bars.empty', { dist: dist.word });
    const parts = [t('bars.period', { period: period.period })];
    ['ingroup', 'outgroup'].forEach((name, g) => {
      parts.push(period.no_data[g] ? t(`bars.${name}.none`) : t(`bars.${name}.seen`, { where: seenAt(period.perceived[g]) }));
    });
    if (!period.no_data[0] && !period.no_data[1]) {
      parts.push(t('bars.pd', { out: round(period.Pd[1]), in: round(period.Pd[0]) }));
    }
    return parts.join(' ');
  }

  // One statistic over the periods: each group's value, the population's own as a dotted line,
  // y fixed to the statistic's range so that chance does not look like an effect.
  function drawLine(name) {
    const box = $(`line-${name}`);
    const font = fontPx();
    const stat = population.find((s) => s.name === name);
    const periods = record ? record.periods.length : 5;
    const data = record ? record.periods.slice(0, shown) : [];
    const label = lineAlternative(name, stat, data);
    const height = Math.round(font * 13);
    const f = chartFrame(box, height, label, { left: font * 3.4, right: font * 1.2, top: font * 1.8, bottom: font * 2.8 });
    const { svg, width, m, plotW, plotH } = f;
    const x = (p) => m.left + (periods > 1 ? (p - 1) / (periods - 1) : 0.5) * plotW;
    const y = (v) => m.top + plotH * (1 - (v - stat.lowest) / (stat.highest - stat.lowest));
    chartTitle(f, t(`stat.${name}`));
    const span = stat.highest - stat.lowest;
    yGrid(f, [0, 1, 2, 3, 4].map((k) => stat.lowest + (span * k) / 4), y);
    xTicks(f, Array.from({ length: periods }, (_, i) => i + 1), x, t('axis.period'));
    populationLine(f, y(stat.population));
    let placed = null;  // the baseline of the ingroup's value, which the outgroup's keeps clear of
    Groups.forEach((group, g) => {
      const points = data.filter((p) => !p.no_data[g]).map((p) => [x(p.period), y(p[name][g]), p[name][g]]);
      if (points.length > 1) {
        make('polyline', { points: points.map((p) => `${p[0]},${p[1]}`).join(' '), fill: 'none', stroke: group.colour(), 'stroke-width': stroke(), 'stroke-dasharray': group.dash }, svg);
      }
      for (const p of points) marker(group.marker, p[0], p[1], group.colour(), svg);
      const last = points.at(-1);
      if (last) {
        // The ingroup's above its point, the outgroup's below, each on the other side where it
        // would leave the plot for the period ticks or the title, and clear of the other's.
        const side = (up) => last[1] + font * (up ? -0.7 : 1.4);
        let at = side(g === 0);
        if (at > m.top + plotH - font * 0.2 || at < m.top + font * 0.8) at = side(g !== 0);
        if (placed !== null && Math.abs(at - placed) < font * 1.1) at = placed + font * 1.1 * (at < placed ? -1 : 1);
        placed = at;
        // Beside the point: clear of the axis on the first period, of the edge on the last.
        const anchor = points.length === 1 && periods > 1 ? 'start' : 'middle';
        const along = anchor === 'start' ? last[0] + font * 0.6 : Math.min(last[0], width - m.right - font * 2);
        make('text', { x: along, y: at, 'text-anchor': anchor, 'font-weight': 'bold', fill: group.colour() }, svg).textContent = round(last[2]);
      }
    });
  }

  function lineAlternative(name, stat, data) {
    const head = t('line.head', { statistic: t(`stat.${name}`), population: round(stat.population) });
    if (!data.length) return `${head} ${t('line.none')}`;
    const series = ['ingroup', 'outgroup'].map((group, g) =>
      `${t(`group.${group}`)} ${data.map((p) => (p.no_data[g] ? t('no_data') : round(p[name][g]))).join(', ')}`);
    return `${head} ${t('line.periods', { last: data.length, series: series.join('; ') })}`;
  }

  // What the observer did in the period shown, with this run's numbers.
  function periodSentence(period) {
    if (!period) return t('period.none', { periods: record ? record.periods.length : Number(model.periods) });
    const people = period.people;
    const out = (list) => list.filter((p) => people[p - 1].group === 2).length;
    const forgotten = period.met.length - period.kept.length;
    return t(out(period.met) === 1 ? 'period.done.one' : 'period.done.other', { period: period.period, periods: record.periods.length,
      n: people.length, out: period.outgroup.length, met: period.met.length, outMet: out(period.met), forgotten, memory: period.mem_count });
  }

  function drawLesson() {
    if (view !== 'lesson' || !population) return;
    const period = record && shown ? record.periods[shown - 1] : null;
    $('l-period').textContent = phase !== null ? stepSentence() : periodSentence(period);
    drawPeople();
    drawRecall();
    legend($('bars-legend'), true);
    legend($('lines-legend'), true);
    drawBars(period);
    for (const name of Statistics) drawLine(name);
    if (result) drawBatchCharts();
    if (compared) drawCompare();
  }
  let redraw = 0;
  new ResizeObserver(() => {
    cancelAnimationFrame(redraw);
    redraw = requestAnimationFrame(drawLesson);
  }).observe(document.body);

  // ---- Many runs: the same module in a worker, made from the very bytes inlined above. A
  // result keeps the choices it ran with and says so; the choices stay locked while it runs.
  let worker = null;
  let batch = null;   // the batch running: its condition
  let result = null;  // the last batch: its condition and what the engine wrote
  const manyButton = $('many');
  const cancelButton = $('cancel');
  const progress = $('many-progress');

  function batchWorker() {
    if (worker) return worker;
    const source = $('tesmara-module').textContent + '\n' + $('batch-worker').textContent;
    worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
    return worker;
  }

  function runsWanted() {
    const raw = $('runs').value.trim();
    return /^\d+$/.test(raw) && Number(raw) >= 1 && Number(raw) <= MaxRuns ? Number(raw) : null;
  }

  function batchDone(message) {
    const back = batch && batch.kind === 'compare' ? $('compare') : manyButton;
    batch = null;
    manyButton.disabled = false;
    $('compare').disabled = false;
    const hadFocus = document.activeElement === cancelButton;
    cancelButton.hidden = true;
    progress.hidden = true;
    if (hadFocus || document.activeElement === document.body) back.focus();
    setLocked();
    if (message) status.textContent = message;
  }

  // Cancel stops the worker outright: a batch in WebAssembly cannot be asked to stop.
  function cancelBatch(say) {
    if (!batch) return;
    worker.terminate();
    worker = null;
    batchDone(say ? t('many.cancelled') : '');
  }

  function startBatch(kind = 'many') {
    if (batch) return;
    const runs = runsWanted();
    if (runs === null) {
      $('runs-message').textContent = t('runs.bad', { max: MaxRuns, value: $('runs').value });
      $('runs').setAttribute('aria-invalid', 'true');
      return;
    }
    $('runs-message').textContent = '';
    $('runs').removeAttribute('aria-invalid');
    const problem = problemOf(model);
    if (problem) {
      $('runs-message').textContent = t('model.cannot', { problem });
      return;
    }
    let words = wordsOf(model);
    if (kind === 'compare') {
      const shares = $('shares').value.trim();
      const listProblem = checkShares(shares);
      if (listProblem) {
        $('runs-message').textContent = listProblem;
        return;
      }
      words = wordsOf({ ...model, rate: Defaults.rate }) + `rate=${shares}\n`;
    }
    batch = { kind, model: { ...model }, words, shares: $('shares').value.trim(), statistic: $('compare-stat').value,
      runs, seed: seed !== null ? seed : clockSeed() };
    const hadFocus = document.activeElement === manyButton || document.activeElement === $('compare');
    manyButton.disabled = true;
    $('compare').disabled = true;
    cancelButton.hidden = false;
    if (hadFocus) cancelButton.focus();
    progress.hidden = false;
    progress.max = runs;
    progress.value = 0;
    setLocked();
    status.textContent = kind === 'compare' ? t('compare.running', { runs, shares: batch.shares })
      : t('many.running', { runs, condition: conditionName(batch.model) });
    const work = batchWorker();
    const condition = batch;
    work.onmessage = (event) => {
      if ('progress' in event.data) {
        progress.value = event.data.progress;
        return;
      }
      const data = JSON.parse(event.data.json);
      batchDone('');
      if (data.error) {
        status.textContent = t('many.failed.because', { problem: data.error });
        return;
      }
      if (condition.kind === 'compare') {
        compared = { ...condition, data, csv: event.data.csv, text: event.data.text };
        showCompare();
        status.textContent = t('compare.done');
        return;
      }
      result = { ...condition, data, csv: event.data.csv, text: event.data.text };
      showBatch();
      status.textContent = statusSentence();
    };
    work.onerror = () => {
      worker = null;
      batchDone(t('many.failed'));
    };
    work.postMessage({ wasm, words: condition.words, seed: condition.seed, runs });
  }

  // A list of shares, checked by the engine as a batch would take it.
  function checkShares(shares) {
    const values = callJson('_tesmara_statistics', `rate=${shares}\n`);
    if (!values.error || /a run takes one value/.test(values.error)) return '';
    return t('compare.bad', { problem: values.error.replace(/^--rate '[^']*': /, '') });
  }

  // ---- The comparison: per share, the last period's statistic of each group and their gap.
  let compared = null;
  $('compare').addEventListener('click', () => startBatch('compare'));
  const lastOf = (data, group) => {
    const last = Math.max(...data.records.map((r) => r.period));
    return data.records.filter((r) => r.group === group && r.period === last);
  };
  function compareSentence() {
    const name = compared.statistic;
    const gaps = lastOf(compared.data, 'difference');
    const period = gaps[0].period;
    const list = gaps.map((r) => t('compare.at', { value: round(r[`${name}_mean`]), rate: number(r.rate) })).join(', ');
    const told = gaps.filter((r) => r[`${name}_ci95`] !== null && Math.abs(r[`${name}_mean`]) > r[`${name}_ci95`]).length;
    return t('compare.sentence', { period, name, list, told, shares: gaps.length });
  }
  function showCompare() {
    const box = $('compare-result');
    const heading = document.createElement('h3');
    heading.id = 'compare-title';
    heading.textContent = t('compare.title', { name: compared.statistic, shares: compared.shares, runs: compared.runs, seed: compared.seed });
    const sentence = document.createElement('p');
    sentence.className = 'sentence';
    sentence.id = 'compare-sentence';
    sentence.textContent = compareSentence();
    const key = document.createElement('ul');
    key.className = 'legend';
    key.id = 'compare-legend';
    const chart = document.createElement('div');
    chart.className = 'chart';
    chart.id = 'compare-chart';
    const command = document.createElement('p');
    command.className = 'note';
    command.textContent = t('command', { command: commandLine({ ...compared.model, rate: compared.shares }, compared.runs, compared.seed) });
    box.replaceChildren(heading, sentence, key, chart, command);
    $('download-compare').disabled = false;
    drawCompare();
  }
  function drawCompare() {
    const box = $('compare-chart');
    if (!box || !compared) return;
    legend($('compare-legend'), true, true);
    const font = fontPx();
    const name = compared.statistic;
    const stat = callJson('_tesmara_statistics', wordsOf({ ...compared.model, rate: Defaults.rate })).find((x) => x.name === name);
    const rows = Object.fromEntries(['ingroup', 'outgroup', 'difference'].map((g) => [g, lastOf(compared.data, g)]));
    const rates = rows.ingroup.map((r) => r.rate);
    const label = t('compare.alt', { statistic: t(`stat.${name}`), population: round(stat.population),
      list: rates.map((rate, i) => t('compare.alt.item', { rate: number(rate), in: round(rows.ingroup[i][`${name}_mean`]),
        out: round(rows.outgroup[i][`${name}_mean`]), gap: round(rows.difference[i][`${name}_mean`]) })).join('; ') });
    groupsAndGap(box, { label, height: Math.round(font * 24), right: font * 1.5, upper: 0.55, name, stat, rows,
      title: t('compare.axis', { statistic: t(`stat.${name}`) }), reach: stat.highest - stat.lowest, gapTitle: t('axis.gap'),
      along: 'rate', xs: rates, axis: t('axis.share') });
  }
  $('download-compare').addEventListener('click', () => {
    if (!compared) return;
    download(`tesmara-compare-${compared.shares.replace(/[^0-9.]+/g, '_')}-seed${compared.seed}-${compared.runs}runs.csv`,
      new Blob([compared.csv], { type: 'text/csv' }));
  });
  manyButton.addEventListener('click', startBatch);
  cancelButton.addEventListener('click', () => cancelBatch(true));

  const rowsOf = (group) => result.data.records.filter((r) => r.group === group);
  const lastRow = (group) => rowsOf(group).at(-1);

  // What the last period's Pd of the result tells, concluded only from a difference whose
  // interval leaves out zero: less or more varied, unclear, or too few runs to tell (nodata,
  // one, nointerval); with the numbers its sentences say.
  function verdict() {
    const inRow = lastRow('ingroup');
    const outRow = lastRow('outgroup');
    const diff = lastRow('difference');
    const numbers = { period: inRow.period, runs: result.runs, out: round(outRow.Pd_mean), in: round(inRow.Pd_mean) };
    if (inRow.Pd_mean === null || outRow.Pd_mean === null) return { kind: 'nodata', numbers };
    if (diff.Pd_ci95 === null) return { kind: result.runs === 1 ? 'one' : 'nointerval', numbers };
    const low = diff.Pd_mean - diff.Pd_ci95;
    const high = diff.Pd_mean + diff.Pd_ci95;
    Object.assign(numbers, { low: round(low), high: round(high) });
    return { kind: low > 0 ? 'less' : high < 0 ? 'more' : 'unclear', numbers };
  }
  function resultSentence() {
    const { kind, numbers } = verdict();
    return t(`result.${kind}`, numbers);
  }
  // For the live region: one short sentence, the full one stands with the result.
  function statusSentence() {
    const { kind, numbers } = verdict();
    return t(['less', 'more', 'unclear'].includes(kind) ? `done.${kind}` : 'done.few', numbers);
  }

  function markResult() {
    const box = $('many-result');
    if (!result) return;
    const other = !sameModel(result.model, model);
    box.classList.toggle('stale', other);
    $('many-stale').textContent = other
      ? t('many.stale', { then: conditionName(result.model), now: conditionName(model) })
      : '';
  }

  function showBatch() {
    const box = $('many-result');
    const heading = document.createElement('h3');
    heading.id = 'many-title';
    heading.textContent = t(result.runs === 1 ? 'many.title.one' : 'many.title.other', { condition: conditionName(result.model), runs: result.runs, seed: result.seed });
    const stale = document.createElement('p');
    stale.id = 'many-stale';
    stale.className = 'stale-note';
    const sentence = document.createElement('p');
    sentence.className = 'sentence';
    sentence.id = 'many-sentence';
    sentence.textContent = resultSentence();
    const explain = document.createElement('p');
    explain.className = 'note';
    explain.textContent = t('many.explain');
    const key = document.createElement('ul');
    key.className = 'legend';
    key.id = 'many-legend';
    const charts = document.createElement('div');
    charts.className = 'charts lines';
    charts.id = 'many-charts';
    const numbers = document.createElement('details');
    const summary = document.createElement('summary');
    summary.textContent = t('many.numbers');
    numbers.append(summary, batchTable());
    const pre = document.createElement('pre');
    pre.id = 'many-text';
    // Wider than the page: the keyboard must be able to scroll it.
    pre.tabIndex = 0;
    pre.setAttribute('aria-label', t('many.text'));
    pre.textContent = result.text;
    const command = document.createElement('p');
    command.className = 'note';
    command.id = 'many-command';
    command.textContent = t('command', { command: commandLine(result.model, result.runs, result.seed) });
    numbers.append(pre, command);
    box.replaceChildren(heading, stale, sentence, explain, key, charts, numbers);
    $('download-csv').disabled = false;
    drawBatchCharts();
    markResult();
  }

  function batchTable() {
    const { tableElement, body, box } = numbersTable(t(result.runs === 1 ? 'table.caption.one' : 'table.caption.other', { runs: result.runs }),
      [t('table.period'), t('table.group'), t('table.nodata'), ...Statistics], t('many.region'));
    tableElement.id = 'many-table';
    for (const row of result.data.records) {
      const tr = body.insertRow();
      tr.dataset.period = String(row.period);
      tr.dataset.group = row.group;
      tr.insertCell().textContent = String(row.period);
      rowHeader(tr, t(`group.${row.group}`));
      tr.insertCell().textContent = `${number(100 * row.no_data_share, 1)} %`;
      for (const name of Statistics) {
        const td = tr.insertCell();
        td.dataset.key = name;
        const mean = row[`${name}_mean`];
        const ci = row[`${name}_ci95`];
        td.textContent = mean === null ? t('no_data') : ci === null ? round(mean) : `${round(mean)} \u00b1 ${round(ci)}`;
      }
    }
    return box;
  }

  // Per statistic: the groups' means with intervals on the statistic's own range, and below the
  // within-run difference with its interval around zero, within what a difference can be.
  function drawBatchCharts() {
    const box = $('many-charts');
    if (!box || !result) return;
    legend($('many-legend'), true, true);
    const font = fontPx();
    const figures = Statistics.map((name) => {
      const figure = document.createElement('figure');
      const chart = document.createElement('div');
      chart.className = 'chart';
      figure.append(chart);
      return { figure, chart, name };
    });
    box.replaceChildren(...figures.map((f) => f.figure));
    const stats = callJson('_tesmara_statistics', wordsOf(result.model));
    const rows = Object.fromEntries(['ingroup', 'outgroup', 'difference'].map((g) => [g, rowsOf(g)]));
    for (const { chart, name } of figures) {
      const stat = stats.find((s) => s.name === name);
      const span = stat.highest - stat.lowest;
      const diffs = rows.difference.filter((r) => r[`${name}_mean`] !== null);
      let reach = Math.max(...diffs.map((r) => Math.abs(r[`${name}_mean`]) + (r[`${name}_ci95`] ?? 0)), span / 100);
      // A round number just above the largest interval's end, at most what a difference can be.
      const nice = [1, 2, 2.5, 5].flatMap((f) => [-3, -2, -1, 0, 1].map((e) => f * 10 ** e)).sort((a, b) => a - b);
      reach = Math.min(span, nice.find((n) => n >= reach * 1.05) ?? span);
      groupsAndGap(chart, { label: batchAlternative(name, stat), height: Math.round(font * 22), right: font * 1.2, upper: 0.6,
        name, stat, rows, title: t(`stat.${name}`), reach, gapTitle: t('group.difference'),
        along: 'period', xs: rows.ingroup.map((r) => r.period), axis: t('axis.period') });
    }
  }

  // One statistic of many runs against what they varied (the period, the outgroup share): above,
  // each group's mean with its 95 % interval on the statistic's range and the population's own
  // value; below, the within-run difference ingroup - outgroup with its interval around zero,
  // within +/- reach. rows holds each group's rows, xs the values of `along` in them.
  function groupsAndGap(box, { label, height, right, upper, name, stat, rows, title, reach, gapTitle, along, xs, axis }) {
    const font = fontPx();
    const f = chartFrame(box, height, label, { left: font * 3.6, right, top: font * 1.8, bottom: font * 2.8 });
    const { svg, m, plotW } = f;
    const gap = font * 2.2;
    const upperH = (f.plotH - gap) * upper;
    const lowerH = f.plotH - gap - upperH;
    const low = Math.min(...xs);
    const high = Math.max(...xs);
    const x = (v) => m.left + (high > low ? (v - low) / (high - low) : 0.5) * plotW;
    const span = stat.highest - stat.lowest;
    const clamp = (v, a, b) => Math.min(b, Math.max(a, v));
    const yUp = (v) => m.top + upperH * (1 - (clamp(v, stat.lowest, stat.highest) - stat.lowest) / span);
    const lowTop = m.top + upperH + gap;
    const yLow = (v) => lowTop + lowerH * (1 - (clamp(v, -reach, reach) + reach) / (2 * reach));
    chartTitle(f, title);
    yGrid(f, [0, 1, 2].map((k) => stat.lowest + (span * k) / 2), yUp);
    populationLine(f, yUp(stat.population));
    yGrid(f, [-reach, 0, reach], yLow, { label: number, stroke: (v) => (v === 0 ? '#000' : '#ddd') });
    make('text', { x: f.width - m.right, y: lowTop - font * 0.4, 'text-anchor': 'end' }, svg).textContent = gapTitle;
    xTicks(f, xs, x, axis);
    // Each panel's marks in a group that names its plot area (x y width height), each mark
    // with the value it stands at (data-at): what a mark must keep to, and where it may be read.
    const upperMarks = make('g', { 'data-area': `${m.left} ${m.top} ${plotW} ${upperH}` }, svg);
    const lowerMarks = make('g', { 'data-area': `${m.left} ${lowTop} ${plotW} ${lowerH}` }, svg);
    const series = [
      ...Groups.map((g) => ({ ...g, rows: rows[g.name], y: yUp, shift: g.name === 'ingroup' ? -3 : 3, marks: upperMarks })),
      { ...Difference, rows: rows.difference, y: yLow, shift: 0, marks: lowerMarks },
    ];
    for (const s of series) {
      const points = s.rows.filter((r) => r[`${name}_mean`] !== null)
        .map((r) => ({ at: r[along], x: x(r[along]) + s.shift, mean: r[`${name}_mean`], ci: r[`${name}_ci95`] }));
      if (points.length > 1) {
        make('polyline', { points: points.map((p) => `${p.x},${s.y(p.mean)}`).join(' '), fill: 'none', stroke: s.colour(), 'stroke-width': stroke(), 'stroke-dasharray': s.dash }, s.marks);
      }
      for (const p of points) {
        if (p.ci !== null) make('line', { x1: p.x, x2: p.x, y1: s.y(p.mean - p.ci), y2: s.y(p.mean + p.ci), stroke: s.colour(), 'stroke-width': 2, 'data-at': p.at }, s.marks);
        marker(s.marker, p.x, s.y(p.mean), s.colour(), s.marks, 4).dataset.at = String(p.at);
      }
    }
  }

  function batchAlternative(name, stat) {
    const last = (group) => lastRow(group);
    const mean = (row) => round(row[`${name}_mean`]);
    const ci = (row) => (row[`${name}_ci95`] === null ? '' : ` \u00b1 ${round(row[`${name}_ci95`])}`);
    return t('many.alt', { statistic: t(`stat.${name}`), runs: result.runs, period: last('ingroup').period,
      in: mean(last('ingroup')) + ci(last('ingroup')), out: mean(last('outgroup')) + ci(last('outgroup')),
      diff: mean(last('difference')) + ci(last('difference')), population: round(stat.population) });
  }

  // ---- Take it away: the summary's CSV as the companion writes it, a picture of the Lesson
  // view's charts, and a link that holds every choice.
  function download(name, blob) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }
  const fileStem = (values, s) => `tesmara-${values.dist.replace(/\//g, '_')}-${values.rate}-seed${s}`;
  // The companion's command line for a batch of this model.
  const commandLine = (values, runs, s) => `tesmara batch --runs ${runs} --seed ${s}` +
    ['dist', 'rate', ...table.parameters.map((p) => p.name).filter((n) => !['dist', 'rate'].includes(n) && values[n] !== Defaults[n])]
      .map((n) => ` --${n} ${values[n]}`).join('') + ' --format csv';
  $('download-csv').addEventListener('click', () => {
    if (!result) return;
    download(`${fileStem(result.model, result.seed)}-${result.runs}runs.csv`, new Blob([result.csv], { type: 'text/csv' }));
  });

  $('download-picture').addEventListener('click', async () => {
    if (view !== 'lesson') showView('lesson');
    drawLesson();
    const charts = [...document.querySelectorAll('#lesson .chart svg, #many-charts svg')];
    const width = Math.max(...charts.map((c) => Number(c.getAttribute('width'))), 480);
    const font = 16;
    const lines = [t('picture.title', { condition: conditionName(model), seed: seed ?? '\u2014', period: shown, periods: record ? record.periods.length : Number(model.periods) })];
    if (result) lines.push(t('picture.many', { condition: conditionName(result.model), runs: result.runs, seed: result.seed }));
    let y = font * 1.5 * lines.length + 10;
    // The key of the marks, so that the picture reads without the page.
    const key = make('g', {});
    const measure = document.createElement('canvas').getContext('2d');
    measure.font = `${font}px sans-serif`;
    let x = 8;
    const keyY = y + font * 0.6;
    for (const g of [...Groups, { name: 'population', colour: () => css('--pop'), dash: '2 3' }, ...(result ? [Difference] : [])]) {
      const words = t(`group.${g.name}`);
      make('line', { x1: x, x2: x + 32, y1: keyY, y2: keyY, stroke: g.colour(), 'stroke-width': 3, 'stroke-dasharray': g.dash }, key);
      if (g.marker) marker(g.marker, x + 16, keyY, g.colour(), key, 4);
      make('text', { x: x + 38, y: keyY + font * 0.35 }, key).textContent = words;
      x += 38 + measure.measureText(words).width + 20;
    }
    y += font * 1.6;
    const parts = [new XMLSerializer().serializeToString(key)];
    for (const chart of charts) {
      const h = Number(chart.getAttribute('height'));
      const w = Number(chart.getAttribute('width'));
      const copy = chart.cloneNode(true);
      copy.setAttribute('x', '0');
      copy.setAttribute('y', String(y));
      copy.setAttribute('width', String(w));
      copy.setAttribute('height', String(h));
      parts.push(new XMLSerializer().serializeToString(copy));
      y += h + 10;
    }
    const heading = lines.map((line, i) => `<text x="8" y="${font * 1.5 * (i + 1)}" font-size="${font}" font-family="sans-serif" font-weight="bold">${line.replace(/&/g, '&amp;').replace(/</g, '&lt;')}</text>`).join('');
    const svgText = `<svg xmlns="${svgNs}" width="${width}" height="${y}" viewBox="0 0 ${width} ${y}">` +
      `<style>text{font-family:sans-serif;font-size:14px}</style><rect width="100%" height="100%" fill="#fff"/>${heading}${parts.join('')}</svg>`;
    const image = new Image();
    image.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svgText)}`;
    await image.decode();
    const canvas = document.createElement('canvas');
    const scale = 2;
    canvas.width = width * scale;
    canvas.height = y * scale;
    const context = canvas.getContext('2d');
    context.scale(scale, scale);
    context.drawImage(image, 0, 0);
    canvas.toBlob((blob) => download(`${fileStem(model, seed ?? 'none')}.png`, blob), 'image/png');
  });

  $('copy-link').addEventListener('click', async () => {
    const href = linkUrl();
    const box = $('link');
    $('link-box').hidden = false;
    box.value = href;
    try {
      await navigator.clipboard.writeText(href);
      status.textContent = t('link.copied');
    } catch {
      box.select();
      status.textContent = t('link.copy');
    }
  });

  // The language switch: each catalogue under its own name; a change redraws every text.
  const languages = $('lang');
  for (const code of Object.keys(Catalogues)) {
    const option = document.createElement('option');
    option.value = code;
    option.lang = code;
    option.textContent = Catalogues[code]['language.name'];
    languages.append(option);
  }
  languages.value = lang;
  languages.addEventListener('change', () => {
    lang = languages.value;
    applyStaticTexts();
    for (const words of document.querySelectorAll('[data-choice]')) {
      const [g, i] = words.dataset.choice.split(':').map(Number);
      words.textContent = lessonLabel(g, i);
    }
    for (const label of document.querySelectorAll('[data-parameter-label]')) {
      const p = table.parameters.find((x) => x.name === label.dataset.parameterLabel);
      label.textContent = t('parameter.label', { name: p.name, meaning: t(`parameter.${p.name}`), accepted: p.accepted });
    }
    showSeed();
    $('period-tables').replaceChildren();
    if (record) record.periods.slice(0, shown).forEach(addPeriodTable);
    drawLesson();
    if (result) showBatch();
    if (compared) showCompare();
  });
  // The teacher's guide, inside the page so that it travels with it.
  const teachers = () => { $('teachers').hidden = location.hash !== '#teachers'; };
  addEventListener('hashchange', teachers);
  teachers();

  if (urlRuns !== null) $('runs').value = String(urlRuns);
  startScreen();
  needs.hidden = true;
  $('app').hidden = false;
  showView(view);
  applyProjector();
  document.body.dataset.ready = 'true';
})();
