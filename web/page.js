// The page's side of the window: its controls, the run shown period by period with a pause
// that does not block, and many runs in a worker. Every number and every pixel comes from the
// module, which is the program's own model and charts.
'use strict';

(async function () {
  const params = new URLSearchParams(location.search);
  // ?seed=N replays a run; ?pause=ms shortens or lengthens the pause after each period.
  const fixedSeed = /^\d+$/.test(params.get('seed') || '') && Number(params.get('seed')) <= 0xffffffff
    ? Number(params.get('seed')) : null;
  const pauseMs = /^\d+$/.test(params.get('pause') || '') ? Number(params.get('pause')) : 1000;

  const $ = (id) => document.getElementById(id);
  const startButton = $('BitBtn1');
  const endButton = $('BitBtn2');
  const periodBox = $('Edit1');
  const memo = $('Memo1');
  const status = $('status');
  const canvases = [$('GraphPop'), $('GraphPerception'), $('GraphProcess')];

  const M = await TesmaraModule();
  const text = (pointer) => M.UTF8ToString(pointer);

  // The radio groups, built from the model's table of choices.
  const groups = [
    { box: $('DistPop'), name: 'dist' },
    { box: $('OutRate'), name: 'rate' },
  ];
  groups.forEach((group, g) => {
    group.radios = [];
    for (let i = 0; i < M._tesmara_choice_count(g); i++) {
      const label = document.createElement('label');
      const radio = document.createElement('input');
      radio.type = 'radio';
      radio.name = group.name;
      radio.value = String(i);
      radio.dataset.word = text(M._tesmara_choice_text(g, i, 1));
      label.append(radio, text(M._tesmara_choice_text(g, i, 0)));
      group.box.append(label);
      group.radios.push(radio);
    }
  });
  const chosen = (g) => groups[g].radios.findIndex((r) => r.checked);
  const choose = (g, i) => { groups[g].radios[i].checked = true; };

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
    const word = groups[0].radios[chosen(0)].dataset.word;
    canvases[0].setAttribute('aria-label',
      `The population's distribution of the values 1 to 7: ${word}`);
  }

  let running = false;
  let timer = null;
  let seed = null;

  function setRunning(on) {
    running = on;
    startButton.disabled = on;
    for (const group of groups) for (const radio of group.radios) radio.disabled = on;
  }

  // The start screen: the window as it opens, its choices at their defaults.
  function startScreen() {
    clearTimeout(timer);
    timer = null;
    M._tesmara_reset();
    choose(0, M._tesmara_choice_default(0));
    choose(1, M._tesmara_choice_default(1));
    periodBox.value = '';
    memo.value = '';
    status.textContent = '';
    $('period-tables').replaceChildren();
    seed = fixedSeed;
    showSeed();
    setRunning(false);
    describePopulation();
    paint();
  }

  function showSeed() {
    const line = $('seed-line');
    if (seed === null) {
      line.textContent = 'Each run takes its seed from the clock; add ?seed=N to the address to replay a run.';
      return;
    }
    const replay = new URL(location.href);
    replay.searchParams.set('seed', String(seed));
    const link = document.createElement('a');
    link.href = replay.href;
    link.textContent = `?seed=${seed}`;
    line.replaceChildren(`Seed ${seed}. The same run again: open the page with `, link, '.');
  }

  const Statistics = ['M', 'Pd', 'Var'];
  const GroupNames = ['ingroup', 'outgroup'];

  // The shown period's numbers as a table: the charts' text alternative.
  function addPeriodTable(period) {
    const table = document.createElement('table');
    table.className = 'period';
    table.dataset.period = String(period);
    const caption = table.createCaption();
    caption.textContent = `Period ${period}: perceived shares of the values 1 to 7, and M, Pd, Var`;
    const head = table.createTHead().insertRow();
    for (const title of ['Group', '1', '2', '3', '4', '5', '6', '7', ...Statistics]) {
      const th = document.createElement('th');
      th.scope = 'col';
      th.textContent = title;
      head.append(th);
    }
    const body = table.createTBody();
    GroupNames.forEach((name, index) => {
      const g = index + 1;
      const row = body.insertRow();
      row.dataset.group = name;
      const th = document.createElement('th');
      th.scope = 'row';
      th.textContent = name;
      row.append(th);
      const noData = M._tesmara_no_data(g) !== 0;
      const cell = (key, value) => {
        const td = row.insertCell();
        td.dataset.key = key;
        // The digits `tesmara run` writes: the shortest that read back as the same number.
        td.textContent = noData ? 'no data' : String(value);
      };
      for (let v = 1; v <= 7; v++) cell(`p${v}`, M._tesmara_perceived(g, v));
      Statistics.forEach((name, s) => cell(name, M._tesmara_statistic(s + 1, g)));
    });
    $('period-tables').append(table);
  }

  function showNextPeriod() {
    const period = M._tesmara_step();
    if (period === 0) {
      for (const line of text(M._tesmara_memo()).split('\n')) {
        if (line) memo.value += (memo.value ? '\n' : '') + line;
      }
      status.textContent = `Run ended: ${text(M._tesmara_memo()).trim()}`;
      setRunning(false);
      timer = null;
      return;
    }
    periodBox.value = String(period);
    paint();
    addPeriodTable(period);
    status.textContent = `Period ${period}`;
    timer = setTimeout(showNextPeriod, pauseMs);
  }

  function start() {
    if (running) return;
    setRunning(true);
    seed = fixedSeed !== null ? fixedSeed : clockSeed();
    showSeed();
    $('period-tables').replaceChildren();
    M._tesmara_start(seed, chosen(0), chosen(1));
    showNextPeriod();
  }

  // Folded so that runs started within the same millisecond's neighbours differ.
  function clockSeed() {
    const ms = Math.floor(performance.timeOrigin + performance.now());
    return (ms ^ Math.floor(ms / 0x100000000)) >>> 0;
  }

  startButton.addEventListener('click', start);
  // A page cannot close its tab: End returns to the start screen, stopping a run shown.
  endButton.addEventListener('click', startScreen);
  for (const radio of groups[0].radios) {
    radio.addEventListener('change', () => {
      M._tesmara_draw_population(chosen(0));
      describePopulation();
      paint();
    });
  }
  // Enter starts, wherever the focus is but on a control that takes Enter itself.
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || event.defaultPrevented) return;
    const target = event.target;
    if (target instanceof HTMLButtonElement || target instanceof HTMLTextAreaElement ||
        target instanceof HTMLAnchorElement || target.tagName === 'SUMMARY' || target.id === 'runs') return;
    event.preventDefault();
    start();
  });

  // Many runs: the same module in a worker, made from the very bytes inlined above.
  let worker = null;
  const manyButton = $('many');
  const progress = $('many-progress');

  function batchWorker() {
    if (worker) return worker;
    const source = $('tesmara-module').textContent + '\n' + $('batch-worker').textContent;
    worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
    return worker;
  }

  // A summary line of `tesmara batch`'s text: its group and, per statistic, the mean, the
  // interval's half-width and the population's value as written there.
  function parseBatchLine(line) {
    const head = line.match(/^(\S+)\s+(\S+)%\s+(\d+)\s+(\d+)\s+(\S+)\s+(\S+)%\s+(.*)$/);
    if (!head) return null;
    const tokens = head[7].trim().split(/\s+/);
    const cells = [];
    for (let i = 0; i < tokens.length;) {
      const cell = { mean: null, ci: null, truth: null };
      if (tokens[i] === 'no' && tokens[i + 1] === 'data') {
        i += 2;
      } else {
        cell.mean = tokens[i++];
        if (tokens[i] === '\u00b1') { cell.ci = tokens[i + 1]; i += 2; }
      }
      if (tokens[i] && tokens[i].startsWith('(')) { cell.truth = tokens[i].slice(1, -1); i++; }
      cells.push(cell);
    }
    return { period: Number(head[4]), group: head[5], noData: head[6], cells };
  }

  function showBatch(batchText, runs) {
    const rows = batchText.split('\n').slice(2).map(parseBatchLine).filter(Boolean);
    const result = $('many-result');
    const table = document.createElement('table');
    table.id = 'many-table';
    table.createCaption().textContent =
      `Mean over ${runs} runs \u00b1 half-width of the 95 % interval; difference = ingroup \u2212 outgroup within each run`;
    const head = table.createTHead().insertRow();
    for (const title of ['Period', 'Group', 'Runs without data', ...Statistics]) {
      const th = document.createElement('th');
      th.scope = 'col';
      th.textContent = title;
      head.append(th);
    }
    const body = table.createTBody();
    for (const row of rows) {
      const tr = body.insertRow();
      tr.dataset.period = String(row.period);
      tr.dataset.group = row.group;
      tr.insertCell().textContent = String(row.period);
      const th = document.createElement('th');
      th.scope = 'row';
      th.textContent = row.group;
      tr.append(th);
      tr.insertCell().textContent = `${row.noData}%`;
      row.cells.forEach((cell, s) => {
        const td = tr.insertCell();
        td.dataset.key = Statistics[s];
        td.textContent = cell.mean === null ? 'no data'
          : cell.ci === null ? cell.mean : `${cell.mean} \u00b1 ${cell.ci}`;
      });
    }
    const sentence = document.createElement('p');
    sentence.className = 'plain';
    sentence.id = 'many-sentence';
    sentence.textContent = sayVariety(rows);
    const raw = document.createElement('details');
    const summary = document.createElement('summary');
    summary.textContent = 'As tesmara batch writes it';
    const pre = document.createElement('pre');
    pre.id = 'many-text';
    // Wider than the page: the keyboard must be able to scroll it.
    pre.tabIndex = 0;
    pre.setAttribute('aria-label', 'The runs as tesmara batch writes them');
    pre.textContent = batchText;
    const command = document.createElement('p');
    command.className = 'note';
    command.textContent = `The same with the program: tesmara batch --runs ${runs} --seed ${batchSeed}` +
      ` --dist ${groups[0].radios[chosen(0)].dataset.word} --rate ${groups[1].radios[chosen(1)].dataset.word}`;
    raw.append(summary, pre, command);
    result.replaceChildren(sentence, batchChart(rows, runs), table, raw);
  }

  // A small picture of the table: each statistic's mean by period with its interval, the
  // ingroup in teal and the outgroup in red as in the window's charts.
  function batchChart(rows, runs) {
    const svgNs = 'http://www.w3.org/2000/svg';
    const make = (name, attributes, parent) => {
      const element = document.createElementNS(svgNs, name);
      for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, String(value));
      parent?.append(element);
      return element;
    };
    const width = 210;
    const height = 150;
    const margin = { left: 34, right: 8, top: 20, bottom: 22 };
    const svg = make('svg', {
      id: 'many-chart', role: 'img', width: width * Statistics.length, height,
      viewBox: `0 0 ${width * Statistics.length} ${height}`,
      'aria-label': `M, Pd and Var of ingroup (teal) and outgroup (red) by period, mean over ${runs} runs with ` +
        '95 % intervals; the numbers are in the table below',
    });
    const periods = [...new Set(rows.map((r) => r.period))];
    Statistics.forEach((name, s) => {
      const panel = make('g', { transform: `translate(${s * width},0)` }, svg);
      const series = ['ingroup', 'outgroup'].map((group) => rows
        .filter((r) => r.group === group && r.cells[s].mean !== null)
        .map((r) => ({ period: r.period, mean: Number(r.cells[s].mean), ci: Number(r.cells[s].ci || 0) })));
      const values = series.flat().flatMap((p) => [p.mean - p.ci, p.mean + p.ci]);
      let low = Math.min(...values);
      let high = Math.max(...values);
      if (!(high > low)) { low -= 0.5; high += 0.5; }
      const x = (period) => margin.left + (period - 1) * (width - margin.left - margin.right) / Math.max(1, periods.length - 1);
      const y = (value) => height - margin.bottom - (value - low) / (high - low) * (height - margin.top - margin.bottom);
      make('text', { x: margin.left, y: 13, 'font-weight': 'bold' }, panel).textContent = name;
      make('line', { x1: margin.left, x2: margin.left, y1: margin.top, y2: height - margin.bottom, stroke: '#000080' }, panel);
      make('line', { x1: margin.left, x2: width - margin.right, y1: height - margin.bottom, y2: height - margin.bottom, stroke: '#000080' }, panel);
      for (const value of [low, high]) {
        make('text', { x: margin.left - 3, y: y(value) + 4, 'text-anchor': 'end', 'font-size': 10 }, panel)
          .textContent = value.toFixed(2);
      }
      for (const period of periods) {
        make('text', { x: x(period), y: height - 8, 'text-anchor': 'middle', 'font-size': 10 }, panel).textContent = String(period);
      }
      series.forEach((points, g) => {
        const colour = g === 0 ? '#008080' : '#ff0000';
        const shift = g === 0 ? -2 : 2;  // side by side, so that equal intervals both show
        make('polyline', {
          points: points.map((p) => `${x(p.period) + shift},${y(p.mean)}`).join(' '),
          fill: 'none', stroke: colour, 'stroke-width': 2,
        }, panel);
        for (const p of points) {
          make('line', { x1: x(p.period) + shift, x2: x(p.period) + shift, y1: y(p.mean - p.ci), y2: y(p.mean + p.ci), stroke: colour }, panel);
        }
      });
    });
    return svg;
  }

  // The last period's Pd in one plain sentence; the within-run difference's interval says
  // whether the outgroup is seen as less varied, more varied, or neither.
  function sayVariety(rows) {
    const last = Math.max(...rows.map((r) => r.period));
    const find = (group) => rows.find((r) => r.period === last && r.group === group);
    const pd = Statistics.indexOf('Pd');
    const inPd = find('ingroup')?.cells[pd];
    const outPd = find('outgroup')?.cells[pd];
    const diff = find('difference')?.cells[pd];
    if (!inPd || !outPd || inPd.mean === null || outPd.mean === null) {
      return `In period ${last} a group had no data in every run.`;
    }
    const numbers = `Pd ${outPd.mean} against ${inPd.mean}`;
    if (diff && diff.mean !== null && diff.ci !== null) {
      const low = Number(diff.mean) - Number(diff.ci);
      const high = Number(diff.mean) + Number(diff.ci);
      if (low > 0) return `In period ${last} the outgroup is seen as less varied: ${numbers}.`;
      if (high < 0) return `In period ${last} the outgroup is seen as more varied: ${numbers}.`;
    }
    return `In period ${last} the outgroup is seen as about as varied as the ingroup: ${numbers}.`;
  }

  let batchSeed = 0;
  manyButton.addEventListener('click', () => {
    const runs = Math.floor(Number($('runs').value));
    if (!(runs >= 1 && runs <= 100000)) {
      $('many-result').textContent = 'Runs: a whole number from 1 to 100000.';
      return;
    }
    batchSeed = seed !== null ? seed : clockSeed();
    manyButton.disabled = true;
    progress.hidden = false;
    progress.max = runs;
    progress.value = 0;
    $('many-result').textContent = `Running ${runs} runs\u2026`;
    const work = batchWorker();
    work.onmessage = (event) => {
      if ('progress' in event.data) {
        progress.value = event.data.progress;
        return;
      }
      manyButton.disabled = false;
      progress.hidden = true;
      if (event.data.text) {
        showBatch(event.data.text, runs);
      } else {
        $('many-result').textContent = 'The runs failed.';
      }
    };
    work.onerror = () => {
      manyButton.disabled = false;
      progress.hidden = true;
      $('many-result').textContent = 'The runs failed.';
    };
    work.postMessage({ seed: batchSeed, runs, dist: chosen(0), rate: chosen(1) });
  });

  startScreen();
  document.body.dataset.ready = 'true';
})();
