// The declarations as a TypeScript user meets them: a consumer written
// against aswf.d.ts and player.d.ts compiles under --strict, and misuses
// the types should catch do not.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { need, scratch } from './support.js';

const tsc = join(need('ASWF_TEST_DEPS'), 'node_modules', 'typescript', 'bin', 'tsc');
const packageDir = need('ASWF_WEB_PACKAGE');

function compile(name, source) {
  const dir = join(scratch, `types-${name}`);
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'consumer.ts'), source.replaceAll('PACKAGE', packageDir));
  try {
    execFileSync(process.execPath, [tsc, '--noEmit', '--strict', '--target', 'es2022', '--module', 'es2022',
      '--moduleResolution', 'bundler', '--lib', 'es2022,dom', join(dir, 'consumer.ts')], { encoding: 'utf8' });
    return '';
  } catch (error) {
    return error.stdout || String(error);
  }
}

test('a consumer of the package type-checks', { timeout: 60000 }, () => {
  const errors = compile('good', `
    import { loadAswf, AswfError, AswfPitchError, EQ_PRESETS, REQUEST_BYTES_MAX, type Settings } from 'PACKAGE/aswf.js';
    import { AswfPlayer } from 'PACKAGE/player.js';
    export async function karaoke(bytes: Uint8Array, context: AudioContext): Promise<number> {
      const aswf = await loadAswf();
      const settings: Settings = { vocal: 'cancel', semitones: -2, eq: ['bass', [3000, -4]], mix: 'mono' };
      const s = aswf.open(bytes, settings);
      const codes: Int16Array = s.render(0, 4096);
      const eight: Uint8Array = s.render(0, 4096, { bits: 8, channels: 1 });
      const [left] = s.renderFloat(0, 128);
      s.tempo = 0.9;
      s.quality = 'exact';
      s.formant = 'keep';
      try { s.pitch = 5; } catch (error) { if (error instanceof AswfPitchError || error instanceof AswfError) void error.code; }
      const wave: Uint8Array = aswf.renderFile(bytes, { ...s.settings, bits: 16, onProgress: (d, t) => void (d / t) });
      const player = await AswfPlayer.create(context, { wasm: aswf.module });
      await player.load(bytes, settings);
      await player.set({ semitones: 1 });
      player.setLoop({ start: 1, end: 2.5 }, { target: 1, step: 0.05 });
      player.setLoop(null);
      s.close();
      const room: number = REQUEST_BYTES_MAX - aswf.heapBytes;
      return codes.length + eight.length + left.length + wave.length + EQ_PRESETS.bass.length + s.format.sampleRate + room;
    }
  `);
  assert.equal(errors, '');
});

test('misuses do not type-check', { timeout: 60000 }, () => {
  const errors = compile('bad', `
    import { loadAswf } from 'PACKAGE/aswf.js';
    export async function wrong(bytes: Uint8Array) {
      const aswf = await loadAswf();
      const s = aswf.open(bytes, { vocal: 'karaoke' });
      const codes: Uint8Array = s.render(0, 10);
      s.configure({ semitone: 2 });
      s.formant = 'up';
      return codes;
    }
  `);
  assert.match(errors, /"karaoke"/);
  assert.match(errors, /Int16Array/);
  assert.match(errors, /semitone/);
  assert.match(errors, /"up"/);
});
