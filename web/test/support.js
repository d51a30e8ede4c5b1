// What the package's tests share: the package as another project installs
// it, WAVE files made in code, and the native reference, a C host that
// makes the same library calls (tests/python/c_render.c).

import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

export function need(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run these tests through ctest in the web build tree`);
  return value;
}

export const scratch = mkdtempSync(join(tmpdir(), 'aswf-web-'));
process.on('exit', () => rmSync(scratch, { recursive: true, force: true }));

let installed = null;

/** The package, installed offline from its tarball into a new project. */
export async function installedPackage() {
  if (installed === null) {
    const project = join(scratch, 'consumer');
    execFileSync('mkdir', ['-p', project]);
    writeFileSync(join(project, 'package.json'), JSON.stringify({ name: 'consumer', private: true, type: 'module' }));
    execFileSync('npm', ['install', '--offline', '--no-audit', '--no-fund', '--silent', need('ASWF_WEB_TARBALL')],
      { cwd: project, stdio: ['ignore', 'ignore', 'inherit'] });
    installed = await import(pathToFileURL(join(project, 'node_modules', 'aswf', 'aswf.js')).href);
  }
  return installed;
}

/**
 * A WAVE file of integer PCM or float: a centre part common to both
 * channels (a voice, for the vocal stage), a different side part in each,
 * noise and a swell. Integer arithmetic only, so every run writes the same bytes.
 */
export function makeWave({ rate = 44100, channels = 2, bits = 16, tag = 1, frames = rate } = {}) {
  const width = bits / 8;
  const dataBytes = frames * channels * width;
  const out = new Uint8Array(44 + dataBytes);
  const view = new DataView(out.buffer);
  const text = (at, s) => [...s].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  text(0, 'RIFF'); view.setUint32(4, 36 + dataBytes, true); text(8, 'WAVE'); text(12, 'fmt ');
  view.setUint32(16, 16, true); view.setUint16(20, tag, true); view.setUint16(22, channels, true);
  view.setUint32(24, rate, true); view.setUint32(28, rate * channels * width, true);
  view.setUint16(32, channels * width, true); view.setUint16(34, bits, true); text(36, 'data');
  view.setUint32(40, dataBytes, true);
  const triangle = (i, period, amplitude) => {
    const half = period / 2;
    const phase = i % period;
    const t = phase < half ? phase : period - phase;
    return Math.trunc((amplitude * (2 * t - half)) / half);
  };
  let seed = 12345;
  for (let i = 0; i < frames; ++i) {
    const centre = triangle(i, 100, 2600000) + triangle(i, 346, 1200000);
    const swell = 16 + triangle(i, 8000, 16);
    for (let c = 0; c < channels; ++c) {
      const side = c === 0 ? triangle(i, 146, 1500000) : triangle(i + 37, 62, 1300000);
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      const v24 = Math.trunc(((centre + side) * swell) / 32) + ((seed >>> 8) % 400001) - 200000;
      const at = 44 + (i * channels + c) * width;
      if (tag === 3) view.setFloat32(at, v24 / 8388608, true);
      else if (bits === 8) view.setUint8(at, (v24 + 8388608) >> 16);
      else if (bits === 16) view.setInt16(at, ((v24 + 8388608) >> 8) - 32768, true);
      else if (bits === 24) { view.setUint16(at, v24 & 0xffff, true); view.setInt8(at + 2, v24 >> 16); }
      else view.setInt32(at, v24 * 256, true);
    }
  }
  return out;
}

let files = 0;

/** Writes bytes into the scratch folder; returns the path. */
export function writeScratch(bytes, name = `in${files++}.wav`) {
  const path = join(scratch, name);
  writeFileSync(path, bytes);
  return path;
}

/** The C host's commands for a stream's settings (library units, as Stream.settings gives them). */
export function settingsCommands(s) {
  const n = (x) => String(x); // the shortest text that reads back as the same double
  const commands = ['quality', n(s.quality), 'formant', n(s.formant), 'pitch', n(s.pitch), 'speed', n(s.speed), 'vcut', n(s.vocal), n(s.band[0]), n(s.band[1]),
    n(s.phaseLimit), 'matrix', ...s.matrix.map(n), 'volume', n(s.volume)];
  const bands = [...s.eq];
  while (bands.length < 10) bands.push([1000, 0, 1]);
  commands.push('eq', s.eq.length > 0 ? '1' : '0', ...bands.flat().map(n));
  return commands;
}

/** Runs the native C host: its codes as Int16Array (bits 16) or Uint8Array. */
export function nativeRender(wavePath, commands, bits = 16) {
  const out = join(scratch, `native${files++}.raw`);
  execFileSync(need('ASWF_C_RENDER'), [wavePath, out, ...commands], { stdio: ['ignore', 'ignore', 'inherit'] });
  const bytes = readFileSync(out);
  rmSync(out);
  return bits === 16 ? new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length / 2) : new Uint8Array(bytes);
}

/** Commands for consecutive requests of size frames covering [start, start + total). */
export function requests(start, total, size, bits = 16, channels = 2) {
  const commands = [];
  for (let done = 0; done < total; done += size) {
    commands.push('render', String(start + done), String(Math.min(size, total - done)), String(bits), String(channels));
  }
  return commands;
}

/** The first differing code, or null; for a message that says where. */
export function firstDifference(a, b) {
  if (a.length !== b.length) return `lengths ${a.length} and ${b.length}`;
  for (let i = 0; i < a.length; ++i) {
    if (a[i] !== b[i]) return `code ${i}: ${a[i]} against ${b[i]}`;
  }
  return null;
}
