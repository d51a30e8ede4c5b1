// aswf for JavaScript: the library compiled to WebAssembly, with streams
// over WAVE files held in memory. The same module runs in node, in a page,
// in a worker and in an AudioWorklet: it never fetches anything but its own
// aswf.wasm, located beside this file, unless it is handed the compiled
// module (loadAswf({ wasm })).
//
// Settings carry the Python module's names (speed, pitch, semitones, tempo,
// volume, volumeDb, matrix, mix, vocal, band, phaseLimit, phaseLimitDeg,
// eq, quality, formant), in camel case.

import createAswfCore from './aswf-core.js';
// The defaults, ranges and presets every host shares (settings/settings.json).
import {
  DEFAULT_BAND, DEFAULT_EQ_Q, DEFAULT_FORMANT, DEFAULT_MATRIX, DEFAULT_PHASE_LIMIT, DEFAULT_PITCH,
  DEFAULT_SPEED, DEFAULT_VOLUME, EQ_BANDS, EQ_PRESETS, FORMANT_CHOICES, PHASE_LIMIT_DEG_ABOVE,
  PHASE_LIMIT_DEG_MAX, PITCH_MAX, PITCH_MIN,
} from './settings.js';

export { EQ_BANDS, EQ_PRESETS, PITCH_MAX, PITCH_MIN };

export const OK = 0;
export const ERR_OPEN = 1;
export const ERR_FORMAT = 2;
export const ERR_PITCH = 3;
export const ERR_ARG = 4;

// Frames per library request in renderAll() and renderFile(), the Python
// module's, so that a C host making the same requests after a reset gets
// the same codes.
export const CHUNK_FRAMES = 65536;

// The ratios the library takes, in words: "0.25 to 4, that is -24 to +24 semitones".
const signed = (x) => (x > 0 ? `+${x}` : `${x}`);
const PITCH_RANGE = `${PITCH_MIN} to ${PITCH_MAX}, that is ${signed(12 * Math.log2(PITCH_MIN))} ` +
  `to ${signed(12 * Math.log2(PITCH_MAX))} semitones`;

const INT32_MIN = -(2 ** 31);
const INT32_MAX = 2 ** 31 - 1;
// The most one request may take: a buffer's size crosses into the module as
// 32 bits, so a larger one would wrap (2^32 + 64 bytes to 64), and the
// module's memory ends at 2 GB anyway.
export const REQUEST_BYTES_MAX = 2 ** 31;
const WAVE_DATA_MAX = 0xffffffff - 36;

export const VOCAL_MODES = Object.freeze({ off: 0, cancel: 1, extract: 2 });
// exact: the chain the header describes, the same codes on every build; high: the
// higher-quality stages. Only where the library has the quality switch.
export const QUALITY_MODES = Object.freeze({ exact: 0, high: 1 });
// What a key change does to a voice's formants: move them with it, or keep
// the spectral envelope in place (the high engine's; the exact engine
// renders keep as move). The table lists the names in the library's order.
export const FORMANT_MODES = Object.freeze(Object.fromEntries(FORMANT_CHOICES.map((name, mode) => [name, mode])));
export const MIXES = Object.freeze({
  stereo: Object.freeze([1.0, 0.0, 0.0, 1.0]),
  swap: Object.freeze([0.0, 1.0, 1.0, 0.0]),
  mono: Object.freeze([0.5, 0.5, 0.5, 0.5]),
  left: Object.freeze([1.0, 1.0, 0.0, 0.0]),
  right: Object.freeze([0.0, 0.0, 1.0, 1.0]),
});

// Applied in this order: pitch first, since the library may refuse it;
// tempo after it, since it is kept as speed * pitch.
const SETTINGS = [
  'pitch', 'semitones', 'quality', 'formant', 'speed', 'tempo', 'vocal', 'band', 'phaseLimit', 'phaseLimitDeg',
  'matrix', 'mix', 'eq', 'volume', 'volumeDb',
];
const EXCLUSIVE = [
  ['pitch', 'semitones'], ['speed', 'tempo'], ['phaseLimit', 'phaseLimitDeg'], ['matrix', 'mix'],
  ['volume', 'volumeDb'],
];

/** The library refused: `code` is its result code, the message says why. */
export class AswfError extends Error {
  constructor(code, message) {
    super(`aswf error ${code}: ${message}`);
    this.name = new.target.name;
    this.code = code;
  }
}
/** Code 1: the file cannot be opened. */
export class AswfOpenError extends AswfError {}
/** Code 2: not a usable WAVE file. */
export class AswfFormatError extends AswfError {}
/** Code 3: pitch ratio outside [0.25, 4]. */
export class AswfPitchError extends AswfError {}
/** Code 4: a value a newer setter refuses. */
export class AswfArgumentError extends AswfError {}

const ERROR_CLASSES = {
  [ERR_OPEN]: AswfOpenError, [ERR_FORMAT]: AswfFormatError, [ERR_PITCH]: AswfPitchError, [ERR_ARG]: AswfArgumentError,
};

function libraryError(code, message) {
  const Kind = ERROR_CLASSES[code] ?? AswfError;
  return new Kind(code, message);
}

// ---- arguments ----------------------------------------------------------

function real(name, value) {
  if (typeof value !== 'number') {
    throw new TypeError(`${name} must be a number, not ${describe(value)}`);
  }
  return value;
}

function finite(name, value) {
  const number = real(name, value);
  if (!Number.isFinite(number)) throw new RangeError(`${name} must be finite, not ${number}`);
  return number;
}

function int32(name, value, low = INT32_MIN) {
  if (!Number.isInteger(value)) throw new TypeError(`${name} must be an integer, not ${describe(value)}`);
  if (value < low || value > INT32_MAX) {
    throw new RangeError(`${name} must lie in [${low}, ${INT32_MAX}], not ${value}`);
  }
  return value;
}

function describe(value) {
  if (value === null) return 'null';
  if (typeof value === 'string') return JSON.stringify(value);
  if (typeof value === 'object') return value.constructor?.name ?? 'an object';
  return `${typeof value} ${String(value)}`;
}

function sequence(name, value, length) {
  if (typeof value === 'string' || value == null || typeof value[Symbol.iterator] !== 'function') {
    throw new TypeError(`${name} takes ${length} numbers, not ${describe(value)}`);
  }
  const items = Array.from(value);
  if (items.length !== length) {
    throw new RangeError(`${name} takes ${length} numbers, not ${items.length}`);
  }
  return items;
}

function matrixOf(name, value) {
  if (typeof value === 'string') {
    const mix = MIXES[value];
    if (!mix) {
      throw new RangeError(`${name}: unknown mix ${JSON.stringify(value)}; one of ` +
        `${Object.keys(MIXES).join(', ')} or four gains [ll, lr, rl, rr]`);
    }
    return [...mix];
  }
  return sequence(`${name} (ll, lr, rl, rr)`, value, 4).map((g) => real(name, g));
}

function vocalMode(value) {
  if (typeof value === 'string') {
    if (!(value in VOCAL_MODES)) {
      throw new RangeError(`vocal: unknown mode ${JSON.stringify(value)}; off, cancel, extract, ` +
        'or the library\'s mode number');
    }
    return VOCAL_MODES[value];
  }
  return int32('vocal', value);
}

// A name of the table's or the library's number for it.
function formantMode(value) {
  const mode = typeof value === 'string' && Object.hasOwn(FORMANT_MODES, value) ? FORMANT_MODES[value] : value;
  if (!Number.isInteger(mode) || mode < 0 || mode >= FORMANT_CHOICES.length) {
    const names = FORMANT_CHOICES.map((name) => `'${name}'`).join(' or ');
    throw new RangeError(`formant is ${names}, not ${describe(value)}`);
  }
  return mode;
}

function eqBands(value) {
  if (value == null) return [];
  if (typeof value === 'string') {
    const preset = EQ_PRESETS[value];
    if (!preset) {
      throw new RangeError(`eq: unknown preset ${JSON.stringify(value)}; one of ` +
        `${Object.keys(EQ_PRESETS).join(', ')}, or a list of [Hz, dB, Q] bands`);
    }
    return preset.map((b) => [...b]);
  }
  if (typeof value[Symbol.iterator] !== 'function') {
    throw new TypeError(`eq takes a preset name or a list of bands, not ${describe(value)}`);
  }
  const bands = [];
  for (const item of value) {
    if (typeof item === 'string') {
      bands.push(...eqBands(item));
      continue;
    }
    const parts = item != null && typeof item[Symbol.iterator] === 'function' ? Array.from(item) : null;
    if (!parts || (parts.length !== 2 && parts.length !== 3)) {
      throw new RangeError(`eq: a band is [Hz, dB] or [Hz, dB, Q], not ${describe(item)}`);
    }
    const hz = finite('eq frequency', parts[0]);
    const db = finite('eq gain', parts[1]);
    const q = parts.length === 3 ? finite('eq Q', parts[2]) : DEFAULT_EQ_Q;
    if (!(hz > 0 && q > 0)) throw new RangeError(`eq: frequency and Q must be above 0, not [${hz}, ${db}, ${q}]`);
    bands.push([hz, db, q]);
  }
  if (bands.length > EQ_BANDS) {
    throw new RangeError(`eq: ${bands.length} bands given, the equaliser has ${EQ_BANDS}`);
  }
  return bands;
}

/**
 * Refuses a whole render that would be silence: every speed but 1 runs the
 * library's time stretch, whose blocks of trunc((0.04 * rate) * pitch)
 * frames hold none below 25 Hz times the pitch.
 */
function checkSounds(rate, speed, pitch) {
  if (speed !== 1 && !((0.04 * rate) * pitch >= 1)) {
    throw new RangeError(`at ${rate} Hz and pitch ratio ${pitch} the output would be silence: a tempo ` +
      "other than the pitch ratio needs the library's time stretch, whose 40 ms blocks hold no frame " +
      `below 25 Hz times the pitch ratio (here ${rate * pitch} Hz); keep the tempo at the pitch ratio, ` +
      `${pitch}, or resample to a higher rate`);
  }
}

/** Frames of a whole render: frames / tempo, rounded up, except that a
 * quotient a rounding step above a whole number is that number (the
 * renderer's rule). */
export function outputFramesFor(frames, tempo) {
  if (!(Number.isFinite(tempo) && tempo > 0)) {
    throw new RangeError(`the rendered tempo (speed * pitch) is ${tempo}: no finite length`);
  }
  const exact = frames / tempo;
  const nearest = Math.round(exact);
  if (Math.abs(exact - nearest) <= 1e-9 * Math.max(1, nearest)) return nearest;
  return Math.ceil(exact);
}

function bytesOf(data) {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer || (typeof SharedArrayBuffer !== 'undefined' && data instanceof SharedArrayBuffer)) {
    return new Uint8Array(data);
  }
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  throw new TypeError(`a WAVE file is given as a Uint8Array or an ArrayBuffer, not ${describe(data)}`);
}

// ---- the module ---------------------------------------------------------

const isNode = typeof process === 'object' && typeof process.versions?.node === 'string';

/**
 * Compiles aswf.wasm (from beside this module, or from the given URL or
 * bytes) once, for loadAswf({ wasm }) here, in a worker or in an AudioWorklet.
 */
export async function compileAswf(source) {
  if (source instanceof WebAssembly.Module) return source;
  if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) return WebAssembly.compile(source);
  const url = source ?? new URL('./aswf.wasm', import.meta.url);
  if (isNode && String(url).startsWith('file:')) {
    const { readFile } = await import('node:fs/promises');
    return WebAssembly.compile(await readFile(new URL(url)));
  }
  const response = await fetch(url, { credentials: 'same-origin' });
  if (!response.ok) throw new Error(`cannot load ${url}: HTTP ${response.status}`);
  return WebAssembly.compile(await response.arrayBuffer());
}

/**
 * Loads the library: an instance with its own memory and in-memory files.
 * `options.wasm` may be the compiled WebAssembly.Module (as an AudioWorklet
 * receives it), the bytes of aswf.wasm, or its URL; by default aswf.wasm is
 * read from beside this module.
 */
export async function loadAswf(options = {}) {
  const wasmModule = await compileAswf(options.wasm);
  const core = await createAswfCore({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(wasmModule, imports).then((instance) => receive(instance, wasmModule));
      return {};
    },
    // Never asked for (instantiateWasm delivers the module), but without it
    // the loader builds a URL, which an AudioWorklet's scope lacks.
    locateFile: (path) => path,
    print: () => {},
    printErr: () => {},
  });
  return new Aswf(core, wasmModule);
}

const STREAM_DIR = '/aswf';

class Aswf {
  #core;
  #nextFile = 0;
  // What the open streams hold, never the streams themselves: a stream
  // referred to from here could never be collected.
  #open = new Set();
  #registry;

  constructor(core, wasmModule) {
    this.#core = core;
    /** The compiled module, to hand to a worker or an AudioWorklet. */
    this.module = wasmModule;
    core.FS.mkdir(STREAM_DIR);
    // A fallback for a stream dropped without close(): its handle, buffer
    // and file go back once the collector has found it, which may be long
    // after, or never; the collector does not see the module's memory fill.
    this.#registry = new FinalizationRegistry((held) => this.#release(held));
  }

  #release(held) {
    releaseCore(this.#core, held);
    this.#open.delete(held);
  }

  /** GetVersion: 20150726. */
  get version() {
    return this.#core._GetVersion();
  }

  /** Streams open on this instance. */
  get openStreams() {
    return this.#open.size;
  }

  /** Files in the in-memory file system, one per open stream. */
  get files() {
    return this.#core.FS.readdir(STREAM_DIR).filter((name) => name !== '.' && name !== '..');
  }

  /** Bytes of WebAssembly memory; it grows as streams need it and never shrinks. */
  get memoryBytes() {
    return this.#core.HEAPU8.length;
  }

  /** Bytes of that memory in use, by the open streams above all; a closed
   * or collected stream gives its share back. */
  get heapBytes() {
    return this.#core._AswfWebHeapBytes() >>> 0;
  }

  /** Whether this build has the quality switch (quality 'high' and 'exact'). */
  get hasQuality() {
    return typeof this.#core._AswfSetQuality === 'function';
  }

  /** The library's pow, the same in every JavaScript engine. */
  pow(base, exponent) {
    return this.#core._pow(base, exponent);
  }

  /**
   * Opens a WAVE file given as a Uint8Array or an ArrayBuffer; settings as
   * for Stream.configure(). Throws AswfOpenError or AswfFormatError when the
   * library refuses it, AswfFormatError also when its buffers do not fit in
   * the memory left; a refused file is removed at once.
   */
  open(data, settings = {}) {
    const bytes = bytesOf(data);
    const file = { path: `${STREAM_DIR}/${this.#nextFile++}.wav`, refs: 0, size: bytes.length };
    this.#core.FS.writeFile(file.path, bytes);
    return this.#openFile(file, settings);
  }

  #openFile(file, settings) {
    const core = this.#core;
    const path = file.path;
    file.refs += 1;
    const held = { file, handle: 0, buffer: 0, released: false };
    // The handle and the five format words, then the path.
    const scratch = core._malloc(32 + path.length + 1);
    if (scratch === 0) {
      releaseCore(core, held);
      throw libraryError(ERR_FORMAT, `no memory left to open the file (${outOfMemory(core)})`);
    }
    let words;
    try {
      const pathPtr = scratch + 32;
      for (let i = 0; i < path.length; ++i) core.HEAPU8[pathPtr + i] = path.charCodeAt(i);
      core.HEAPU8[pathPtr + path.length] = 0;
      const code = core._AswfInit(scratch, pathPtr);
      held.handle = new Int32Array(core.HEAPU8.buffer, scratch, 1)[0];
      if (code !== OK) {
        const bytes = core.FS.readFile(path);
        releaseCore(core, held);
        if (code === ERR_OPEN) throw libraryError(code, `the file cannot be opened (${file.size} bytes)`);
        if (code === ERR_FORMAT) {
          // The library gives the same code for a file whose buffers do not fit.
          const what = sniff(bytes);
          const memory = what === RIFF_WAVE ? `, or its buffers need more than the memory left (${outOfMemory(core)})` : '';
          throw libraryError(code, `not a usable WAVE file (${what})${memory}; readable are RIFF/WAVE ` +
            'files of integer PCM, 8 to 32 bits, or float, 32 or 64 bits, mono or stereo');
        }
        throw libraryError(code, 'the library refused the file');
      }
      core._AswfGetFormat(held.handle, scratch + 4, scratch + 8, scratch + 12, scratch + 16, scratch + 20);
      words = new Int32Array(core.HEAPU8.buffer, scratch + 4, 5).slice();
      // The hosts here default to the higher quality.
      if (typeof core._AswfSetQuality === 'function') core._AswfSetQuality(held.handle, QUALITY_MODES.high);
    } catch (error) {
      // Whatever went wrong, the file does not outlive a failed open.
      releaseCore(core, held);
      throw error;
    } finally {
      core._free(scratch);
    }
    const format = Object.freeze({
      formatTag: words[0], sampleRate: words[1], bitsPerSample: words[2], channels: words[3],
      frames: words[4], seconds: words[4] / words[1],
    });
    const stream = new Stream(core, held, format, {
      closed: () => {
        this.#open.delete(held);
        this.#registry.unregister(held);
      },
      clone: (cloneSettings) => this.#openFile(file, cloneSettings),
    });
    this.#open.add(held);
    this.#registry.register(stream, held, held);
    try {
      stream.configure(settings);
    } catch (error) {
      stream.close();
      throw error;
    }
    return stream;
  }

  /**
   * Renders a whole WAVE file into a new one (a Uint8Array), with the
   * renderer's defaults: the input's channels, 16 bits (8 for an 8-bit
   * input), a mono mix for stereo written as mono. `options` holds bits,
   * channels, onProgress(done, total) and the settings.
   */
  renderFile(data, options = {}) {
    const { bits, channels, onProgress, ...settings } = options;
    const stream = this.open(data, settings);
    try {
      const f = stream.format;
      const outBits = bits ?? (f.bitsPerSample === 8 ? 8 : 16);
      const outChannels = channels ?? f.channels;
      checkOutput(outBits, outChannels);
      if (f.channels === 2 && outChannels === 1 && !('mix' in settings) && !('matrix' in settings)) {
        stream.mix = 'mono';
      }
      const requestChannels = f.channels === 1 ? 1 : outChannels;
      checkSounds(f.sampleRate, stream.speed, stream.pitch);
      const frames = stream.outputFrames;
      const width = outBits / 8;
      const dataBytes = frames * outChannels * width;
      if (dataBytes > WAVE_DATA_MAX) {
        throw new RangeError(`the output would last ${frames} frames, more than a WAVE file can hold`);
      }
      const out = new Uint8Array(44 + dataBytes);
      writeWaveHeader(out, f.sampleRate, outBits, outChannels, dataBytes);
      stream.reset();
      for (let start = 0; start < frames; start += CHUNK_FRAMES) {
        const count = Math.min(CHUNK_FRAMES, frames - start);
        const codes = stream.render(start, count, { bits: outBits, channels: requestChannels });
        const at = 44 + start * outChannels * width;
        if (requestChannels === outChannels) {
          out.set(new Uint8Array(codes.buffer, codes.byteOffset, codes.byteLength), at);
        } else {
          // A mono input written as stereo: its codes on both channels.
          const doubled = new codes.constructor(count * 2);
          for (let i = 0; i < count; ++i) doubled[2 * i] = doubled[2 * i + 1] = codes[i];
          out.set(new Uint8Array(doubled.buffer), at);
        }
        onProgress?.(start + count, frames);
      }
      return out;
    } finally {
      stream.close();
    }
  }
}

// The file goes with the last handle over it.
function releaseCore(core, held) {
  if (held.released) return;
  held.released = true;
  if (held.handle !== 0) core._AswfExit(held.handle);
  if (held.buffer !== 0) core._free(held.buffer);
  held.handle = held.buffer = 0;
  held.file.refs -= 1;
  if (held.file.refs === 0) core.FS.unlink(held.file.path);
}

// How full the memory is, for a refusal that may be for lack of it.
function outOfMemory(core) {
  const mb = (bytes) => Math.round(bytes / 2 ** 20);
  return `${mb(core._AswfWebHeapBytes() >>> 0)} MB in use, of ${core._AswfWebHeapMaxMb()} MB at most`;
}

const RIFF_WAVE = 'RIFF form "WAVE"';

function sniff(bytes) {
  const tag = String.fromCharCode(...bytes.subarray(0, 4));
  if (bytes.length < 12) return `${bytes.length} bytes`;
  if (tag === 'RIFF') return `RIFF form ${JSON.stringify(String.fromCharCode(...bytes.subarray(8, 12)))}`;
  if (tag === 'fLaC') return 'it looks like FLAC';
  if (tag === 'OggS') return 'it looks like Ogg';
  if (tag.startsWith('ID3') || (bytes[0] === 0xff && (bytes[1] & 0xe0) === 0xe0)) return 'it looks like MP3';
  return 'no RIFF header';
}

function checkOutput(bits, channels) {
  if (bits !== 8 && bits !== 16) throw new RangeError(`bits must be 8 or 16, not ${describe(bits)}`);
  if (channels !== 1 && channels !== 2) throw new RangeError(`channels must be 1 or 2, not ${describe(channels)}`);
}

function checkRequestBytes(count, channels, width) {
  const bytes = count * channels * width;
  if (bytes > REQUEST_BYTES_MAX) {
    throw new RangeError(`a request of ${count} frames of ${channels} channel${channels === 1 ? '' : 's'} ` +
      `of ${width} byte${width === 1 ? '' : 's'} is ${bytes} bytes, more than the ${REQUEST_BYTES_MAX} ` +
      '(2 GB) one request may take: ask for fewer frames at a time');
  }
}

/** A canonical 44-byte WAVE header of integer PCM. */
export function writeWaveHeader(out, rate, bits, channels, dataBytes) {
  const view = new DataView(out.buffer, out.byteOffset, 44);
  const text = (at, s) => { for (let i = 0; i < 4; ++i) view.setUint8(at + i, s.charCodeAt(i)); };
  text(0, 'RIFF');
  view.setUint32(4, 36 + dataBytes, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, channels, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * channels * (bits / 8), true);
  view.setUint16(32, channels * (bits / 8), true);
  view.setUint16(34, bits, true);
  text(36, 'data');
  view.setUint32(40, dataBytes, true);
}

// ---- streams ------------------------------------------------------------

/** An open WAVE file and its settings; renders any stretch of frames. */
class Stream {
  #core;
  #held;
  #owner;
  #capacity = 0;
  #s = {
    speed: DEFAULT_SPEED, pitch: DEFAULT_PITCH, volume: DEFAULT_VOLUME, matrix: [...DEFAULT_MATRIX], vocal: 0,
    band: [...DEFAULT_BAND], phaseLimit: DEFAULT_PHASE_LIMIT, eq: [], quality: QUALITY_MODES.exact,
    formant: FORMANT_MODES[DEFAULT_FORMANT],
  };

  constructor(core, held, format, owner) {
    this.#core = core;
    this.#held = held;
    this.#owner = owner;
    /** formatTag (1 PCM, 3 float), sampleRate, bitsPerSample, channels, frames, seconds. */
    this.format = format;
    if (typeof core._AswfSetQuality === 'function') this.#s.quality = QUALITY_MODES.high;
  }

  get closed() {
    return this.#held.released;
  }

  /** Releases the handle and the file in memory; later calls are harmless. */
  close() {
    if (this.#held.released) return;
    releaseCore(this.#core, this.#held);
    this.#owner.closed();
  }

  /**
   * A second stream over the same file (no copy), with this one's settings
   * unless others are given: a player crossfades between two of them.
   */
  clone(settings = this.settings) {
    this.#live();
    return this.#owner.clone(settings);
  }

  /** The settings in the library's units, as configure() takes them. */
  get settings() {
    const s = this.#s;
    return {
      pitch: s.pitch, speed: s.speed, vocal: s.vocal, band: [...s.band], phaseLimit: s.phaseLimit,
      matrix: [...s.matrix], eq: s.eq.map((b) => [...b]), volume: s.volume, quality: s.quality,
      formant: s.formant,
    };
  }

  #live() {
    if (this.#held.released) throw new Error('the stream is closed');
    return this.#held.handle;
  }

  /**
   * Applies settings, every one checked before any reaches the library and
   * pitch first: on any error nothing changes. Library units: pitch (0.25
   * to 4), speed, volume, matrix [ll, lr, rl, rr], vocal (0 off, 1 cancel,
   * other extract), band [low Hz, high Hz], phaseLimit (radians), eq (up to
   * ten [Hz, dB, Q] bands, Q 8 when left out, or a preset name; null or []
   * for off). People's units: semitones (keeps the tempo), tempo (speed *
   * pitch; keeps the key), volumeDb, mix (a matrix or stereo, swap, mono,
   * left, right), phaseLimitDeg, vocal 'off' / 'cancel' / 'extract'.
   */
  configure(settings = {}) {
    const plan = this.#plan(settings);
    const handle = this.#live();
    // Taken before anything changes, so that a want of memory changes nothing.
    const arrays = 'eq' in plan ? this.#core._malloc(3 * EQ_BANDS * 8) : 0;
    if ('eq' in plan && arrays === 0) throw new RangeError('no memory left for the equaliser\'s bands');
    try {
      this.#apply(plan, handle, arrays);
    } finally {
      if (arrays !== 0) this.#core._free(arrays);
    }
  }

  #apply(plan, handle, arrays) {
    const core = this.#core;
    const s = this.#s;
    if ('pitch' in plan) {
      if (core._AswfSetPitch(handle, plan.pitch) === ERR_PITCH) {
        const keys = Number.isFinite(plan.pitch) && plan.pitch > 0
          ? `${(12 * Math.log2(plan.pitch)).toFixed(2)} semitones` : 'no key';
        throw libraryError(ERR_PITCH, `pitch ratio out of range: ${plan.pitch} (${keys}); the ` +
          `library accepts ratios from ${PITCH_RANGE}`);
      }
      s.pitch = plan.pitch;
    }
    if ('quality' in plan) {
      if (plan.quality !== s.quality) {
        const code = core._AswfSetQuality(handle, plan.quality);
        if (code !== OK) throw libraryError(code, `the library refused quality mode ${plan.quality}`);
      }
      s.quality = plan.quality;
    }
    if ('formant' in plan) {
      // Read at the stretch stage's next block: nothing resets.
      const code = core._AswfSetFormant(handle, plan.formant);
      if (code !== OK) throw libraryError(code, `the library refused formant mode ${plan.formant}`);
      s.formant = plan.formant;
    }
    if ('speed' in plan) {
      core._AswfSetSpeed(handle, plan.speed);
      s.speed = plan.speed;
    }
    if ('vcut' in plan) {
      const [mode, [low, high], phase] = plan.vcut;
      core._AswfSetVcut(handle, mode, low, high, phase);
      s.vocal = mode;
      s.band = [low, high];
      s.phaseLimit = phase;
    }
    if ('matrix' in plan) {
      core._AswfSetCh(handle, ...plan.matrix);
      s.matrix = plan.matrix;
    }
    if ('eq' in plan) {
      const bands = plan.eq;
      // Unused bands: gain 0 and a harmless frequency and Q, which the library skips.
      const table = [...bands];
      while (table.length < EQ_BANDS) table.push([1000.0, 0.0, 1.0]);
      const doubles = new Float64Array(core.HEAPU8.buffer, arrays, 3 * EQ_BANDS);
      table.forEach(([hz, db, q], i) => {
        doubles[i] = hz;
        doubles[EQ_BANDS + i] = db;
        doubles[2 * EQ_BANDS + i] = q;
      });
      core._AswfSetEQPrm(handle, bands.length > 0 ? 1 : 0, arrays, arrays + 8 * EQ_BANDS,
        arrays + 16 * EQ_BANDS);
      s.eq = bands;
    }
    if ('volume' in plan) {
      core._AswfSetVolume(handle, plan.volume);
      s.volume = plan.volume;
    }
  }

  #plan(settings) {
    if (settings === null || typeof settings !== 'object') {
      throw new TypeError(`settings are an object, not ${describe(settings)}`);
    }
    const given = Object.keys(settings).filter((k) => settings[k] !== undefined);
    const unknown = given.filter((k) => !SETTINGS.includes(k)).sort();
    if (unknown.length > 0) {
      throw new TypeError(`unknown setting ${JSON.stringify(unknown[0])}; settings are ${SETTINGS.join(', ')}`);
    }
    const has = (k) => given.includes(k);
    for (const [a, b] of EXCLUSIVE) {
      if (has(a) && has(b)) throw new TypeError(`${a} and ${b} are two names for one setting: give one`);
    }
    const s = this.#s;
    const pow = (b, e) => this.#core._pow(b, e);
    const plan = {};
    if (has('pitch')) plan.pitch = real('pitch', settings.pitch);
    else if (has('semitones')) plan.pitch = pow(2.0, finite('semitones', settings.semitones) / 12.0);
    const pitch = plan.pitch ?? s.pitch;
    if (has('quality')) plan.quality = this.#qualityMode(settings.quality);
    if (has('formant')) plan.formant = formantMode(settings.formant);
    if (has('speed')) {
      plan.speed = real('speed', settings.speed);
    } else if (has('tempo')) {
      const tempo = finite('tempo', settings.tempo);
      if (!(tempo > 0)) throw new RangeError(`tempo must be above 0, not ${tempo}`);
      plan.speed = tempo / pitch;
    } else if (has('semitones')) {
      plan.speed = (s.speed * s.pitch) / pitch; // the tempo stays
    }
    if (['vocal', 'band', 'phaseLimit', 'phaseLimitDeg'].some(has)) {
      const mode = has('vocal') ? vocalMode(settings.vocal) : s.vocal;
      let edges = s.band;
      if (has('band')) {
        const [low, high] = sequence('band (low Hz, high Hz)', settings.band, 2).map((f) => finite('band', f));
        if (!(low >= 0 && low < high)) {
          throw new RangeError(`band must be [low Hz, high Hz] with 0 <= low < high, not [${low}, ${high}]`);
        }
        edges = [low, high];
      }
      let phase = s.phaseLimit;
      if (has('phaseLimit')) {
        phase = real('phaseLimit', settings.phaseLimit);
      } else if (has('phaseLimitDeg')) {
        const degrees = finite('phaseLimitDeg', settings.phaseLimitDeg);
        if (!(degrees > PHASE_LIMIT_DEG_ABOVE && degrees <= PHASE_LIMIT_DEG_MAX)) {
          throw new RangeError(`phaseLimitDeg must lie in (${PHASE_LIMIT_DEG_ABOVE}, ${PHASE_LIMIT_DEG_MAX}], not ${degrees}`);
        }
        phase = (degrees * Math.PI) / 180.0;
      }
      plan.vcut = [mode, edges, phase];
    }
    if (has('matrix')) {
      if (typeof settings.matrix === 'string') throw new TypeError('matrix takes four gains; mix also takes a name');
      plan.matrix = matrixOf('matrix', settings.matrix);
    } else if (has('mix')) {
      plan.matrix = matrixOf('mix', settings.mix);
    }
    if (has('eq')) plan.eq = eqBands(settings.eq);
    if (has('volume')) plan.volume = real('volume', settings.volume);
    else if (has('volumeDb')) plan.volume = pow(10.0, finite('volumeDb', settings.volumeDb) / 20.0);
    return plan;
  }

  #qualityMode(value) {
    const mode = typeof value === 'string' ? QUALITY_MODES[value] : value;
    if (mode !== QUALITY_MODES.exact && mode !== QUALITY_MODES.high) {
      throw new RangeError(`quality is 'exact' or 'high', not ${describe(value)}`);
    }
    if (mode === QUALITY_MODES.high && typeof this.#core._AswfSetQuality !== 'function') {
      throw new RangeError("this build of the library has no quality switch: only 'exact'");
    }
    return mode;
  }

  /** 'high' (the default where the library has the switch) or 'exact', the
   * chain every build renders bit for bit; a change resets the state
   * carried between requests. */
  get quality() { return this.#s.quality === QUALITY_MODES.high ? 'high' : 'exact'; }
  set quality(value) { this.configure({ quality: value }); }
  /** 'move' (the default: the formants move with the key) or 'keep' (the
   * spectral envelope stays in place); the high engine's, stored and
   * without effect on the exact one. Takes the library's number too. */
  get formant() { return FORMANT_CHOICES[this.#s.formant]; }
  set formant(value) { this.configure({ formant: value }); }

  /** Pitch ratio of the resampler, 0.25 to 4 (changes the tempo too). */
  get pitch() { return this.#s.pitch; }
  set pitch(value) { this.configure({ pitch: value }); }
  /** Key change in semitones, -24 to +24; setting it keeps the tempo. */
  get semitones() { return 12 * Math.log2(this.#s.pitch); }
  set semitones(value) { this.configure({ semitones: value }); }
  /** Source frames per stretched frame: 2 halves the duration. */
  get speed() { return this.#s.speed; }
  set speed(value) { this.configure({ speed: value }); }
  /** Rendered tempo over the file's, speed * pitch; setting it keeps the key. */
  get tempo() { return this.#s.speed * this.#s.pitch; }
  set tempo(value) { this.configure({ tempo: value }); }
  /** Master gain; 1 leaves the signal untouched. */
  get volume() { return this.#s.volume; }
  set volume(value) { this.configure({ volume: value }); }
  /** Master gain in decibels. */
  get volumeDb() { return this.#s.volume > 0 ? 20 * Math.log10(this.#s.volume) : -Infinity; }
  set volumeDb(value) { this.configure({ volumeDb: value }); }
  /** Channel matrix [ll, lr, rl, rr]: left = ll*L + rl*R, right = lr*L + rr*R. */
  get matrix() { return [...this.#s.matrix]; }
  set matrix(value) { this.configure({ matrix: value }); }
  /** The channel matrix; set it by name too: stereo, swap, mono, left, right. */
  get mix() { return [...this.#s.matrix]; }
  set mix(value) { this.configure({ mix: value }); }
  /** 'off', 'cancel' or 'extract' (any mode but 0 and 1 extracts). Takes the library's number too. */
  get vocal() { return this.#s.vocal === 0 ? 'off' : this.#s.vocal === 1 ? 'cancel' : 'extract'; }
  set vocal(value) { this.configure({ vocal: value }); }
  /** The library's vocal mode number. */
  get vocalMode() { return this.#s.vocal; }
  /** The vocal stage's band [low Hz, high Hz]; default [150, 14000]. */
  get band() { return [...this.#s.band]; }
  set band(value) { this.configure({ band: value }); }
  /** The vocal stage's left-right phase-difference limit, radians. */
  get phaseLimit() { return this.#s.phaseLimit; }
  set phaseLimit(value) { this.configure({ phaseLimit: value }); }
  /** The phase-difference limit in degrees, above 0 and at most 180; default 20. */
  get phaseLimitDeg() { return (this.#s.phaseLimit * 180) / Math.PI; }
  set phaseLimitDeg(value) { this.configure({ phaseLimitDeg: value }); }
  /** Equaliser bands [Hz, dB, Q], at most ten; [] when off. Takes a preset name too. */
  get eq() { return this.#s.eq.map((b) => [...b]); }
  set eq(value) { this.configure({ eq: value }); }

  /** Frames of the whole file at the current speed and pitch: what renderAll() returns. */
  get outputFrames() {
    const frames = outputFramesFor(this.format.frames, this.#s.speed * this.#s.pitch);
    if (frames > INT32_MAX + 1) {
      throw new RangeError(`the render would last ${frames} frames, more than the library's frame positions can hold`);
    }
    return frames;
  }

  /** Drops the state carried between requests: the next render starts afresh. */
  reset() {
    this.#core._AswfClrSts(this.#live());
  }

  // The request buffer, kept for the next request (a player asks for the
  // same size again and again) and grown when one needs more.
  #reserve(bytes, count) {
    if (bytes <= this.#capacity) return;
    const core = this.#core;
    if (this.#held.buffer !== 0) core._free(this.#held.buffer);
    this.#held.buffer = 0;
    this.#capacity = 0;
    const buffer = core._malloc(bytes);
    if (buffer === 0) throw new RangeError(`no memory for a request of ${count} frames`);
    this.#held.buffer = buffer;
    this.#capacity = bytes;
  }

  /**
   * Renders count frames from output position, in one library request:
   * interleaved Int16Array codes for bits 16, Uint8Array (silence 128) for
   * bits 8; channels 1 of a stereo file gives its processed left channel.
   * With into, the codes are written there instead of a new array (an
   * AudioWorklet then makes no garbage per quantum). More than
   * REQUEST_BYTES_MAX bytes, or a buffer the memory cannot hold, is a
   * RangeError; a request whose temporaries the library cannot have (2^27
   * frames and more) is silence, as the library promises.
   */
  render(position, count, { bits = 16, channels = 2, into = null } = {}) {
    int32('position', position);
    int32('count', count, 0);
    checkOutput(bits, channels);
    checkRequestBytes(count, channels, bits / 8);
    if (into !== null && !(into instanceof (bits === 16 ? Int16Array : Uint8Array) && into.length >= count * channels)) {
      throw new TypeError(`into must be an ${bits === 16 ? 'Int16Array' : 'Uint8Array'} of at least ${count * channels} codes`);
    }
    const handle = this.#live();
    const core = this.#core;
    const codes = count * channels;
    this.#reserve(codes * (bits / 8), count);
    // A count of 0 still reaches the library: it may build a stretch block
    // there, as a host's empty request would.
    core._AswfGetData(handle, this.#held.buffer, position, count, bits, channels);
    // Read after the call: the memory may have grown during it.
    const Kind = bits === 16 ? Int16Array : Uint8Array;
    const view = new Kind(core.HEAPU8.buffer, this.#held.buffer, codes);
    if (into === null) return view.slice();
    into.set(view);
    return into;
  }

  /**
   * Renders count frames as floats for Web Audio, in one library request:
   * one Float32Array per channel (the file's channels unless said
   * otherwise), the frames the codes are made from, full scale 1 (a 16-bit
   * code c is c / 32767) and not clipped, so a boost gives values beyond
   * +-1 (Web Audio clips them at the output); refused as render() refuses
   * its request, before any array is made.
   */
  renderFloat(position, count, { channels = this.format.channels } = {}) {
    int32('position', position);
    int32('count', count, 0);
    checkOutput(16, channels);
    checkRequestBytes(count, channels, 4);
    const handle = this.#live();
    const core = this.#core;
    this.#reserve(count * channels * 4, count);
    core._AswfGetFloat(handle, this.#held.buffer, position, count, channels);
    // Read after the call: the memory may have grown during it.
    const floats = new Float32Array(core.HEAPU8.buffer, this.#held.buffer, count * channels);
    const planes = Array.from({ length: channels }, () => new Float32Array(count));
    for (let c = 0; c < channels; ++c) {
      const plane = planes[c];
      for (let i = 0; i < count; ++i) plane[i] = floats[i * channels + c];
    }
    return planes;
  }

  /**
   * The whole file at the current settings, from a reset, in CHUNK_FRAMES
   * requests; a RangeError, before any work, where that would be silence.
   */
  renderAll({ bits = 16, channels = this.format.channels } = {}) {
    checkOutput(bits, channels);
    checkSounds(this.format.sampleRate, this.#s.speed, this.#s.pitch);
    const frames = this.outputFrames;
    const out = new (bits === 16 ? Int16Array : Uint8Array)(frames * channels);
    this.reset();
    for (let start = 0; start < frames; start += CHUNK_FRAMES) {
      const count = Math.min(CHUNK_FRAMES, frames - start);
      out.set(this.render(start, count, { bits, channels }), start * channels);
    }
    return out;
  }
}
