// The package at the edge of its memory, on the module built with 64 MB at
// most (build/web/small-memory): a stream takes 4 to 10 MB, so a handful
// fill it. Run with node --expose-gc, for the streams dropped without close().

import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { makeWave, need } from './support.js';

let pkg;
const song = makeWave({ frames: 44100 });

before(async () => {
  pkg = await import(pathToFileURL(`${need('ASWF_SMALL_MEMORY_PACKAGE')}/aswf.js`).href);
});

// Opens streams over song until the memory is full; the refusal and the
// streams.
function fill(aswf) {
  const streams = [];
  for (let i = 0; i < 64; ++i) {
    try {
      streams.push(aswf.open(song, { vocal: 'cancel' }));
    } catch (error) {
      return { streams, error };
    }
  }
  throw new Error('64 streams fitted in 64 MB');
}

describe('at the memory limit', () => {
  test('an open that cannot have its buffers is a format error, leaves no file, and the others go on', async () => {
    const aswf = await pkg.loadAswf();
    const idle = aswf.heapBytes;
    const reference = aswf.open(song, { vocal: 'cancel' });
    const want = reference.render(0, 4096);
    reference.close();
    const { streams, error } = fill(aswf);
    assert.ok(error instanceof pkg.AswfFormatError, `${typeof error} ${error}`);
    assert.equal(error.code, pkg.ERR_FORMAT);
    assert.match(error.message, /memory left \(\d+ MB in use, of 64 MB at most\)/);
    assert.ok(streams.length >= 2, `${streams.length} streams`);
    assert.equal(aswf.files.length, streams.length, 'the refused file is gone');
    assert.equal(aswf.openStreams, streams.length);
    for (const s of streams) assert.deepEqual(s.render(0, 4096), want);
    assert.throws(() => streams[0].clone(), pkg.AswfFormatError, 'a clone is refused the same way');
    assert.equal(aswf.files.length, streams.length, 'and its file stays for its original');
    for (const s of streams) s.close();
    assert.deepEqual(aswf.files, []);
    assert.equal(aswf.heapBytes, idle, 'every stream gave its memory back');
    fill(aswf).streams.forEach((s) => s.close());
  });

  test('a request whose temporaries do not fit renders silence, and takes nothing more when repeated', async () => {
    const aswf = await pkg.loadAswf();
    const s = aswf.open(song);
    const heard = s.render(0, 1000);
    assert.ok(heard.some((code) => code !== 0));
    // 2^22 frames: 16 MB of codes fit, the chain's 64 MB of frames do not.
    const count = 2 ** 22;
    s.reset();
    const codes = s.render(0, count);
    assert.equal(codes.length, 2 * count);
    assert.ok(codes.every((code) => code === 0), 'silence');
    const heap = aswf.heapBytes;
    for (let i = 0; i < 3; ++i) s.render(0, count);
    assert.equal(aswf.heapBytes, heap);
    s.reset();
    assert.deepEqual(s.render(0, 1000), heard, 'the stream renders as before');
    s.close();
  });
});

describe('streams dropped without close()', () => {
  // Finalizers run in a task of their own after a collection.
  const collect = async () => {
    globalThis.gc();
    await new Promise((resolve) => setImmediate(resolve));
  };

  test('3,000 opens without close(): the collected streams give back their memory and their files', async () => {
    assert.equal(typeof globalThis.gc, 'function', 'run with node --expose-gc');
    const aswf = await pkg.loadAswf();
    const idle = aswf.heapBytes;
    const small = makeWave({ rate: 8000, channels: 1, frames: 4000 });
    // About 4.7 MB each: a dozen fit at once.
    for (let i = 0; i < 3000; ++i) {
      aswf.open(small, { semitones: 1 }).render(0, 128);
      if (i % 8 === 7) await collect();
    }
    for (let round = 0; round < 20 && aswf.openStreams > 0; ++round) await collect();
    assert.equal(aswf.openStreams, 0);
    assert.deepEqual(aswf.files, []);
    assert.equal(aswf.heapBytes, idle);
  });

  test('a stream closed by hand is not released again when collected; its clone keeps the file', async () => {
    const aswf = await pkg.loadAswf();
    const idle = aswf.heapBytes;
    let kept;
    (() => {
      const s = aswf.open(song);
      kept = s.clone({ semitones: 2 });
      s.close();
      aswf.open(song);
    })();
    for (let round = 0; round < 20 && aswf.openStreams > 1; ++round) await collect();
    assert.equal(aswf.openStreams, 1);
    assert.equal(aswf.files.length, 1, 'the clone\'s file stays');
    assert.equal(kept.render(0, 64).length, 128);
    kept.close();
    assert.deepEqual(aswf.files, []);
    assert.equal(aswf.heapBytes, idle);
  });
});
