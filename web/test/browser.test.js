// The page in headless Chromium, served by python3 -m http.server from the
// package folder as docs/browser.md says: a generated song is opened through
// the file picker and played with autoplay allowed and audio going to a fake
// output; key and voice change while it plays, and a click on the waveform
// seeks. The worklet reports the first codes it pulled after each change
// (?tap), which must be the native library's for the same settings and
// position; the downloaded file must be the native render. Screenshots at
// 1280x800 and 390x844 must show the whole page without overflow.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import {
  firstDifference, makeWave, need, nativeRender, requests, scratch, settingsCommands, writeScratch,
} from './support.js';

const packageDir = need('ASWF_WEB_PACKAGE');
const require = createRequire(join(need('ASWF_TEST_DEPS'), 'package.json'));
const puppeteer = require('puppeteer-core');
const { outputFramesFor, CHUNK_FRAMES } = await import(pathToFileURL(join(packageDir, 'aswf.js')).href);

const TAP_FRAMES = 8192; // the page's ?tap
const song = makeWave({ frames: 8 * 44100 });
const songPath = writeScratch(song, 'song.wav');

let server;
let origin;
let browser;
let page;
const requested = [];
const problems = [];

async function serve() {
  server = spawn('/usr/bin/python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '0'],
    { cwd: packageDir, stdio: ['ignore', 'pipe', 'ignore'] });
  return new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const match = /port (\d+)/.exec(text);
      if (match) resolve(`http://127.0.0.1:${match[1]}`);
    });
    server.on('exit', (code) => reject(new Error(`http.server exited with ${code}`)));
  });
}

async function until(what, predicate, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await page.evaluate(predicate);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

before(async () => {
  origin = await serve();
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required',
    // Audio goes to a fake output that still consumes it in real time.
    '--disable-audio-output'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({
    executablePath: process.env.ASWF_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    userDataDir: mkdtempSync(join(scratch, 'profile-')),
    args,
  });
  page = await browser.newPage();
  page.on('request', (request) => requested.push(request.url()));
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  await page.setViewport({ width: 1280, height: 800 });
  await page.goto(`${origin}/player/?tap`, { waitUntil: 'load' });
});

after(async () => {
  await browser?.close();
  server?.kill();
});

async function openSong(path) {
  const input = await page.$('#file');
  await input.uploadFile(path);
}

// The codes a tap holds, against the native C host's requests of one
// quantum each from a reset at the same position with the same settings.
function checkTap(tap, what) {
  const native = nativeRender(songPath,
    [...settingsCommands(tap.settings), 'reset', ...requests(tap.start, TAP_FRAMES, 128)]);
  const difference = firstDifference(Int16Array.from(tap.codes), native);
  assert.equal(difference, null, `${what} (start ${tap.start}, pitch ${tap.settings.pitch}, ` +
    `vocal ${tap.settings.vocal}): ${difference}`);
}

const taps = () => page.evaluate(() => window.aswfPage.taps.map((t) => ({
  start: t.start, settings: t.settings, codes: Array.from(t.codes),
})));

test('plays, changes key and voice while playing, seeks, and delivers the native codes', { timeout: 90000 }, async () => {
  await openSong(songPath);
  await until('the song to load', () => window.aswfPage.loaded === true);
  await page.click('#play');
  await until('the context to run and the worklet to pull', () =>
    window.aswfPage.context.state === 'running' && window.aswfPage.player.position > 8192);
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowUp');
  await until('the key change', () => window.aswfPage.taps.length >= 2);
  await page.keyboard.press('v');
  await until('the voice change', () => window.aswfPage.taps.length >= 3);
  const box = await (await page.$('#wave')).boundingBox();
  await page.mouse.click(box.x + box.width * 0.6, box.y + box.height / 2);
  await until('the seek', () => window.aswfPage.taps.length >= 4);

  const got = await taps();
  assert.equal(got[0].start, 0);
  assert.equal(got[0].settings.pitch, 1);
  assert.ok(Math.abs(got[1].settings.pitch - 1.122462048309373) < 1e-12, 'key +2');
  assert.ok(Math.abs(got[1].settings.speed * got[1].settings.pitch - 1) < 1e-12, 'the tempo kept');
  assert.ok(got[1].start > 8192, 'the key changed while playing');
  assert.equal(got[2].settings.vocal, 1, 'voice removed');
  const seekedTo = got[3].start * got[3].settings.speed * got[3].settings.pitch;
  assert.ok(Math.abs(seekedTo / (8 * 44100) - 0.6) < 0.01, `the seek lands at 60 % of the song, not at source frame ${seekedTo}`);
  got.forEach((tap, k) => checkTap(tap, ['start', 'key +2', 'voice removed', 'seek'][k]));

  const clock = await page.evaluate(() => ({
    state: window.aswfPage.context.state, time: window.aswfPage.context.currentTime,
    rate: window.aswfPage.context.sampleRate, playing: window.aswfPage.player.playing,
  }));
  assert.equal(clock.state, 'running');
  assert.equal(clock.rate, 44100, 'the context runs at the file\'s rate');
  assert.ok(clock.time > 0.3, `the fake output consumed audio: ${clock.time} s`);
  assert.ok(clock.playing);
  await page.keyboard.press(' ');
  assert.equal(await page.evaluate(() => window.aswfPage.player.playing), false, 'space pauses');
});

test('the download is the native render of the whole song with the settings in force', { timeout: 60000 }, async () => {
  await page.keyboard.press('f');
  await until('the formants kept', () => window.aswfPage.player.settings.formant === 1);
  assert.equal(await page.$eval('#formant', (b) => b.getAttribute('aria-checked')), 'true');
  await page.keyboard.press('d');
  await until('the render', () => window.aswfPage.downloads.length === 1, 40000);
  const { settings, wave } = await page.evaluate(() => {
    const last = window.aswfPage.downloads[0];
    return { settings: last.settings, wave: Array.from(last.wave) };
  });
  const bytes = Uint8Array.from(wave);
  const frames = outputFramesFor(8 * 44100, settings.speed * settings.pitch);
  assert.equal(String.fromCharCode(...bytes.subarray(0, 4)), 'RIFF');
  assert.equal(new DataView(bytes.buffer).getUint32(40, true), frames * 4);
  const native = nativeRender(songPath, [...settingsCommands(settings), 'reset', ...requests(0, frames, CHUNK_FRAMES)]);
  assert.equal(firstDifference(new Int16Array(bytes.buffer, 44), native), null);
  assert.equal(settings.vocal, 1);
  assert.equal(settings.formant, 1);
});

test('fits one screen at 1280x800 and at 390x844', { timeout: 30000 }, async () => {
  const shots = process.env.ASWF_SCREENSHOT_DIR || scratch;
  for (const [width, height] of [[1280, 800], [390, 844]]) {
    await page.setViewport({ width, height, deviceScaleFactor: 1 });
    await new Promise((resolve) => setTimeout(resolve, 300));
    const layout = await page.evaluate(() => {
      const ids = ['play', 'download', 'key-up', 'key-down', 'formant', 'tempo', 'eq', 'volume', 'wave', 'file'];
      const boxes = ids.map((id) => {
        const element = document.getElementById(id);
        const target = element.hidden || element.type === 'file' ? document.querySelector(`label[for="${id}"]`) : element;
        const r = target.getBoundingClientRect();
        return { id, left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width, height: r.height };
      });
      const vocal = [...document.querySelectorAll('[data-vocal]')].map((b) => b.getBoundingClientRect());
      const canvas = document.getElementById('wave');
      const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      let drawn = 0;
      for (let i = 3; i < pixels.length; i += 4) drawn += pixels[i] > 0 ? 1 : 0;
      return {
        boxes, vocal: vocal.map((r) => ({ right: r.right, width: r.width })), drawn,
        scrollWidth: document.documentElement.scrollWidth, scrollHeight: document.documentElement.scrollHeight,
      };
    });
    assert.ok(layout.scrollWidth <= width, `${width}x${height}: no sideways scrolling (${layout.scrollWidth})`);
    assert.ok(layout.scrollHeight <= height, `${width}x${height}: one screen (${layout.scrollHeight})`);
    for (const b of layout.boxes) {
      assert.ok(b.width > 0 && b.height > 0 && b.left >= 0 && b.right <= width && b.bottom <= height,
        `${width}x${height}: ${b.id} on screen: ${JSON.stringify(b)}`);
    }
    for (const b of layout.vocal) assert.ok(b.width > 40 && b.right <= width, `${width}x${height}: voice buttons`);
    assert.ok(layout.drawn > 1000, `${width}x${height}: the waveform is drawn`);
    await page.screenshot({ path: join(shots, `player-${width}x${height}.png`) });
  }
});

test('a WAVE file the library refuses is decoded by the browser instead', { timeout: 30000 }, async () => {
  const extensible = makeWave({ frames: 44100 });
  // WAVE_FORMAT_EXTENSIBLE, which Chromium decodes and the library does not read.
  const header = new Uint8Array(68);
  const view = new DataView(header.buffer);
  header.set(extensible.subarray(0, 12));
  const text = (at, s) => [...s].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  text(12, 'fmt '); view.setUint32(16, 40, true); view.setUint16(20, 0xfffe, true); view.setUint16(22, 2, true);
  view.setUint32(24, 44100, true); view.setUint32(28, 44100 * 4, true); view.setUint16(32, 4, true);
  view.setUint16(34, 16, true); view.setUint16(36, 22, true); view.setUint16(38, 16, true);
  view.setUint32(40, 3, true);
  header.set([1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71], 44);
  text(60, 'data'); view.setUint32(64, extensible.length - 44, true);
  const file = new Uint8Array(header.length + extensible.length - 44);
  file.set(header);
  file.set(extensible.subarray(44), header.length);
  view.setUint32(4, file.length - 8, true);
  file.set(header.subarray(4, 8), 4);
  const path = join(scratch, 'extensible.wav');
  writeFileSync(path, file);
  await page.evaluate(() => { window.aswfPage.loaded = false; });
  await openSong(path);
  await until('the decoded song to load', () => window.aswfPage.loaded === true);
  const loaded = await page.evaluate(() => ({
    tag: window.aswfPage.state.format.formatTag, bits: window.aswfPage.state.format.bitsPerSample,
    title: document.getElementById('title').textContent,
  }));
  assert.deepEqual(loaded, { tag: 3, bits: 32, title: 'extensible.wav' });
});

test('a mono 8-bit file plays at its own rate with the native codes', { timeout: 30000 }, async () => {
  const mono = makeWave({ rate: 22050, channels: 1, bits: 8, frames: 3 * 22050 });
  const path = writeScratch(mono, 'mono8.wav');
  await page.evaluate(() => { window.aswfPage.loaded = false; window.aswfPage.taps.length = 0; });
  await openSong(path);
  await until('the mono song to load', () => window.aswfPage.loaded === true);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press(' ');
  await until('the mono song to play', () => window.aswfPage.taps.length >= 1 &&
    window.aswfPage.context.sampleRate === 22050 && window.aswfPage.player.playing);
  const [tap] = await taps();
  assert.equal(tap.start, 0);
  assert.ok(Math.abs(tap.settings.pitch - 2 ** (1 / 12)) < 1e-12, 'the key kept from the song before (+2), one down');
  const native = nativeRender(path, [...settingsCommands(tap.settings), 'reset', ...requests(0, TAP_FRAMES, 128)]);
  assert.equal(firstDifference(Int16Array.from(tap.codes), native), null);
  await page.keyboard.press(' ');
});

test('fetches nothing from elsewhere and reports no error', () => {
  const foreign = requested.filter((url) => !url.startsWith(`${origin}/`) && !/^(blob|data):/.test(url));
  assert.deepEqual(foreign, [], 'every request goes to the local server');
  assert.deepEqual(problems, []);
});
