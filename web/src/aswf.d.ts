// Types of the aswf package: the library as WebAssembly, streams over WAVE
// files held in memory.

export const OK: 0;
export const ERR_OPEN: 1;
export const ERR_FORMAT: 2;
export const ERR_PITCH: 3;
/** A value a newer setter refuses (the quality switch, the formant mode). */
export const ERR_ARG: 4;
export const PITCH_MIN: 0.25;
export const PITCH_MAX: 4;
export const EQ_BANDS: 10;
/** Frames per library request in renderAll() and renderFile(). */
export const CHUNK_FRAMES: 65536;
/**
 * The most bytes one render() or renderFloat() request may take (count *
 * channels * bytes per code, 2 for renderFloat): 2^31. A larger request
 * throws a RangeError before anything is allocated; ask for fewer frames.
 */
export const REQUEST_BYTES_MAX: 2147483648;

export type VocalName = 'off' | 'cancel' | 'extract';
export type MixName = 'stereo' | 'swap' | 'mono' | 'left' | 'right';
export type QualityName = 'exact' | 'high';
/** What a key change does to a voice's formants, in the order of the library's modes. */
export type FormantName = 'move' | 'keep';
export type EqPresetName = 'bass' | 'treble' | 'vocal' | 'loudness' | 'telephone';
/** [ll, lr, rl, rr]: left = ll*L + rl*R, right = lr*L + rr*R. */
export type Matrix = [number, number, number, number];
/** [Hz, dB, Q]; Q is 8 where a band leaves it out. */
export type EqBand = [number, number, number] | [number, number];

export const VOCAL_MODES: Readonly<Record<VocalName, number>>;
export const QUALITY_MODES: Readonly<Record<QualityName, number>>;
export const FORMANT_MODES: Readonly<Record<FormantName, number>>;
export const MIXES: Readonly<Record<MixName, Readonly<Matrix>>>;
export const EQ_PRESETS: Readonly<Record<EqPresetName, ReadonlyArray<Readonly<[number, number, number]>>>>;

/** Settings as configure() takes them; two names for one setting may not be given together. */
export interface Settings {
  /** Pitch ratio of the resampler, 0.25 to 4 (changes the tempo too). */
  pitch?: number;
  /** Key change in semitones, -24 to +24; keeps the tempo. */
  semitones?: number;
  /** Source frames per stretched frame (2 halves the duration). */
  speed?: number;
  /** Rendered tempo over the file's, speed * pitch; keeps the key. */
  tempo?: number;
  /** 'off', 'cancel', 'extract', or the library's mode number (0 off, 1 cancel, other extract). */
  vocal?: VocalName | number;
  /** The vocal stage's band [low Hz, high Hz]; default [150, 14000]. */
  band?: [number, number];
  /** The vocal stage's phase-difference limit in radians; default pi / 9. */
  phaseLimit?: number;
  /** The same in degrees, (0, 180]; default 20. */
  phaseLimitDeg?: number;
  matrix?: Matrix;
  mix?: MixName | Matrix;
  /** Up to ten bands, a preset name, or a list mixing both; null or [] for off. */
  eq?: EqPresetName | ReadonlyArray<EqBand | EqPresetName> | null;
  /** Master gain; 1 leaves the signal untouched. */
  volume?: number;
  volumeDb?: number;
  /** 'high' (the default where the library has the switch) or 'exact', the chain every build renders bit for bit. */
  quality?: QualityName | 0 | 1;
  /**
   * 'move' (the default: the formants move with the key) or 'keep' (the
   * spectral envelope stays in place): the high engine's, without effect
   * on the exact one. A change takes effect at the stretch stage's next block.
   */
  formant?: FormantName | 0 | 1;
}

/** The settings in force, in the library's units. */
export interface LibrarySettings {
  pitch: number;
  speed: number;
  vocal: number;
  band: [number, number];
  phaseLimit: number;
  matrix: Matrix;
  eq: Array<[number, number, number]>;
  volume: number;
  /** 0 exact, 1 high. */
  quality: 0 | 1;
  /** 0 move, 1 keep. */
  formant: 0 | 1;
}

export interface Format {
  /** 1 integer PCM, 3 IEEE float. */
  formatTag: number;
  sampleRate: number;
  bitsPerSample: number;
  /** 1 or 2. */
  channels: number;
  frames: number;
  seconds: number;
}

export interface RenderOptions {
  /** 16 (Int16Array, default) or 8 (Uint8Array, silence 128). */
  bits?: 8 | 16;
  /** 2 (interleaved, default) or 1 (the processed left channel). */
  channels?: 1 | 2;
}

/** The library refused: code is its result code. */
export class AswfError extends Error {
  readonly code: number;
  constructor(code: number, message: string);
}
/** Code 1: the file cannot be opened. */
export class AswfOpenError extends AswfError {}
/** Code 2: not a usable WAVE file, or one whose buffers do not fit in the memory left. */
export class AswfFormatError extends AswfError {}
/** Code 3: pitch ratio outside [0.25, 4]. */
export class AswfPitchError extends AswfError {}
/** Code 4: a value a newer setter refuses. */
export class AswfArgumentError extends AswfError {}

export interface Stream {
  readonly format: Format;
  readonly closed: boolean;
  readonly settings: LibrarySettings;
  /** Frames of the whole file at the current speed and pitch. */
  readonly outputFrames: number;
  pitch: number;
  semitones: number;
  speed: number;
  tempo: number;
  volume: number;
  volumeDb: number;
  matrix: Matrix;
  /** Reads as the matrix; takes a name too. */
  get mix(): Matrix;
  set mix(value: MixName | Matrix);
  get vocal(): VocalName;
  set vocal(value: VocalName | number);
  readonly vocalMode: number;
  band: [number, number];
  phaseLimit: number;
  phaseLimitDeg: number;
  get quality(): QualityName;
  set quality(value: QualityName | 0 | 1);
  get formant(): FormantName;
  set formant(value: FormantName | 0 | 1);
  get eq(): Array<[number, number, number]>;
  set eq(value: Settings['eq']);

  configure(settings: Settings): void;
  /**
   * One library request. More than REQUEST_BYTES_MAX bytes, or a buffer
   * the memory cannot hold, throws a RangeError; a request whose
   * temporaries the library cannot have (2^27 frames and more, or near the
   * memory's limit) renders silence.
   */
  render(position: number, count: number, options?: RenderOptions & { bits?: 16; into?: Int16Array }): Int16Array;
  render(position: number, count: number, options: RenderOptions & { bits: 8; into?: Uint8Array }): Uint8Array;
  /**
   * One Float32Array per channel (the file's channels unless said
   * otherwise): the library's float render, full scale 1, not clipped;
   * sizes refused as for render().
   */
  renderFloat(position: number, count: number, options?: { channels?: 1 | 2 }): Float32Array[];
  /**
   * The whole file from a reset. A RangeError, before any work, where it
   * would be silence: a tempo other than the pitch ratio at a sample rate
   * times pitch under 25 Hz.
   */
  renderAll(options?: RenderOptions): Int16Array | Uint8Array;
  reset(): void;
  /** A second stream over the same file, with these settings or this one's. */
  clone(settings?: Settings): Stream;
  /**
   * Gives back the handle, its memory and (with the last stream over it) the
   * in-memory file. Call it: a stream dropped without close() is released
   * only after the garbage collector has found it, which may be much later
   * or never, since the collector does not see the module's memory fill.
   */
  close(): void;
}

export interface RenderFileOptions extends Settings, RenderOptions {
  onProgress?: (done: number, total: number) => void;
}

export interface Aswf {
  /** The compiled module, to hand to a worker or an AudioWorklet. */
  readonly module: WebAssembly.Module;
  /** GetVersion: 20150726. */
  readonly version: number;
  /** Streams neither closed nor collected. */
  readonly openStreams: number;
  /** Names of the files in the in-memory file system, one per open file. */
  readonly files: string[];
  /** Bytes of WebAssembly memory: it grows as streams need it (to 2 GB) and never shrinks. */
  readonly memoryBytes: number;
  /** Bytes of that memory in use; a closed or collected stream gives its share back. */
  readonly heapBytes: number;
  /** Whether this build has the quality switch. */
  readonly hasQuality: boolean;
  /** The library's pow, the same in every JavaScript engine. */
  pow(base: number, exponent: number): number;
  /** Throws AswfOpenError or AswfFormatError (also when its buffers do not fit in the memory left). */
  open(data: Uint8Array | ArrayBuffer | ArrayBufferView, settings?: Settings): Stream;
  /** The whole file rendered into a new WAVE file; refused as renderAll() is. */
  renderFile(data: Uint8Array | ArrayBuffer | ArrayBufferView, options?: RenderFileOptions): Uint8Array;
}

export interface LoadOptions {
  /** The compiled module, the bytes of aswf.wasm, or its URL; by default aswf.wasm beside the module. */
  wasm?: WebAssembly.Module | ArrayBuffer | ArrayBufferView | URL | string;
}

export function loadAswf(options?: LoadOptions): Promise<Aswf>;
export function compileAswf(source?: LoadOptions['wasm']): Promise<WebAssembly.Module>;
/** Frames of a whole render of frames at the given tempo (speed * pitch), the renderer's rule. */
export function outputFramesFor(frames: number, tempo: number): number;
export function writeWaveHeader(out: Uint8Array, rate: number, bits: number, channels: number, dataBytes: number): void;
