// The JavaScript package's speed under node, on one generated 60-second
// 44.1 kHz stereo file: each stage as times real time, rendered front to
// back in 4096-frame requests, and the time of each 128-frame request
// (an AudioWorklet's quantum) with the karaoke settings.
//   node bench/web_bench.js [PACKAGE_DIR]     (default build/web/package)

import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const packageDir = resolve(process.argv[2] ?? 'build/web/package');
const { loadAswf } = await import(pathToFileURL(`${packageDir}/aswf.js`).href);

const rate = 44100;
const seconds = 60;
const frames = rate * seconds;
const wave = new Uint8Array(44 + frames * 4);
const view = new DataView(wave.buffer);
const text = (at, s) => [...s].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
text(0, 'RIFF'); view.setUint32(4, 36 + frames * 4, true); text(8, 'WAVE'); text(12, 'fmt ');
view.setUint32(16, 16, true); view.setUint16(20, 1, true); view.setUint16(22, 2, true);
view.setUint32(24, rate, true); view.setUint32(28, rate * 4, true); view.setUint16(32, 4, true);
view.setUint16(34, 16, true); text(36, 'data'); view.setUint32(40, frames * 4, true);
let seed = 1;
for (let i = 0; i < frames; ++i) {
  const t = i / rate;
  const voice = 0.3 * Math.sin(2 * Math.PI * (220 + 30 * Math.sin(2 * Math.PI * 0.5 * t)) * t);
  seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
  const noise = ((seed >>> 8) / 16777216 - 0.5) * 0.02;
  const left = voice + 0.2 * Math.sin(2 * Math.PI * 110 * t) + noise;
  const right = voice + 0.2 * Math.sin(2 * Math.PI * 330 * t) - noise;
  view.setInt16(44 + 4 * i, Math.round(left * 32767), true);
  view.setInt16(46 + 4 * i, Math.round(right * 32767), true);
}

const aswf = await loadAswf();
const tenBands = [[31, 3, 1.4], [63, -2, 1.4], [125, 4, 2], [250, -3, 1], [500, 2, 4], [1000, -4, 1.4],
  [2000, 3, 0.7], [4000, -6, 8], [8000, 2, 1], [16000, 4, 1.4]];
const cases = [
  ['neutral', {}],
  ['vocal cancel', { vocal: 'cancel' }],
  ['key +3', { semitones: 3 }],
  ['tempo 0.8', { tempo: 0.8 }],
  ['ten EQ bands', { eq: tenBands }],
  ['vocal cancel, key +3, tempo kept', { vocal: 'cancel', semitones: 3 }],
  ['karaoke: cancel, key -2, tempo 0.9, ten bands', { vocal: 'cancel', semitones: -2, tempo: 0.9, eq: tenBands }],
];
console.log(`aswf ${aswf.version}, ${seconds} s of 44.1 kHz stereo, 4096-frame requests`);
for (const [name, settings] of cases) {
  const s = aswf.open(wave, settings);
  const total = s.outputFrames;
  const start = performance.now();
  for (let p = 0; p < total; p += 4096) s.render(p, Math.min(4096, total - p));
  const elapsed = (performance.now() - start) / 1000;
  console.log(`  ${name.padEnd(48)} ${(total / rate / elapsed).toFixed(1).padStart(7)} x real time`);
  s.close();
}

const s = aswf.open(wave, cases[cases.length - 1][1]);
const times = [];
for (let p = 0; p < s.outputFrames; p += 128) {
  const start = performance.now();
  s.render(p, 128);
  times.push(performance.now() - start);
}
times.sort((a, b) => a - b);
const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))].toFixed(3);
console.log(`128-frame requests (a quantum is ${(128000 / rate).toFixed(2)} ms), karaoke settings: ` +
  `median ${at(0.5)} ms, 99th ${at(0.99)} ms, 99.9th ${at(0.999)} ms, max ${times[times.length - 1].toFixed(3)} ms`);
s.close();
