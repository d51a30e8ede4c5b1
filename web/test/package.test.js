// The package as another project installs it (npm install of the packed
// tarball, offline): renders equal to the native library's codes for the
// same settings, its refusals, and the lifetime of streams and their files.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { before, describe, test } from 'node:test';

import {
  firstDifference, installedPackage, makeWave, nativeRender, requests, settingsCommands, writeScratch,
} from './support.js';

const INT32_MAX = 2 ** 31 - 1;
let pkg;
let aswf;
const stereo = makeWave({ frames: 3 * 44100 });
const stereoPath = writeScratch(stereo);

before(async () => {
  pkg = await installedPackage();
  aswf = await pkg.loadAswf();
});

function assertSame(got, want, what) {
  const difference = firstDifference(got, want);
  assert.equal(difference, null, `${what}: ${difference}`);
}

describe('renders', () => {
  // Settings in people's units and in the library's; each renders a run of
  // requests of uneven size, as a player makes them, after a jump.
  const cases = [
    { name: 'neutral', settings: {} },
    { name: 'karaoke: voice out, key +3', settings: { vocal: 'cancel', semitones: 3 } },
    { name: 'voice alone, narrow band, 30 degrees', settings: { vocal: 'extract', band: [200, 8000], phaseLimitDeg: 30 } },
    { name: 'tempo 80 %, key -2', settings: { tempo: 0.8, semitones: -2 } },
    { name: 'library units', settings: { speed: 1.25, pitch: 0.9, volume: 0.7, matrix: [0.9, 0.1, 0.2, 0.8] } },
    { name: 'EQ preset and volume in dB', settings: { eq: 'telephone', volumeDb: -3 } },
    { name: 'EQ bands, mixed with a preset', settings: { eq: [[100, 6, 2], 'treble', [3000, -4]], mix: 'swap' } },
    { name: 'every stage', settings: { vocal: 'cancel', mix: 'mono', tempo: 1.1, semitones: 5, eq: 'bass', volume: 1.5 } },
  ];
  for (const { name, settings } of cases) {
    test(name, () => {
      const s = aswf.open(stereo, settings);
      const sizes = [128, 4096, 1000, 17, 3000];
      const got = [];
      let position = 20000;
      s.reset();
      for (let k = 0; k < 12; ++k) {
        got.push(...s.render(position, sizes[k % sizes.length]));
        position += sizes[k % sizes.length];
      }
      const commands = [...settingsCommands(s.settings), 'reset'];
      position = 20000;
      for (let k = 0; k < 12; ++k) {
        commands.push(...requests(position, sizes[k % sizes.length], 1 << 30));
        position += sizes[k % sizes.length];
      }
      assertSame(Int16Array.from(got), nativeRender(stereoPath, commands), name);
      s.close();
    });
  }

  test('8-bit, mono and float inputs, 8-bit and mono outputs', () => {
    const inputs = [
      makeWave({ rate: 22050, channels: 1, bits: 8, frames: 22050 }),
      makeWave({ rate: 48000, channels: 2, bits: 24, frames: 24000 }),
      makeWave({ rate: 44100, channels: 2, bits: 32, tag: 3, frames: 22050 }),
    ];
    for (const bytes of inputs) {
      const path = writeScratch(bytes);
      const s = aswf.open(bytes.buffer, { vocal: 'cancel', tempo: 0.9 });
      for (const [bits, channels] of [[8, 2], [16, 1], [8, 1]]) {
        const got = s.renderAll({ bits, channels });
        assert.ok(got instanceof (bits === 8 ? Uint8Array : Int16Array));
        const want = nativeRender(path, [...settingsCommands(s.settings), 'reset',
          ...requests(0, s.outputFrames, pkg.CHUNK_FRAMES, bits, channels)], bits);
        assertSame(got, want, `${s.format.bitsPerSample}-bit ${s.format.channels}-channel as ${bits}/${channels}`);
      }
      s.close();
    }
  });

  test('renderFloat gives each channel\'s frames that the codes round; render fills a given array', () => {
    const s = aswf.open(stereo, { semitones: -1 });
    const [left, right] = s.renderFloat(5000, 700);
    s.reset();
    const floats = s.renderFloat(5000, 700);
    s.reset();
    const codes = s.render(5000, 700);
    for (let i = 0; i < 700; ++i) {
      for (let c = 0; c < 2; ++c) {
        const code = Math.max(-32768, Math.min(32767, Math.round(floats[c][i] * 32767)));
        assert.ok(Math.abs(code - codes[2 * i + c]) <= 1, `frame ${i}: ${floats[c][i]} against ${codes[2 * i + c]}`);
      }
    }
    const boosted = aswf.open(stereo, { semitones: -1, volumeDb: 18 });
    const loud = boosted.renderFloat(5000, 700);
    boosted.close();
    assert.ok(Math.max(...loud[0].map(Math.abs)) > 1, 'a boost is not clipped');
    const into = new Int16Array(1400);
    s.reset();
    assert.equal(s.render(5000, 700, { into }), into);
    assert.deepEqual(into, codes, 'into holds what a new array would');
    assert.throws(() => s.render(0, 701, { into }), TypeError);
    assert.throws(() => s.render(0, 10, { bits: 8, into }), TypeError);
    assert.equal(left.length, 700);
    assert.equal(right.length, 700);
    const mono = aswf.open(makeWave({ channels: 1, frames: 4000 }));
    assert.equal(mono.renderFloat(0, 10).length, 1, 'a mono file gives one channel');
    s.close();
    mono.close();
  });

  test('renderFile writes a WAVE file of the whole render', () => {
    const wave = aswf.renderFile(stereo, { vocal: 'cancel', semitones: 2, channels: 1 });
    const view = new DataView(wave.buffer, wave.byteOffset);
    assert.equal(String.fromCharCode(...wave.subarray(0, 4)), 'RIFF');
    assert.equal(view.getUint16(22, true), 1, 'mono');
    assert.equal(view.getUint16(34, true), 16);
    const s = aswf.open(stereo, { vocal: 'cancel', semitones: 2, mix: 'mono' });
    const want = nativeRender(stereoPath, [...settingsCommands(s.settings), 'reset',
      ...requests(0, s.outputFrames, pkg.CHUNK_FRAMES, 16, 1)]);
    assertSame(new Int16Array(wave.buffer.slice(44)), want, 'renderFile');
    assert.equal(view.getUint32(40, true), s.outputFrames * 2);
    s.close();
  });

  test('a whole render that would be silence is refused', () => {
    // 24 Hz times the pitch: no frame in a stretch block of 40 ms.
    const low = makeWave({ rate: 24, frames: 960 });
    for (const settings of [{ tempo: 0.5 }, { quality: 'exact', tempo: 2 }]) {
      assert.throws(() => aswf.renderFile(low, settings), /at 24 Hz and pitch ratio 1 the output would be silence/);
      const s = aswf.open(low, settings);
      assert.throws(() => s.renderAll(), RangeError);
      s.close();
    }
    const low99 = makeWave({ rate: 99, frames: 4000 });
    assert.throws(() => aswf.renderFile(low99, { semitones: -24 }), /pitch ratio 0.25 the output would be silence/);
    // One frame in a block, or speed 1 (the stretch bypassed), sound.
    for (const [wave, settings] of [[makeWave({ rate: 25, frames: 1000 }), { tempo: 0.5 }],
      [makeWave({ rate: 100, frames: 4000 }), { semitones: -24 }], [low, { semitones: -12, tempo: 0.5 }]]) {
      assert.ok(new Int16Array(aswf.renderFile(wave, settings).buffer.slice(44)).some((c) => c !== 0));
    }
  });

  test('a clone renders as its original from a reset, over the same file', () => {
    const s = aswf.open(stereo, { vocal: 'cancel', tempo: 1.2 });
    const twin = s.clone();
    assert.equal(aswf.files.length, 1);
    s.reset();
    assertSame(twin.render(9000, 5000), s.render(9000, 5000), 'clone');
    s.close();
    assert.equal(twin.render(0, 10).length, 20, 'the file stays while a clone is open');
    twin.close();
    assert.deepEqual(aswf.files, []);
  });
});

describe('settings', () => {
  test('a new stream, the presets and the ranges are the shared table\'s (settings/settings.json)', () => {
    const table = JSON.parse(readFileSync(new URL('../../settings/settings.json', import.meta.url), 'utf8'));
    const d = (name) => table.settings[name].default;
    const s = aswf.open(stereo);
    const { quality, ...fresh } = s.settings;
    assert.deepEqual(fresh, {
      pitch: d('pitch'), speed: d('speed'), vocal: 0, band: d('band'), phaseLimit: d('phase_limit'),
      matrix: d('matrix'), eq: [], volume: d('volume'), formant: pkg.FORMANT_MODES[d('formant')],
    });
    assert.equal(s.formant, d('formant'));
    assert.deepEqual(Object.keys(pkg.FORMANT_MODES), table.settings.formant.choices);
    assert.equal(s.phaseLimitDeg, d('phase_limit_deg'));
    s.eq = [[250, 3]];
    assert.deepEqual(s.eq, [[250, 3, d('eq_q')]]);
    assert.deepEqual(pkg.EQ_PRESETS, table.eq_presets);
    assert.deepEqual(Object.keys(pkg.EQ_PRESETS), Object.keys(table.eq_presets));
    assert.deepEqual([pkg.PITCH_MIN, pkg.PITCH_MAX, pkg.EQ_BANDS],
      [table.settings.pitch.min, table.settings.pitch.max, table.eq_bands]);
    const { above, max } = table.settings.phase_limit_deg;
    s.phaseLimitDeg = max;
    for (const refused of [above, max + 1e-9]) {
      assert.throws(() => { s.phaseLimitDeg = refused; }, { message: `phaseLimitDeg must lie in (${above}, ${max}], not ${refused}` });
    }
    s.close();
  });

  test('people\'s units map to the library\'s as the Python module maps them', () => {
    const s = aswf.open(stereo);
    s.semitones = 12;
    assert.equal(s.pitch, 2);
    assert.equal(s.tempo, 1, 'a key change keeps the tempo');
    s.tempo = 1.5;
    assert.equal(s.pitch, 2, 'a tempo change keeps the key');
    assert.equal(s.speed, 0.75);
    s.volumeDb = -6;
    assert.equal(s.volume, aswf.pow(10, -6 / 20));
    s.phaseLimitDeg = 90;
    assert.equal(s.phaseLimit, Math.PI / 2);
    s.vocal = 'extract';
    assert.equal(s.vocal, 'extract');
    assert.equal(s.vocalMode, 2);
    s.vocal = -7;
    assert.equal(s.vocal, 'extract');
    s.mix = 'left';
    assert.deepEqual(s.matrix, [1, 1, 0, 0]);
    s.eq = 'bass';
    assert.deepEqual(s.eq, [[60, 6, 3], [120, 4, 4]]);
    s.eq = [[250, 3]];
    assert.deepEqual(s.eq, [[250, 3, 8]], 'Q 8 where a band leaves it out');
    s.eq = null;
    assert.deepEqual(s.eq, []);
    assert.equal(s.outputFrames, Math.ceil(s.format.frames / 1.5));
    s.close();
  });
});

describe('quality', () => {
  test('exact renders the chain every build renders; the switch takes its two names only', () => {
    const s = aswf.open(stereo, { vocal: 'cancel', semitones: 3 });
    // The hosts here default to the higher quality where the library has it.
    assert.equal(s.quality, aswf.hasQuality ? 'high' : 'exact');
    s.quality = 'exact';
    assert.equal(s.settings.quality, 0);
    s.reset();
    const exact = s.render(0, 20000);
    assertSame(exact, nativeRender(stereoPath, [...settingsCommands(s.settings), 'reset', 'render', '0', '20000', '16', '2']),
      'quality exact');
    for (const bad of ['best', 2, -1, null]) assert.throws(() => s.configure({ quality: bad }), RangeError);
    if (aswf.hasQuality) {
      s.quality = 'high';
      assert.equal(s.quality, 'high');
      s.quality = 'exact';
      assertSame(s.render(0, 20000), exact, 'back to exact: the state was reset');
    } else {
      assert.throws(() => { s.quality = 'high'; }, /no quality switch/);
    }
    s.close();
  });
});

describe('formant', () => {
  test('the mode reaches the library by name or number; keep on the exact engine renders as move', () => {
    const s = aswf.open(stereo, { vocal: 'cancel', semitones: 3, quality: 'exact' });
    const moved = s.render(0, 20000);
    s.reset();
    s.formant = 'keep';
    assert.deepEqual([s.formant, s.settings.formant], ['keep', 1]);
    assertSame(s.render(0, 20000), moved, 'keep on the exact engine');
    for (const bad of ['up', 'Keep', 'constructor', 2, -1, 0.5, null]) {
      assert.throws(() => s.configure({ formant: bad }), { name: 'RangeError', message: /formant is 'move' or 'keep'/ });
    }
    assert.equal(s.formant, 'keep', 'a refusal keeps the mode');
    // The mode in the commands the native host runs: the same codes on the high engine too.
    s.configure({ quality: 'high', formant: 0 });
    assert.equal(s.formant, 'move');
    s.formant = 1;
    s.reset();
    assertSame(s.render(0, 20000), nativeRender(stereoPath, [...settingsCommands(s.settings), 'reset', 'render', '0', '20000', '16', '2']),
      'formant keep, high engine, against the native library');
    s.close();
  });
});

describe('errors', () => {
  test('files the library refuses throw its code and a sentence', () => {
    const notWave = new Uint8Array([...'RIFF'].map((c) => c.charCodeAt(0)).concat([4, 0, 0, 0, 65, 86, 73, 32]));
    const extensible = makeWave();
    new DataView(extensible.buffer).setUint16(20, 0xfffe, true);
    const threeChannels = makeWave({ channels: 2 });
    new DataView(threeChannels.buffer).setUint16(22, 3, true);
    for (const [bytes, what] of [[notWave, 'RIFF/AVI'], [new Uint8Array(0), 'empty'], [extensible, 'extensible'],
      [threeChannels, 'three channels'], [new TextEncoder().encode('ID3 not a wave file'), 'MP3']]) {
      assert.throws(() => aswf.open(bytes), (error) => {
        assert.ok(error instanceof pkg.AswfFormatError, what);
        assert.ok(error instanceof pkg.AswfError);
        assert.equal(error.code, pkg.ERR_FORMAT);
        assert.match(error.message, /not a usable WAVE file/);
        return true;
      });
    }
    assert.throws(() => aswf.open('song.wav'), TypeError);
    assert.deepEqual(aswf.files, [], 'a refused file leaves nothing behind');
    assert.equal(aswf.openStreams, 0);
  });

  test('a pitch out of range throws code 3 and changes nothing', () => {
    const s = aswf.open(stereo, { semitones: 2, vocal: 'cancel' });
    const before = s.settings;
    for (const settings of [{ pitch: 4.0000001 }, { pitch: 0.2499999 }, { pitch: NaN }, { semitones: 25 },
      { semitones: -24.5, vocal: 'off' }]) {
      assert.throws(() => s.configure(settings), (error) => {
        assert.ok(error instanceof pkg.AswfPitchError, JSON.stringify(settings));
        assert.equal(error.code, pkg.ERR_PITCH);
        assert.match(error.message, /pitch ratio out of range.*0\.25 to 4/);
        return true;
      });
      assert.deepEqual(s.settings, before);
    }
    assert.throws(() => aswf.open(stereo, { pitch: 5 }), pkg.AswfPitchError);
    assert.equal(aswf.openStreams, 1, 'a stream opened with a refused setting is closed again');
    s.pitch = 4;
    s.pitch = 0.25;
    s.close();
  });

  test('bad arguments throw TypeError or RangeError before anything changes', () => {
    const s = aswf.open(stereo);
    const cases = [
      [{ semitones: '2' }, TypeError], [{ tempo: 0 }, RangeError], [{ tempo: -1 }, RangeError],
      [{ vocal: 'karaoke' }, RangeError], [{ vocal: 1.5 }, TypeError], [{ mix: 'wide' }, RangeError],
      [{ matrix: 'mono' }, TypeError], [{ matrix: [1, 0, 0] }, RangeError], [{ eq: 'rock' }, RangeError],
      [{ eq: new Array(11).fill([100, 1]) }, RangeError], [{ eq: [[0, 3]] }, RangeError],
      [{ band: [500, 100] }, RangeError], [{ phaseLimitDeg: 181 }, RangeError], [{ colour: 'red' }, TypeError],
      [{ pitch: 2, semitones: 12 }, TypeError], [{ speed: 1, tempo: 1 }, TypeError],
      [{ volumeDb: Infinity }, RangeError], [{ semitones: 2, eq: 'rock' }, RangeError],
    ];
    for (const [settings, kind] of cases) {
      assert.throws(() => s.configure(settings), kind, JSON.stringify(settings));
    }
    const fresh = aswf.open(stereo);
    assert.deepEqual(s.settings, fresh.settings, 'nothing changed');
    fresh.close();
    for (const [position, count, options] of [[1.5, 10, {}], [0, -1, {}], [2 ** 31, 1, {}], [0, 10, { bits: 24 }],
      [0, 10, { channels: 6 }]]) {
      assert.throws(() => s.render(position, count, options), /must/);
    }
    s.close();
    assert.throws(() => s.render(0, 10), /closed/);
    s.close(); // harmless
  });
});

describe('requests too large', () => {
  test('a request over 2^31 bytes is refused before anything is allocated; the stream renders on', () => {
    const s = aswf.open(stereo, { semitones: 2 });
    const want = s.render(0, 3000);
    const heap = aswf.heapBytes;
    const memory = aswf.memoryBytes;
    // [count, options, how]: 2^32 + 64 bytes once wrapped to 64 on the way in.
    const cases = [
      [2 ** 30 + 16, { bits: 16, channels: 2 }, 'render'],
      [INT32_MAX, { bits: 16, channels: 2 }, 'render'],
      [2 ** 30 + 1, { bits: 16, channels: 1 }, 'render'],
      [2 ** 29 + 1, { channels: 2 }, 'renderFloat'],
    ];
    for (const [count, options, how] of cases) {
      assert.throws(() => s[how](0, count, options), (error) => {
        assert.ok(error instanceof RangeError, `${how} ${count}: ${typeof error} ${error}`);
        assert.match(error.message, new RegExp(`^a request of ${count} frames .* more than the 2147483648 \\(2 GB\\)`));
        return true;
      });
    }
    assert.equal(aswf.heapBytes, heap, 'nothing allocated');
    assert.equal(aswf.memoryBytes, memory);
    assert.equal(pkg.REQUEST_BYTES_MAX, 2 ** 31);
    // At the limit exactly, the module has no room for it.
    assert.throws(() => s.render(0, 2 ** 29), /no memory for a request of 536870912 frames/);
    s.reset();
    assertSame(s.render(0, 3000), want, 'after the refusals');
    s.close();
  });

  test('2^27 frames and more: more than the chain can hold, the request is silence, and costs nothing more when repeated', () => {
    const s = aswf.open(stereo, { vocal: 'cancel' });
    const count = 2 ** 27;
    const codes = s.render(0, count, { bits: 8, channels: 1 });
    assert.equal(codes.length, count);
    assert.ok(codes.every((code) => code === 128), 'silence');
    const heap = aswf.heapBytes;
    for (let i = 0; i < 4; ++i) s.render(1000, count, { bits: 8, channels: 1 });
    assert.equal(aswf.heapBytes, heap, 'no growth, no leak');
    s.reset();
    assert.ok(s.render(0, 1000).some((code) => code !== 0), 'the stream renders as before');
    s.close();
  });
});

describe('lifetime', () => {
  test('10,000 streams opened and closed leave no memory growth and no file', () => {
    const small = makeWave({ rate: 8000, frames: 2000 });
    const warm = () => {
      const s = aswf.open(small, { vocal: 'cancel', tempo: 0.9, eq: 'bass' });
      s.render(0, 256);
      s.close();
    };
    for (let i = 0; i < 100; ++i) warm();
    const memory = aswf.memoryBytes;
    for (let i = 0; i < 10000; ++i) {
      warm();
      if (i % 7 === 0) assert.throws(() => aswf.open(small.subarray(0, 30)), pkg.AswfFormatError);
    }
    assert.equal(aswf.memoryBytes, memory, 'the WebAssembly memory did not grow');
    assert.deepEqual(aswf.files, []);
    assert.equal(aswf.openStreams, 0);
  });

  test('instances share nothing', async () => {
    const other = await pkg.loadAswf({ wasm: aswf.module });
    const a = aswf.open(stereo, { semitones: 3 });
    const b = other.open(stereo, { semitones: 3 });
    assertSame(b.render(1000, 3000), a.render(1000, 3000), 'two instances');
    assert.equal(other.version, 20150726);
    a.close();
    b.close();
  });
});
