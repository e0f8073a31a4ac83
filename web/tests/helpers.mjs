// What the page's tests share: the programs and files under test, the companion's answers,
// PNG decoding, a local server and the browser.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const TesmaraBin = process.env.TESMARA_BIN || join(root, 'build', 'bin', 'tesmara');
export const PagePath = process.env.TESMARA_PAGE || join(root, 'build-web', 'tesmara.html');
export const ModulePath = process.env.TESMARA_MODULE || join(root, 'build-web', 'tesmara_module.js');

export const Dists = ['bell', 'skew', 'bimodal'];
export const Rates = [5, 10, 20, 40];
export const AllChoices = Dists.flatMap((dist, d) => Rates.map((rate, r) => ({ dist, d, rate, r })));
export const PanelFiles = ['population.png', 'perception.png', 'process.png'];

export function tesmara(args) {
  return execFileSync(TesmaraBin, args, {
    encoding: 'utf8',
    env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' },
  });
}

export function runJson(seed, dist, rate) {
  return JSON.parse(tesmara(['run', '--seed', String(seed), '--dist', dist, '--rate', String(rate),
    '--format', 'json']));
}

export function batchText(runs, seed, dist, rate) {
  return tesmara(['batch', '--runs', String(runs), '--seed', String(seed), '--dist', dist,
    '--rate', String(rate)]);
}

// The three panels `tesmara render` draws of a run, decoded to RGBA.
export function renderPanels(seed, dist, rate) {
  const dir = mkdtempSync(join(tmpdir(), 'tesmara-render-'));
  try {
    tesmara(['render', '--seed', String(seed), '--dist', dist, '--rate', String(rate), '--output', dir]);
    return PanelFiles.map((file) => decodePng(readFileSync(join(dir, file))));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// A PNG of 8-bit RGB or RGBA, not interlaced (what Qt writes of the panels), as RGBA bytes.
export function decodePng(file) {
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (at < file.length) {
    const length = file.readUInt32BE(at);
    const type = file.toString('latin1', at + 4, at + 8);
    const body = file.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, , , interlace] = body.subarray(8, 13);
      if (depth !== 8 || interlace !== 0 || (colour !== 2 && colour !== 6)) {
        throw new Error(`PNG not 8-bit RGB(A) without interlace: depth ${depth}, colour ${colour}`);
      }
      channels = colour === 2 ? 3 : 4;
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const left = x >= channels ? rows[y * stride + x - channels] : 0;
      const up = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const corner = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - corner;
        const pa = Math.abs(p - left);
        const pb = Math.abs(p - up);
        const pc = Math.abs(p - corner);
        predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
      }
      rows[y * stride + x] = (line[x] + predicted) & 0xff;
    }
  }
  const rgba = Buffer.alloc(width * height * 4);
  for (let i = 0; i < width * height; i++) {
    rgba[i * 4] = rows[i * channels];
    rgba[i * 4 + 1] = rows[i * channels + 1];
    rgba[i * 4 + 2] = rows[i * channels + 2];
    rgba[i * 4 + 3] = channels === 4 ? rows[i * channels + 3] : 255;
  }
  return { width, height, rgba };
}

// Empty when the pictures agree; else their sizes or the first pixel that differs.
export function firstDifference(drawn, stored) {
  if (drawn.width !== stored.width || drawn.height !== stored.height) {
    return `drawn ${drawn.width}x${drawn.height}, stored ${stored.width}x${stored.height}`;
  }
  for (let i = 0; i < stored.rgba.length; i++) {
    if (drawn.rgba[i] !== stored.rgba[i]) {
      const pixel = Math.floor(i / 4);
      const rgb = (p) => Array.from(p.rgba.subarray(pixel * 4, pixel * 4 + 4)).join(',');
      return `pixel ${pixel % stored.width},${Math.floor(pixel / stored.width)}: drawn ${rgb(drawn)}, stored ${rgb(stored)}`;
    }
  }
  return '';
}

// As the page makes it: the factory given the WebAssembly's bytes.
export async function loadModule() {
  const require = createRequire(import.meta.url);
  const factory = require(ModulePath);
  return factory({ wasmBinary: readFileSync(ModulePath.replace(/\.js$/, '.wasm')) });
}

// Serves the page alone on 127.0.0.1 at a free port, under /tesmara.html and, with this
// Content-Security-Policy, under /strict/<name>.html; close() stops it.
export async function servePage(policies = {}) {
  const page = readFileSync(PagePath);
  const server = createServer((request, response) => {
    const path = new URL(request.url, 'http://localhost').pathname;
    const strict = path.match(/^\/strict\/(\w+)\.html$/);
    if (strict && policies[strict[1]]) {
      response.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'content-security-policy': policies[strict[1]] });
      response.end(page);
    } else if (path === '/tesmara.html') {
      response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      response.end(page);
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/tesmara.html`,
    strictUrl: (name) => `http://127.0.0.1:${port}/strict/${name}.html`,
    close: () => new Promise((done) => { server.closeAllConnections?.(); server.close(done); }),
  };
}

export async function launchBrowser() {
  const { chromium } = await import('playwright-core');
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox'],
  });
}

export const AxeSource = () => readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
