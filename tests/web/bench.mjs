// The web player's figures, printed for the bench label (no figure is a pass or a fail):
// the download's size, the time from the page's load to its first frame, the page's
// frames a second paced, and 6,000 frames unpaced in the page (?bench=6000).
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import * as h from './harness.mjs';

const size = (name) => fs.statSync(path.join(h.WEB, name)).size;
const gzipped = (name) => zlib.gzipSync(fs.readFileSync(path.join(h.WEB, name)), {level: 9}).length;
const kib = (n) => (n / 1024).toFixed(1) + ' KiB';
const files = ['kiv5200.wasm', 'kiv5200.js'];
const raw = files.reduce((a, f) => a + size(f), 0), packed = files.reduce((a, f) => a + gzipped(f), 0);
console.log(`web player: kiv5200.wasm ${kib(size('kiv5200.wasm'))}, kiv5200.js ${kib(size('kiv5200.js'))}: ` +
            `${kib(raw)} together, ${kib(packed)} gzipped (limits 512 KiB and 200 KiB)`);

const server = await h.serve();
const browser = await h.launch();
try {
  const firsts = [];
  for (let i = 0; i < 5; ++i) {
    const context = await browser.newContext();
    const page = await h.open(context, server.url, '');
    await page.waitForFunction(() => window.kiv5200.firstFrameMs !== undefined);
    firsts.push(await page.evaluate(() => window.kiv5200.firstFrameMs));
    if (i === 0) {
      const f0 = await page.evaluate(() => [window.kiv5200.frames, performance.now()]);
      await page.waitForTimeout(5000);
      const f1 = await page.evaluate(() => [window.kiv5200.frames, performance.now()]);
      console.log(`web player: paced, ${((f1[0] - f0[0]) / ((f1[1] - f0[1]) / 1000)).toFixed(2)} frames a second (the console's 59.92)`);
    }
    await context.close();
  }
  firsts.sort((a, b) => a - b);
  console.log(`web player: first frame ${firsts[2].toFixed(0)} ms after the page's navigation began ` +
              `(median of 5; ${firsts.map((t) => t.toFixed(0)).join(', ')})`);
  const context = await browser.newContext();
  const page = await h.open(context, server.url, '?bench=6000');
  const b = await page.evaluate(() => window.kiv5200.bench);
  console.log(`web player: ${b.frames} frames unpaced in ${b.seconds.toFixed(2)} s: ${b.fps.toFixed(0)} frames a second, ` +
              `${b.realTime.toFixed(1)} x real time`);
  await context.close();
} finally {
  await browser.close();
  await server.close();
}
