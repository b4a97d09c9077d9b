// The web player in a real browser: Debian's chromium, headless, against build-web/ served
// on 127.0.0.1. The page's pictures are held against the headless program's, its sound
// against the tone it should be, and its controls, states and load errors are worked the
// way a visitor would.
import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';

import * as h from './harness.mjs';

let server, browser;
before(async () => {
  server = await h.serve();
  browser = await h.launch();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

async function freshPage(query) {
  const context = await browser.newContext({viewport: {width: 1000, height: 800}});
  return h.open(context, server.url, query);
}

describe('the picture', () => {
  test('after an exact number of frames equals the headless program\'s screenshot', async () => {
    for (const frames of [1, 600]) {
      const page = await freshPage(`?frames=${frames}&pause`);
      const width = await page.evaluate(() => document.getElementById('screen').width);
      const height = await page.evaluate(() => document.getElementById('screen').height);
      assert.deepEqual([width, height], [320, 240]);
      const expected = h.pictureAsRgba(h.programScreenshot(h.DEMO, frames), width, height);
      const got = await h.canvasPixels(page);
      assert.equal(h.pixelsDiffering(got, expected), 0, `frame ${frames}`);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    }
  });

  test('is scaled by a whole number, centred, with square pixels', async () => {
    const page = await freshPage('?frames=1&pause');
    const box = await page.evaluate(() => {
      const r = document.getElementById('screen').getBoundingClientRect();
      const s = document.getElementById('stage').getBoundingClientRect();
      return {w: r.width, h: r.height, left: r.left - s.left, right: s.right - r.right,
              top: r.top - s.top, bottom: s.bottom - r.bottom, rendering: getComputedStyle(document.getElementById('screen')).imageRendering};
    });
    assert.ok(box.w % 320 === 0 && box.w / 320 === box.h / 240 && box.w >= 640, JSON.stringify(box));
    assert.ok(Math.abs(box.left - box.right) <= 1 && Math.abs(box.top - box.bottom) <= 1, JSON.stringify(box));
    assert.equal(box.rendering, 'pixelated');
    await page.context().close();
  });
});
