// The web player in a real browser: Debian's chromium, headless, against build-web/ served
// on 127.0.0.1. The page's pictures are held against the headless program's, its sound
// against the tone it should be, and its controls, states and load errors are worked the
// way a visitor would.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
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

test('the download: kiv5200.wasm and kiv5200.js at most 512 KiB together, 200 KiB gzipped', () => {
  const files = ['kiv5200.wasm', 'kiv5200.js'].map((f) => fs.readFileSync(path.join(h.WEB, f)));
  const raw = files.reduce((a, b) => a + b.length, 0);
  const packed = files.reduce((a, b) => a + zlib.gzipSync(b, {level: 9}).length, 0);
  assert.ok(raw <= 512 * 1024 && packed <= 200 * 1024, `${raw} bytes, ${packed} gzipped`);
});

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
    await page.click('#fullscreen');
    await page.waitForFunction(() => document.fullscreenElement === document.getElementById('stage'));
    await page.context().close();
  });
});

// Frequency of a steady tone: the mean period between rising zero crossings (placed between
// samples), of the periods within 5 % of the median, so that a skipped stretch of the
// stream does not count.
function pitch(samples, rate) {
  const crossings = [];
  for (let i = 1; i < samples.length; ++i)
    if (samples[i - 1] < 0 && samples[i] >= 0) crossings.push(i - 1 + samples[i - 1] / (samples[i - 1] - samples[i]));
  const periods = crossings.slice(1).map((t, i) => t - crossings[i]);
  const median = [...periods].sort((a, b) => a - b)[periods.length >> 1];
  const kept = periods.filter((p) => Math.abs(p - median) < median * 0.05);
  return rate / (kept.reduce((a, b) => a + b, 0) / kept.length);
}
const loudness = (s) => Math.sqrt(s.reduce((a, v) => a + v * v, 0) / s.length);

// The worklet's output from now for `seconds`, as the page captured it.
async function listen(page, seconds) {
  await page.evaluate(() => { window.kiv5200.captured.length = 0; });
  await page.waitForTimeout(seconds * 1000);
  const [samples, rate] = await page.evaluate(() => [window.kiv5200.captured.slice(), window.kiv5200.sampleRate]);
  return {samples: Float32Array.from(samples), rate};
}

describe('the sound', () => {
  test('the worklet plays a steady tone at its pitch, resampled to the context\'s rate', async () => {
    const expected = pitch(h.programSoundHq(`${h.CARTS}/steadytone.bin`, 120), 48000);
    assert.ok(Math.abs(expected - 1789773 / 2688) < 0.5, `the program's tone: ${expected} Hz`);
    for (const rate of [48000, 44100]) {
      const page = await freshPage(`?cart=carts/steadytone.bin&capture&audiorate=${rate}`);
      await page.keyboard.press('Shift');  // sound starts with a key
      await page.waitForFunction(() => window.kiv5200.captured && window.kiv5200.captured.length > 4800);
      const {samples, rate: got} = await listen(page, 2);
      assert.equal(got, rate);
      assert.ok(samples.length >= rate * 1.8, `${samples.length} samples in 2 s`);
      assert.ok(loudness(samples) > 0.05, `loudness ${loudness(samples)}`);
      const heard = pitch(samples, rate);
      assert.ok(Math.abs(heard - expected) / expected < 0.001, `${heard} Hz at ${rate} Hz, the program's ${expected} Hz`);
      await page.context().close();
    }
  });
});

describe('the controls', () => {
  const SHIP_X = 0x83, SHIP_Y = 0x84;
  const ship = (page) => page.evaluate(([x, y]) => [window.kiv5200.peek(x), window.kiv5200.peek(y)], [SHIP_X, SHIP_Y]);
  const frames = (page) => page.evaluate(() => window.kiv5200.frames);
  const waitFrames = async (page, n) => {
    const until = (await frames(page)) + n;
    await page.waitForFunction((u) => window.kiv5200.frames >= u, until);
  };
  // Frequency of the strongest tone in the captured sound, by the same crossings.
  async function noteAfter(page, act) {
    await page.evaluate(() => { window.kiv5200.captured.length = 0; });
    await act();
    await page.waitForTimeout(400);
    const [samples, rate] = await page.evaluate(() => [window.kiv5200.captured.slice(), window.kiv5200.sampleRate]);
    const s = Float32Array.from(samples);
    return loudness(s) > 0.01 ? pitch(s, rate) : 0;
  }

  test('keys start the demo, fly the ship and play keypad notes', async () => {
    const page = await freshPage('?capture');
    await waitFrames(page, 130);
    await page.keyboard.press('Enter');
    await waitFrames(page, 30);
    const title = await h.canvasPixels(page);
    const start = await ship(page);
    await page.keyboard.down('ArrowRight');
    await page.keyboard.down('ArrowUp');
    await waitFrames(page, 20);
    await page.keyboard.up('ArrowRight');
    await page.keyboard.up('ArrowUp');
    const moved = await ship(page);
    assert.ok(moved[0] > start[0] && moved[1] < start[1], `ship ${start} to ${moved}`);
    assert.ok(h.pixelsDiffering(title, await h.canvasPixels(page)) > 0);
    const five = await noteAfter(page, () => page.keyboard.press('5'));
    assert.ok(Math.abs(five - 887) < 887 * 0.01, `keypad 5: ${five} Hz`);
    await page.context().close();
  });

  test('a scripted gamepad in the standard mapping does the same', async () => {
    const context = await browser.newContext({viewport: {width: 1000, height: 800}});
    // The gamepad the page reads: buttons and axes set by the test.
    await context.addInitScript(() => {
      const pad = {id: 'scripted', index: 0, connected: true, mapping: 'standard', timestamp: 0,
                   axes: [0, 0, 0, 0], buttons: Array.from({length: 17}, () => ({pressed: false, value: 0}))};
      window.scriptedPad = pad;
      navigator.getGamepads = () => [pad, null, null, null];
    });
    const page = await h.open(context, server.url, '?capture');
    const setButton = (i, on) => page.evaluate(([b, v]) => { window.scriptedPad.buttons[b] = {pressed: v, value: v ? 1 : 0}; }, [i, on]);
    await page.mouse.click(10, 10);  // sound starts with a click
    await waitFrames(page, 130);
    await setButton(9, true);   // Start
    await waitFrames(page, 2);
    await setButton(9, false);
    await waitFrames(page, 30);
    const start = await ship(page);
    await page.evaluate(() => { window.scriptedPad.axes[0] = 1; });  // left stick right
    await setButton(13, true);  // d-pad down
    await waitFrames(page, 20);
    await page.evaluate(() => { window.scriptedPad.axes[0] = 0; });
    await setButton(13, false);
    const moved = await ship(page);
    assert.ok(moved[0] > start[0] && moved[1] > start[1], `ship ${start} to ${moved}`);
    const one = await noteAfter(page, async () => {
      await setButton(4, true);  // left shoulder: keypad 1
      await waitFrames(page, 2);
      await setButton(4, false);
    });
    assert.ok(Math.abs(one - 523) < 523 * 0.01, `keypad 1: ${one} Hz`);
    await context.close();
  });

  test('the on-screen stick and keypad do the same', async () => {
    const page = await freshPage('?touch');
    await waitFrames(page, 130);
    await page.click('#touch-keypad [data-key=START]');
    await waitFrames(page, 30);
    const start = await ship(page);
    const box = await page.locator('#touch-stick').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2, box.y);  // up, all the way
    await waitFrames(page, 20);
    await page.mouse.up();
    const moved = await ship(page);
    assert.ok(moved[0] === start[0] && moved[1] < start[1], `ship ${start} to ${moved}`);
    await page.context().close();
  });

  test('?cart= loads only from the page\'s own site', async () => {
    for (const address of ['http://127.0.0.2:9/game.bin', '//127.0.0.2/game.bin', 'javascript:alert(1)']) {
      const page = await freshPage('?cart=' + encodeURIComponent(address));
      assert.equal(await page.textContent('#message'), 'Cartridge address not on this site: ' + address);
      await waitFrames(page, 5);  // the demo plays instead
      await page.context().close();
    }
    const page = await freshPage('?cart=carts/missing.bin');
    assert.match(await page.textContent('#message'), /^Could not fetch carts\/missing\.bin: 404/);
    await page.context().close();
  });

  test('a hidden tab holds the machine; shown again, it goes on', async () => {
    const page = await freshPage('');
    await waitFrames(page, 5);
    const setHidden = (on) => page.evaluate((v) => {
      Object.defineProperty(document, 'hidden', {value: v, configurable: true});
      document.dispatchEvent(new Event('visibilitychange'));
    }, on);
    await setHidden(true);
    const held = await frames(page);
    await page.waitForTimeout(500);
    assert.ok((await frames(page)) <= held + 1);
    await setHidden(false);
    await waitFrames(page, 10);
    await page.context().close();
  });

  test('a bad file dropped on the page shows its message, and the demo goes on', async () => {
    const page = await freshPage('');
    await waitFrames(page, 10);
    const dropped = await page.evaluateHandle(() => {
      const t = new DataTransfer();
      t.items.add(new File([new Uint8Array(1000).fill(0xEA)], 'broken.bin'));
      return t;
    });
    await page.dispatchEvent('#stage', 'drop', {dataTransfer: dropped});
    await page.waitForFunction(() => document.getElementById('message').className === 'error');
    const text = await page.textContent('#message');
    assert.equal(text, 'broken.bin is 1000 bytes, not 4/8/16/32/40 KiB');
    // Still the demo, undisturbed: held now, its picture is the program's after as many frames.
    await waitFrames(page, 30);
    const at = await page.evaluate(() => { window.kiv5200.hold(); return window.kiv5200.frames; });
    const expected = h.pictureAsRgba(h.programScreenshot(h.DEMO, at), 320, 240);
    assert.equal(h.pixelsDiffering(await h.canvasPixels(page), expected), 0, `frame ${at}`);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe('saved states', () => {
  // The picture 60 frames after a state, run in a page held still.
  const runOn = async (page) => {
    await page.evaluate(() => window.kiv5200.run(60));
    return h.canvasPixels(page);
  };

  test('saved in the browser, the page reloaded, loaded: the same picture', async () => {
    const context = await browser.newContext({viewport: {width: 1000, height: 800}});
    let page = await h.open(context, server.url, '?frames=600&pause');
    await page.click('#save');
    await page.waitForFunction(() => /State saved/.test(document.getElementById('message').textContent));
    const after = await runOn(page);
    await page.goto(server.url + '?frames=1&pause');
    await page.waitForFunction(() => window.kiv5200 && window.kiv5200.ready);
    await page.click('#load');
    await page.waitForFunction(() => /State loaded/.test(document.getElementById('message').textContent));
    assert.equal(h.pixelsDiffering(await runOn(page), after), 0);
    // A cartridge without a saved state says so and goes on as it was.
    page = await h.open(context, server.url, '?cart=carts/steadytone.bin&frames=1&pause');
    await page.click('#load');
    await page.waitForFunction(() => document.getElementById('message').className === 'error');
    assert.equal(await page.textContent('#message'), 'No saved state for steadytone.bin');
    await context.close();
  });

  test('the state file is the program\'s, both ways', async () => {
    const dir = h.scratch('kivweb-');
    const programState = path.join(dir, 'program.kivstate');
    execFileSync(h.PROGRAM, ['--headless', '--frames', '600', '--save-state', programState, h.DEMO],
                 {cwd: dir, stdio: 'ignore'});
    const page = await freshPage('?frames=1&pause');
    await page.setInputFiles('#state-file', programState);
    await page.waitForFunction(() => /State loaded/.test(document.getElementById('message').textContent));
    const fromProgram = await runOn(page);
    const expected = h.pictureAsRgba(h.programScreenshot(h.DEMO, 660), 320, 240);
    assert.equal(h.pixelsDiffering(fromProgram, expected), 0, 'the program\'s state in the page');

    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
    assert.equal(download.suggestedFilename(), 'demo.kivstate');
    const pageState = path.join(dir, 'page.kivstate');
    await download.saveAs(pageState);
    const shot = path.join(dir, 'shot.png');
    execFileSync(h.PROGRAM, ['--headless', '--load-state', pageState, '--frames', '60', '--screenshot', shot],
                 {cwd: dir, stdio: 'ignore'});
    assert.equal(h.pixelsDiffering(h.pictureAsRgba(h.readPng8(shot), 320, 240), h.pictureAsRgba(h.programScreenshot(h.DEMO, 720), 320, 240)), 0,
                 'the page\'s state in the program');

    // A damaged file is refused with the loader's words, and the machine is as it was.
    const damaged = path.join(dir, 'damaged.kivstate');
    fs.writeFileSync(damaged, fs.readFileSync(pageState).subarray(0, 100));
    await page.setInputFiles('#state-file', damaged);
    await page.waitForFunction(() => document.getElementById('message').className === 'error');
    assert.match(await page.textContent('#message'), /^damaged\.kivstate /);
    assert.equal(h.pixelsDiffering(await runOn(page), h.pictureAsRgba(h.programScreenshot(h.DEMO, 720), 320, 240)), 0);
    await page.context().close();
    fs.rmSync(dir, {recursive: true, force: true});
  });
});

describe('pacing', () => {
  test('59.92 frames a second of display time on a 60, 120 or 144 Hz display, never faster', async () => {
    for (const hz of [60, 120, 144]) {
      const context = await browser.newContext();
      // A display of `hz` in virtual time: each animation frame 1/hz s after the last.
      await context.addInitScript((rate) => {
        let now = 0;
        window.displayFrames = 0;
        window.requestAnimationFrame = (cb) => setTimeout(() => { now += 1000 / rate; ++window.displayFrames; cb(now); }, 1);
      }, hz);
      const page = await h.open(context, server.url, '');
      await page.waitForFunction(() => window.displayFrames >= 1200);
      const [shown, frames] = await page.evaluate(() => [window.displayFrames, window.kiv5200.frames]);
      const expected = (shown / hz) * (1789773 / 29868);
      assert.ok(Math.abs(frames - expected) <= 2, `${hz} Hz: ${frames} frames in ${shown} display frames, not ${expected}`);
      await context.close();
    }
  });
});
