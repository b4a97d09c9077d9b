// The web player's page: it drives the machine (web.cpp) from requestAnimationFrame at the
// console's 59.92 frames a second, draws its picture on the canvas, plays its sound through
// an AudioWorklet, reads the keyboard, gamepads and the on-screen controls, loads
// cartridges and keeps saved states. Built into kiv5200.js after Emscripten's glue, so it
// calls the machine's exports directly.
//
// Test and author hooks in the page's address: ?cart=URL (a cartridge on this site),
// ?frames=N&pause (run exactly N frames at once, then hold), ?bench=N (N frames unpaced,
// frames a second reported), ?capture (the worklet's output kept for a test to read).

(function () {
  'use strict';
  const FRAME_RATE = 1789773 / 29868;  // 59.92: the processor's clock over a frame's cycles
  const FRAME_MS = 1000 / FRAME_RATE;
  const MOST_FRAMES_A_DRAW = 4;        // after a stall the machine catches up this much, no more
  const POT_CENTRE = 120, POT_MIN = 1, POT_MAX = 227, STICK_TRAVEL = 128;
  const KEYPAD = {HASH: 1, ZERO: 2, STAR: 3, RESET: 4, NINE: 5, EIGHT: 6, SEVEN: 7, PAUSE: 8,
                  SIX: 9, FIVE: 10, FOUR: 11, START: 12, THREE: 13, TWO: 14, ONE: 15};
  const DIGITS = [KEYPAD.ZERO, KEYPAD.ONE, KEYPAD.TWO, KEYPAD.THREE, KEYPAD.FOUR, KEYPAD.FIVE,
                  KEYPAD.SIX, KEYPAD.SEVEN, KEYPAD.EIGHT, KEYPAD.NINE];

  const params = new URLSearchParams(location.search);
  const $ = (id) => document.getElementById(id);
  const api = window.kiv5200 = {ready: false, frames: 0, message: '', captured: null, bench: null};

  // ---- Messages -------------------------------------------------------------------------
  function show(text, isError) {
    const box = $('message');
    api.message = text;
    if (!box) return;
    box.textContent = text;
    box.className = isError ? 'error' : '';
  }

  // ---- The picture ----------------------------------------------------------------------
  let canvas, context, image, width, height;
  function setupPicture() {
    width = _web_width();
    height = _web_height();
    canvas = $('screen');
    canvas.width = width;
    canvas.height = height;
    context = canvas.getContext('2d', {alpha: false});
    image = context.createImageData(width, height);
    fitPicture();
    window.addEventListener('resize', fitPicture);
    document.addEventListener('fullscreenchange', fitPicture);
  }
  // The largest whole-number scale that fits the stage, pixels kept square (320 x 240 is 4:3).
  function fitPicture() {
    const stage = $('stage');
    const scale = Math.max(1, Math.floor(Math.min(stage.clientWidth / width, stage.clientHeight / height)));
    canvas.style.width = width * scale + 'px';
    canvas.style.height = height * scale + 'px';
  }
  function draw() {
    image.data.set(HEAPU8.subarray(_web_pixels(), _web_pixels() + width * height * 4));
    context.putImageData(image, 0, 0);
  }

  // ---- Sound ----------------------------------------------------------------------------
  // The worklet keeps a queue of the machine's samples at their own rate and reads it at
  // the context's, by cubic (Catmull-Rom) interpolation between the four nearest samples:
  // the machine's sound is already band-limited, and this keeps its top octave clean. It starts once a little more than a frame is
  // queued, and a queue grown past its limit (the tab was slow) skips to the newest part.
  const WORKLET = `
class Kiv5200Sound extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.step = options.processorOptions.rate / sampleRate;
    this.queue = new Float32Array(1 << 15);
    this.read = 0; this.written = 0; this.at = 0; this.playing = false;
    this.capture = options.processorOptions.capture ? [] : null;
    this.port.onmessage = (e) => {
      const s = e.data, q = this.queue, mask = q.length - 1;
      for (let i = 0; i < s.length; ++i) q[(this.written + i) & mask] = s[i] / 32768;
      this.written += s.length;
      const limit = options.processorOptions.rate / 5;
      if (this.written - this.read > limit) this.read = this.written - (limit >> 1);
    };
  }
  process(inputs, outputs) {
    const out = outputs[0][0], q = this.queue, mask = q.length - 1;
    if (!this.playing && this.written - this.read >= options_start) this.playing = true;
    for (let i = 0; i < out.length; ++i) {
      if (!this.playing || this.written - this.read < 3) { out[i] = 0; this.playing = false; continue; }
      const p0 = q[(this.read - 1) & mask], p1 = q[this.read & mask];
      const p2 = q[(this.read + 1) & mask], p3 = q[(this.read + 2) & mask], t = this.at;
      out[i] = p1 + 0.5 * t * (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0)));
      this.at += this.step;
      const whole = Math.floor(this.at);
      this.read += whole; this.at -= whole;
    }
    for (let c = 1; c < outputs[0].length; ++c) outputs[0][c].set(out);
    if (this.capture) {
      this.capture.push(Float32Array.from(out));
      if (this.capture.length >= 64) { this.port.postMessage(this.capture); this.capture = []; }
    }
    return true;
  }
}
const options_start = 1024;
registerProcessor('kiv5200-sound', Kiv5200Sound);
`;
  let audio = null, worklet = null, gain = null, muted = false;
  async function startSound() {
    if (audio) return;
    // ?audiorate=N asks the context for another rate than the device's (the tests' resampling).
    audio = params.has('audiorate') ? new AudioContext({sampleRate: Number(params.get('audiorate'))}) : new AudioContext();
    const url = URL.createObjectURL(new Blob([WORKLET], {type: 'application/javascript'}));
    await audio.audioWorklet.addModule(url);
    const capture = params.has('capture');
    worklet = new AudioWorkletNode(audio, 'kiv5200-sound',
        {outputChannelCount: [2], processorOptions: {rate: _web_sound_rate(), capture}});
    if (capture) {
      api.captured = [];
      api.sampleRate = audio.sampleRate;
      worklet.port.onmessage = (e) => { for (const block of e.data) api.captured.push(...block); };
    }
    gain = audio.createGain();
    gain.gain.value = muted ? 0 : 1;
    worklet.connect(gain).connect(audio.destination);
    if (audio.state !== 'running') await audio.resume();
  }
  function handOutSound() {
    const n = _web_take_sound();
    if (!worklet || n === 0 || (audio && audio.state !== 'running')) return;
    const at = _web_sound() >> 1;
    worklet.port.postMessage(HEAP16.slice(at, at + n));
  }
  function setMuted(on) {
    muted = on;
    if (gain) gain.gain.value = on ? 0 : 1;
    $('mute').textContent = on ? 'Sound on' : 'Mute';
  }

  // ---- Controllers ----------------------------------------------------------------------
  // The desktop program's default keys.
  const KEY_PRESSES = {
    Digit0: KEYPAD.ZERO, Digit1: KEYPAD.ONE, Digit2: KEYPAD.TWO, Digit3: KEYPAD.THREE, Digit4: KEYPAD.FOUR,
    Digit5: KEYPAD.FIVE, Digit6: KEYPAD.SIX, Digit7: KEYPAD.SEVEN, Digit8: KEYPAD.EIGHT, Digit9: KEYPAD.NINE,
    NumpadMultiply: KEYPAD.STAR, F6: KEYPAD.STAR, F5: KEYPAD.HASH, Enter: KEYPAD.START, NumpadEnter: KEYPAD.START,
    F1: KEYPAD.START, F2: KEYPAD.PAUSE, Pause: KEYPAD.PAUSE, F3: KEYPAD.RESET,
  };
  for (let d = 0; d <= 9; ++d) KEY_PRESSES['Numpad' + d] = DIGITS[d];
  const KEY_HOLDS = {
    ArrowUp: [0, 'up'], ArrowDown: [0, 'down'], ArrowLeft: [0, 'left'], ArrowRight: [0, 'right'],
    Space: [0, 'upper'], AltLeft: [0, 'lower'], AltRight: [0, 'lower'],
    KeyE: [1, 'up'], KeyX: [1, 'down'], KeyS: [1, 'left'], KeyD: [1, 'right'],
    ControlLeft: [1, 'upper'], ControlRight: [1, 'upper'], KeyA: [1, 'lower'],
  };
  const held = [{}, {}];       // keys and on-screen controls held, by controller
  const touchStick = [0, 0];  // the on-screen stick, -1..1 on each axis
  const padButtons = [[], []];

  function onKey(e, down) {
    startSound();
    if (e.target && e.target.tagName === 'INPUT') return;
    if (KEY_HOLDS[e.code]) {
      const [c, what] = KEY_HOLDS[e.code];
      held[c][what] = down;
      e.preventDefault();
    } else if (KEY_PRESSES[e.code] || e.key === '*' || e.key === '#') {
      if (down && !e.repeat) _web_press_key(e.key === '*' ? KEYPAD.STAR : e.key === '#' ? KEYPAD.HASH : KEY_PRESSES[e.code]);
      e.preventDefault();
    }
  }

  const limitPot = (v) => Math.max(POT_MIN, Math.min(POT_MAX, v));
  const axisPot = (low, high, analog) =>
    limitPot(POT_CENTRE + (low ? -STICK_TRAVEL : high ? STICK_TRAVEL : Math.round(analog * STICK_TRAVEL)));

  // The standard gamepad mapping: left stick and d-pad the stick, A the upper fire button,
  // B the lower, Start and Back the Start and Pause keys, and X, Y, the shoulders and the
  // triggers six keypad keys, as in the libretro core's map.
  const PAD_KEYS = {9: KEYPAD.START, 8: KEYPAD.PAUSE, 2: KEYPAD.STAR, 3: KEYPAD.HASH,
                    4: KEYPAD.ONE, 5: KEYPAD.TWO, 6: KEYPAD.THREE, 7: KEYPAD.FOUR};
  const DEAD_ZONE = 0.1;
  function readControllers() {
    const pads = navigator.getGamepads ? Array.from(navigator.getGamepads()).filter((p) => p) : [];
    for (let c = 0; c < 2; ++c) {
      const pad = pads[c];
      const k = held[c];
      const pressed = (i) => !!(pad && pad.buttons[i] && pad.buttons[i].pressed);
      const axis = (i) => { const v = pad && pad.axes[i] || 0; return Math.abs(v) < DEAD_ZONE ? 0 : v; };
      const tx = c === 0 ? touchStick[0] : 0, ty = c === 0 ? touchStick[1] : 0;
      const x = axisPot(k.left || pressed(14), k.right || pressed(15), axis(0) || tx);
      const y = axisPot(k.up || pressed(12), k.down || pressed(13), axis(1) || ty);
      _web_set_controller(c, x, y, k.upper || pressed(0) ? 1 : 0, k.lower || pressed(1) ? 1 : 0);
      const before = padButtons[c];
      const now = pad ? pad.buttons.map((b) => b.pressed) : [];
      for (const i in PAD_KEYS) if (now[i] && !before[i]) _web_press_key(PAD_KEYS[i]);
      padButtons[c] = now;
    }
  }

  // The on-screen controls: a stick, the two fire buttons and the keypad, by pointer events.
  function setupTouch() {
    const pad = $('touch-stick');
    const knob = pad.firstElementChild;
    let pointer = null;
    const move = (e) => {
      const r = pad.getBoundingClientRect();
      const half = r.width / 2;
      let x = (e.clientX - r.left - half) / half, y = (e.clientY - r.top - half) / half;
      const len = Math.hypot(x, y);
      if (len > 1) { x /= len; y /= len; }
      touchStick[0] = x; touchStick[1] = y;
      knob.style.transform = `translate(${x * half * 0.6}px, ${y * half * 0.6}px)`;
    };
    pad.addEventListener('pointerdown', (e) => { pointer = e.pointerId; pad.setPointerCapture(pointer); move(e); startSound(); });
    pad.addEventListener('pointermove', (e) => { if (e.pointerId === pointer) move(e); });
    const release = (e) => {
      if (e.pointerId !== pointer) return;
      pointer = null; touchStick[0] = touchStick[1] = 0; knob.style.transform = '';
    };
    pad.addEventListener('pointerup', release);
    pad.addEventListener('pointercancel', release);
    for (const b of document.querySelectorAll('[data-hold]')) {
      const set = (on) => (e) => { held[0][b.dataset.hold] = on; e.preventDefault(); if (on) startSound(); };
      b.addEventListener('pointerdown', set(true));
      b.addEventListener('pointerup', set(false));
      b.addEventListener('pointerleave', set(false));
      b.addEventListener('pointercancel', set(false));
    }
    for (const b of document.querySelectorAll('[data-key]'))
      b.addEventListener('pointerdown', (e) => { _web_press_key(KEYPAD[b.dataset.key]); e.preventDefault(); startSound(); });
    const coarse = window.matchMedia && window.matchMedia('(pointer: coarse)').matches;
    showTouch(coarse || params.has('touch'));
    $('touch-toggle').addEventListener('click', () => showTouch($('touch').hidden));
  }
  function showTouch(on) { $('touch').hidden = !on; fitPicture(); }

  // ---- Running --------------------------------------------------------------------------
  let running = false, lastTime = null, owed = 0, holding = params.has('pause');
  function runFrame() {
    readControllers();
    _web_run_frames(1);
    api.frames += 1;
    if (api.frames === 1) api.firstFrameMs = performance.now();  // since the page's navigation began
    handOutSound();
  }
  function tick(now) {
    if (!running) return;
    requestAnimationFrame(tick);
    if (lastTime === null) lastTime = now;
    owed += now - lastTime;
    lastTime = now;
    // However fast the display refreshes, a frame runs only for each 1/59.92 s gone by.
    let ran = 0;
    while (owed >= FRAME_MS && ran < MOST_FRAMES_A_DRAW) { runFrame(); owed -= FRAME_MS; ++ran; }
    if (owed > FRAME_MS) owed = 0;  // too far behind: drop the time, not catch up in a burst
    if (ran) draw();
  }
  function play() {
    if (running || holding) return;
    running = true;
    lastTime = null;
    owed = FRAME_MS;  // the first frame at once
    requestAnimationFrame(tick);
  }
  function stop() { running = false; }

  document.addEventListener('visibilitychange', () => {
    if (document.hidden) { stop(); if (audio) audio.suspend(); }
    else { if (audio) audio.resume(); play(); }
  });

  // ---- Cartridges and states ------------------------------------------------------------
  function copyIn(bytes) {
    const room = _web_transfer_size() - 256;
    const n = Math.min(bytes.length, room);
    HEAPU8.set(bytes.subarray(0, n), _web_transfer());
    return n;
  }
  let cartName = 'demo.bin';
  // The machine's last error about `name`: what is wrong with it, else the loader's line.
  function failure(name) {
    const reason = UTF8ToString(_web_reason());
    return reason ? name + ' ' + reason : name + ': ' + UTF8ToString(_web_message());
  }
  function insertCartridge(bytes, name) {
    copyIn(bytes);
    const namePtr = _web_transfer() + _web_transfer_size() - 256;
    stringToUTF8(name, namePtr, 256);
    // A file larger than the buffer: the loader reads its size and header only, and refuses it.
    if (_web_insert_cartridge(bytes.length, namePtr) !== 0) {
      show(failure(name), true);
      return false;
    }
    cartName = name;
    show('Playing ' + name, false);
    if (!running && !holding) draw();
    return true;
  }
  async function insertFile(file) {
    insertCartridge(new Uint8Array(await file.arrayBuffer()), file.name);
  }
  // ?cart=URL: only from the page's own site, so that a link cannot make the page fetch
  // from elsewhere on the visitor's behalf.
  async function insertFromAddress(address) {
    let url;
    try { url = new URL(address, location.href); } catch (e) { url = null; }
    if (!url || url.origin !== location.origin) {
      show('Cartridge address not on this site: ' + address, true);
      return;
    }
    try {
      const response = await fetch(url, {credentials: 'same-origin'});
      if (!response.ok) throw new Error(response.status + ' ' + response.statusText);
      const name = decodeURIComponent(url.pathname.split('/').pop()) || 'cartridge.bin';
      insertCartridge(new Uint8Array(await response.arrayBuffer()), name);
    } catch (e) {
      show('Could not fetch ' + address + ': ' + e.message, true);
    }
  }

  function stateBytes() {
    const n = _web_save_state();
    return HEAPU8.slice(_web_transfer(), _web_transfer() + n);
  }
  function loadStateBytes(bytes, from) {
    if (bytes.length > _web_transfer_size() - 256) {
      show(from + ' is too large for a state file', true);
      return false;
    }
    if (_web_load_state(copyIn(bytes)) !== 0) {
      show(failure(from), true);
      return false;
    }
    show('State loaded from ' + from, false);
    draw();
    return true;
  }
  // The states in the browser: IndexedDB, one a cartridge, keyed by its SHA-256.
  function database() {
    return new Promise((resolve, reject) => {
      const open = indexedDB.open('kiv5200', 1);
      open.onupgradeneeded = () => open.result.createObjectStore('states');
      open.onsuccess = () => resolve(open.result);
      open.onerror = () => reject(open.error);
    });
  }
  async function stateStore(mode, act) {
    const db = await database();
    return new Promise((resolve, reject) => {
      const t = db.transaction('states', mode);
      const request = act(t.objectStore('states'));
      t.oncomplete = () => { db.close(); resolve(request.result); };
      t.onerror = () => { db.close(); reject(t.error); };
    });
  }
  api.saveState = async () => {
    const bytes = stateBytes();
    await stateStore('readwrite', (s) => s.put(bytes, UTF8ToString(_web_cartridge_id())));
    show('State saved for ' + cartName, false);
  };
  api.loadState = async () => {
    const bytes = await stateStore('readonly', (s) => s.get(UTF8ToString(_web_cartridge_id())));
    if (!bytes) { show('No saved state for ' + cartName, true); return false; }
    return loadStateBytes(bytes, 'the saved state');
  };
  function downloadState() {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([stateBytes()], {type: 'application/octet-stream'}));
    link.download = cartName.replace(/\.[^.]*$/, '') + '.kivstate';
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  }

  // ---- The page -------------------------------------------------------------------------
  function setupPage() {
    document.addEventListener('keydown', (e) => onKey(e, true));
    document.addEventListener('keyup', (e) => onKey(e, false));
    document.addEventListener('pointerdown', () => startSound());
    $('mute').addEventListener('click', () => setMuted(!muted));
    $('fullscreen').addEventListener('click', () => {
      if (document.fullscreenElement) document.exitFullscreen();
      else $('stage').requestFullscreen();
    });
    $('cart-file').addEventListener('change', (e) => { if (e.target.files[0]) insertFile(e.target.files[0]); e.target.value = ''; });
    $('state-file').addEventListener('change', async (e) => {
      const f = e.target.files[0];
      e.target.value = '';
      if (f) loadStateBytes(new Uint8Array(await f.arrayBuffer()), f.name);
    });
    $('save').addEventListener('click', () => api.saveState().catch((e) => show('Saving failed: ' + e.message, true)));
    $('load').addEventListener('click', () => api.loadState().catch((e) => show('Loading failed: ' + e.message, true)));
    $('download').addEventListener('click', downloadState);
    document.addEventListener('dragover', (e) => { e.preventDefault(); document.body.classList.add('dropping'); });
    document.addEventListener('dragleave', () => document.body.classList.remove('dropping'));
    document.addEventListener('drop', (e) => {
      e.preventDefault();
      document.body.classList.remove('dropping');
      const f = e.dataTransfer.files[0];
      if (f) insertFile(f);
    });
    window.addEventListener('gamepadconnected', (e) => show('Gamepad: ' + e.gamepad.id, false));
    setupTouch();
  }

  function bench(frames) {
    const start = performance.now();
    _web_run_frames(frames);
    const seconds = (performance.now() - start) / 1000;
    draw();
    api.bench = {frames, seconds, fps: frames / seconds, realTime: frames / seconds / FRAME_RATE};
    show(`Benchmark: ${frames} frames in ${seconds.toFixed(2)} s, ${api.bench.fps.toFixed(0)} frames a second ` +
         `(${api.bench.realTime.toFixed(1)} x real time)`, false);
  }

  Module['onRuntimeInitialized'] = async () => {
    setupPicture();
    setupPage();
    if (_web_start() !== 0) { show(UTF8ToString(_web_message()), true); return; }
    api.frameRate = FRAME_RATE;
    api.peek = (address) => _web_peek(address);
    api.insert = (bytes, name) => insertCartridge(bytes, name);
    api.play = () => { holding = false; play(); };
    api.hold = () => { holding = true; stop(); };
    api.run = (n) => { for (let i = 0; i < n; ++i) runFrame(); draw(); };
    if (params.has('cart')) await insertFromAddress(params.get('cart'));
    if (params.has('bench')) {
      holding = true;
      bench(Number(params.get('bench')) || 6000);
    } else if (params.has('frames')) {
      const n = Math.max(0, Number(params.get('frames')) | 0);
      if (n) { readControllers(); _web_run_frames(n); api.frames = n; handOutSound(); }
      draw();
    } else if (!params.has('cart')) {
      show('Playing ' + cartName + ' — click or press a key for sound', false);
    }
    api.ready = true;
    play();
  };
})();
