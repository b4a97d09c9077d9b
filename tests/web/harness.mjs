// What the web player's tests share: the built page served on 127.0.0.1 by a small server
// that the test starts and stops (the test cartridges beside it under /carts/, so that
// ?cart= finds them on the same site), Debian's chromium driven headless by playwright-core,
// the headless program's runs to compare with, and an 8-bit paletted PNG reader for its
// screenshots.
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import {chromium} from 'playwright-core';

const here = path.dirname(new URL(import.meta.url).pathname);
export const SOURCE = path.resolve(here, '../..');
export const BUILD = process.env.KIV_BUILD || path.join(SOURCE, 'build');
export const WEB = process.env.KIV_WEB || path.join(SOURCE, 'build-web');
export const PROGRAM = path.join(BUILD, 'kiv5200');
export const DEMO = path.join(BUILD, 'rom', 'demo.bin');
export const CARTS = path.join(BUILD, 'carts');

const TYPES = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.css': 'text/css'};

// Serves `WEB` at / and the test cartridges at /carts/; nothing outside those folders.
export async function serve() {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    let root = WEB, name = decodeURIComponent(url.pathname);
    if (name.startsWith('/carts/')) { root = CARTS; name = name.slice('/carts'.length); }
    if (name === '/') name = '/index.html';
    const file = path.join(root, path.normalize(name));
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      response.end('not found');
      return;
    }
    response.writeHead(200, {'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
                             'Cache-Control': 'no-store'});
    response.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((r) => server.close(r))};
}

// The browser: Debian's chromium, headless, with nothing of its own going to the network.
export async function launch() {
  return chromium.launch({
    executablePath: process.env.KIV_CHROMIUM || '/usr/lib/chromium/chromium',
    headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'],
  });
}

// A page of the player at `query`, waited on until the machine runs.
export async function open(context, base, query = '') {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.errors = errors;
  await page.goto(base + query);
  await page.waitForFunction(() => window.kiv5200 && window.kiv5200.ready, null, {timeout: 20000});
  return page;
}

// The canvas's pixels as RGBA bytes.
export async function canvasPixels(page) {
  const data = await page.evaluate(() => {
    const c = document.getElementById('screen');
    return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data);
  });
  return Uint8Array.from(data);
}

export function scratch(prefix) { return fs.mkdtempSync(path.join(os.tmpdir(), prefix)); }

// The headless program's picture of `cart` after `frames` frames, with its own BIOS.
export function programScreenshot(cart, frames) {
  const dir = scratch('kivweb-');
  const shot = path.join(dir, 'shot.png');
  try {
    execFileSync(PROGRAM, ['--headless', '--frames', String(frames), '--screenshot', shot, cart],
                 {cwd: dir, stdio: ['ignore', 'ignore', 'ignore']});
    return readPng8(shot);
  } finally {
    fs.rmSync(dir, {recursive: true, force: true});
  }
}

// The high-quality sound of the same run, as 48 kHz samples.
export function programSoundHq(cart, frames) {
  const dir = scratch('kivweb-');
  const wav = path.join(dir, 'hq.wav');
  execFileSync(PROGRAM, ['--headless', '--frames', String(frames), '--wav-hq', wav, cart],
               {cwd: dir, stdio: ['ignore', 'ignore', 'ignore']});
  const bytes = fs.readFileSync(wav);
  fs.rmSync(dir, {recursive: true, force: true});
  const samples = new Int16Array(bytes.buffer, bytes.byteOffset + 44, (bytes.length - 44) >> 1);
  return Float32Array.from(samples, (s) => s / 32768);
}

// An 8-bit paletted PNG: its size, pixel values and palette (RGB triples).
export function readPng8(file) {
  const b = fs.readFileSync(file);
  let at = 8, width = 0, height = 0, palette = null;
  const idat = [];
  while (at < b.length) {
    const length = b.readUInt32BE(at), type = b.toString('latin1', at + 4, at + 8);
    const body = b.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[9] !== 3) throw new Error(file + ': not an 8-bit paletted PNG');
    } else if (type === 'PLTE') palette = body;
    else if (type === 'IDAT') idat.push(body);
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const pixels = new Uint8Array(width * height);
  const stride = width + 1;
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * stride], row = raw.subarray(y * stride + 1, (y + 1) * stride);
    const up = y ? pixels.subarray((y - 1) * width, y * width) : new Uint8Array(width);
    const out = pixels.subarray(y * width, (y + 1) * width);
    for (let x = 0; x < width; ++x) {
      const a = x ? out[x - 1] : 0, c = up[x], d = x ? up[x - 1] : 0;
      let p = 0;
      if (filter === 1) p = a;
      else if (filter === 2) p = c;
      else if (filter === 3) p = (a + c) >> 1;
      else if (filter === 4) {
        const q = a + c - d, pa = Math.abs(q - a), pb = Math.abs(q - c), pc = Math.abs(q - d);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? c : d;
      }
      out[x] = (row[x] + p) & 0xFF;
    }
  }
  return {width, height, pixels, palette};
}

// The program's picture as the canvas shows it: its first `width` columns through the palette.
export function pictureAsRgba(png, width, height) {
  const out = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      const v = png.pixels[y * png.width + x], o = (y * width + x) * 4;
      out[o] = png.palette[3 * v]; out[o + 1] = png.palette[3 * v + 1]; out[o + 2] = png.palette[3 * v + 2]; out[o + 3] = 255;
    }
  return out;
}

// How many pixels two RGBA pictures differ in.
export function pixelsDiffering(a, b) {
  let n = 0;
  for (let i = 0; i < a.length; i += 4)
    if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) ++n;
  return n;
}
