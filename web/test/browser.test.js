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

// Every control on screen and nothing overflowing, at both sizes, with a
// screenshot of each under name.
async function checkLayout(name) {
  const shots = process.env.ASWF_SCREENSHOT_DIR || scratch;
  for (const [width, height] of [[1280, 800], [390, 844]]) {
    await page.setViewport({ width, height, deviceScaleFactor: 1 });
    await new Promise((resolve) => setTimeout(resolve, 300));
    const layout = await page.evaluate(() => {
      const ids = ['play', 'download', 'key-up', 'key-down', 'cents-up', 'cents-down', 'formant', 'tempo', 'eq',
        'volume', 'loop', 'trainer', 'trainer-target', 'trainer-step', 'help-button', 'wave', 'file', 'lyrics-file'];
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
      // Text cut off inside its control (a unit beside a stepper, a number field).
      const clipped = [...document.querySelectorAll('.control *')].filter((e) => e.offsetParent !== null &&
        e.getBoundingClientRect().right > e.closest('.control').getBoundingClientRect().right + 0.5).map((e) => e.id || e.className || e.tagName);
      // The page's rows, each below the one before, none squeezed under its neighbour.
      const rows = [...document.getElementById('app').children].filter((e) => e.offsetParent !== null &&
        getComputedStyle(e).position !== 'fixed').map((e) => ({ name: e.className, top: e.getBoundingClientRect().top, bottom: e.getBoundingClientRect().bottom }));
      const overlaps = rows.slice(1).filter((r, i) => r.top < rows[i].bottom - 0.5).map((r) => r.name);
      return {
        boxes, vocal: vocal.map((r) => ({ right: r.right, width: r.width })), drawn, clipped, overlaps,
        scrollWidth: document.documentElement.scrollWidth, scrollHeight: document.documentElement.scrollHeight,
      };
    });
    assert.ok(layout.scrollWidth <= width, `${width}x${height}: no sideways scrolling (${layout.scrollWidth})`);
    assert.ok(layout.scrollHeight <= height, `${width}x${height}: one screen (${layout.scrollHeight})`);
    for (const b of layout.boxes) {
      assert.ok(b.width > 0 && b.height > 0 && b.left >= 0 && b.right <= width && b.bottom <= height,
        `${width}x${height}: ${b.id} on screen: ${JSON.stringify(b)}`);
    }
    assert.deepEqual(layout.clipped, [], `${width}x${height}: nothing sticks out of its control`);
    assert.deepEqual(layout.overlaps, [], `${width}x${height}: rows overlapping the row above`);
    for (const b of layout.vocal) assert.ok(b.width > 40 && b.right <= width, `${width}x${height}: voice buttons`);
    assert.ok(layout.drawn > 1000, `${width}x${height}: the waveform is drawn`);
    await page.screenshot({ path: join(shots, `${name}-${width}x${height}.png`) });
  }
  await page.setViewport({ width: 1280, height: 800, deviceScaleFactor: 1 });
}

test('fits one screen at 1280x800 and at 390x844', { timeout: 30000 }, async () => {
  await checkLayout('player');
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

// A song of its own for the practice tests: the remembered settings of
// song.wav would otherwise be offered.
const practicePath = writeScratch(makeWave({ frames: 8 * 44100 }), 'practice.wav');
const lyricsPath = join(scratch, 'practice.lrc');
writeFileSync(lyricsPath, '[ti:Practice]\n[00:01.00]the first line\n[00:02.50]<00:02.50>second <00:03.00>words\n' +
  '[00:0x:00]not a time\n[00:04.00]the third line\n');
const FADE_FRAMES = 1792; // the worklet's crossfade

async function openPractice(...paths) {
  await page.evaluate(() => { window.aswfPage.loaded = false; window.aswfPage.taps.length = 0; window.aswfPage.loops.length = 0; });
  await (await page.$('#file')).uploadFile(...paths);
  await until('the practice song to load', () => window.aswfPage.loaded === true);
}

async function press(key, times = 1) {
  for (let i = 0; i < times; ++i) await page.keyboard.press(key);
}

test('a loop dragged on the waveform repeats in the frames the worklet pulls, and the trainer speeds it up', { timeout: 90000 }, async () => {
  await openPractice(practicePath);
  await press('0');
  await page.keyboard.press(' ');
  await until('the practice song to play', () => window.aswfPage.player.playing && window.aswfPage.player.position > 4096);
  const box = await (await page.$('#wave')).boundingBox();
  const y = box.y + box.height / 2;
  await page.mouse.move(box.x + box.width * 0.25, y);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.33, y, { steps: 4 });
  await page.mouse.move(box.x + box.width * 0.40, y, { steps: 4 });
  await page.mouse.up();
  const loop = await page.evaluate(() => ({ ...window.aswfPage.state.loop }));
  assert.ok(loop.on && Math.abs(loop.start - 2.0) < 0.05 && Math.abs(loop.end - 3.2) < 0.05, JSON.stringify(loop));
  await until('three repeats', () => window.aswfPage.loops.length >= 3, 30000);

  // Each repeat starts half a fade before the loop's start, with the
  // native codes from there; the repeats follow at the loop's length.
  const got = await taps();
  const tempo = got.at(-1).settings.speed * got.at(-1).settings.pitch;
  const start = Math.round((loop.start * 44100) / tempo - FADE_FRAMES / 2);
  const repeats = got.filter((tap) => tap.start === start);
  assert.ok(repeats.length >= 2, `repeats from ${start}: ${got.map((t) => t.start)}`);
  repeats.forEach((tap, k) => checkTap(tap, `repeat ${k + 1}`));
  const times = await page.evaluate(() => window.aswfPage.loops.map((l) => l.time));
  const length = (loop.end - loop.start) / tempo;
  for (let k = 1; k < times.length; ++k) {
    assert.ok(Math.abs(times[k] - times[k - 1] - length) < 0.01, `repeat ${k} after ${times[k] - times[k - 1]} s, not ${length}`);
  }

  // The trainer: 5 % more at each repeat, up to 110 %.
  await page.$eval('#trainer-target', (input) => { input.value = '110'; input.dispatchEvent(new Event('change')); });
  await page.click('#trainer');
  await until('the trainer to reach 110 %', () => window.aswfPage.state.tempo === 110, 30000);
  const tempos = await page.evaluate(() => window.aswfPage.loops.map((l) => Math.round(l.settings.speed * l.settings.pitch * 100)));
  const from = tempos.indexOf(105);
  assert.ok(from > 0 && tempos[from + 1] === 110, `the trainer's tempos: ${tempos}`);
  assert.equal(await page.$eval('#tempo-value', (e) => e.textContent), '110 %');
  await page.click('#trainer');
  await press('l');
  assert.equal(await page.evaluate(() => window.aswfPage.state.loop.on), false, 'l turns the loop off');
  await page.keyboard.press(' ');
});

test('lyrics beside the song are shown at their times at tempo 0.8, word by word', { timeout: 60000 }, async () => {
  await openPractice(practicePath, lyricsPath);
  await press('0');
  await press('[', 4);
  // The keys' page opens on ?, takes no other key, and closes on Escape.
  const voice = await page.evaluate(() => window.aswfPage.state.vocal);
  await press('?');
  assert.equal(await page.$eval('#help', (e) => e.hidden), false, '? opens the keys');
  await press('v');
  assert.equal(await page.evaluate(() => window.aswfPage.state.vocal), voice, 'no key acts under the keys\' page');
  await press('Escape');
  assert.equal(await page.$eval('#help', (e) => e.hidden), true, 'Escape closes it');
  await until('tempo 0.8', () => Math.abs(window.aswfPage.player.settings.speed * window.aswfPage.player.settings.pitch - 0.8) < 1e-9);
  await until('the lyrics', () => !document.getElementById('lyrics').hidden);
  assert.match(await page.$eval('#lyrics-note', (e) => e.textContent), /practice\.lrc: 1 line not understood \(the first is line 4\)/);
  await page.keyboard.press('Home');
  await page.keyboard.press(' ');
  const samples = [];
  const deadline = Date.now() + 20000;
  while (Date.now() < deadline) {
    const sample = await page.evaluate(() => ({
      at: window.aswfPage.sourceSeconds(),
      tempo: window.aswfPage.player.settings.speed * window.aswfPage.player.settings.pitch,
      now: document.getElementById('lyric-now').textContent,
      sung: document.querySelectorAll('#lyric-now .sung').length,
      next: document.getElementById('lyric-next').textContent,
    }));
    samples.push(sample);
    if (sample.at > 4.6) break;
    await new Promise((resolve) => setTimeout(resolve, 40));
  }
  await page.keyboard.press(' ');
  const lines = [[0, '', 'the first line'], [1.0, 'the first line', 'second words'],
    [2.5, 'second words', 'the third line'], [4.0, 'the third line', '']];
  const checked = samples.filter((s) => [1.0, 2.5, 3.0, 4.0].every((t) => Math.abs(s.at - t) > 0.15));
  assert.ok(checked.length > 20, `${checked.length} samples`);
  for (const s of checked) {
    assert.ok(Math.abs(s.tempo - 0.8) < 1e-9, `tempo ${s.tempo}`);
    const [, now, next] = lines.filter(([t]) => t <= s.at).at(-1);
    assert.equal(s.now, now, `at ${s.at.toFixed(2)} s of the song`);
    assert.equal(s.next, next, `the next line at ${s.at.toFixed(2)} s`);
    if (now === 'second words') assert.equal(s.sung, s.at < 3.0 ? 1 : 2, `words sung at ${s.at.toFixed(2)} s`);
  }
  // Shown for the docs, paused on the second line's first word (the offer
  // of the loop test's settings declined).
  if (await page.$eval('#offer', (e) => !e.hidden)) await page.click('#offer-no');
  await page.evaluate(() => window.aswfPage.seekSeconds(2.7));
  await until('the second line', () => document.getElementById('lyric-now').textContent === 'second words' &&
    document.querySelectorAll('#lyric-now .sung').length === 1);
  await checkLayout('player-lyrics');
});

test('a song opened again offers its settings of last time', { timeout: 60000 }, async () => {
  // Left at key -1 +20 cents, tempo 80 %, voice removed and a loop, then another song.
  await press('0');
  await press('ArrowDown');
  await page.keyboard.down('Shift');
  await press('ArrowUp', 3);
  await page.keyboard.up('Shift');
  await press('-');
  await page.click('#cents-down');
  await press('[', 4);
  await page.click('[data-vocal="cancel"]');
  const box = await (await page.$('#wave')).boundingBox();
  await page.mouse.move(box.x + box.width * 0.5, box.y + 20);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.75, box.y + 20, { steps: 5 });
  await page.mouse.up();
  const left = await page.evaluate(() => JSON.parse(JSON.stringify(window.aswfPage.state)));
  assert.equal(left.cents, 20);
  await page.reload({ waitUntil: 'load' });
  await openPractice(songPath);
  await press('0');
  await openPractice(practicePath);
  await until('the offer', () => !document.getElementById('offer').hidden);
  assert.match(await page.$eval('#offer-text', (e) => e.textContent), /key -1 \+20 cents, tempo 80 %, voice off, volume -1 dB, (formants kept, )?loop 0:04\.0–0:06\.0/);
  await page.click('#offer-use');
  await until('the key of last time', () => Math.abs(window.aswfPage.player.settings.pitch - 2 ** (-0.8 / 12)) < 1e-12);
  const back = await page.evaluate(() => ({
    ...JSON.parse(JSON.stringify(window.aswfPage.state)), offer: document.getElementById('offer').hidden,
  }));
  for (const key of ['semitones', 'cents', 'tempo', 'vocal', 'eq', 'volumeDb', 'formant']) assert.equal(back[key], left[key], key);
  assert.equal(left.volumeDb, -1);
  assert.deepEqual(back.loop, left.loop);
  assert.equal(back.offer, true, 'the offer goes once taken');
});

test('fetches nothing from elsewhere and reports no error', () => {
  const foreign = requested.filter((url) => !url.startsWith(`${origin}/`) && !/^(blob|data):/.test(url));
  assert.deepEqual(foreign, [], 'every request goes to the local server');
  assert.deepEqual(problems, []);
});
