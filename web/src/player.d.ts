import type { Format, LibrarySettings, LoadOptions, Settings } from './aswf.js';

export interface PlayerOptions {
  wasm?: LoadOptions['wasm'];
  /** Connect the node to the context's destination (default true). */
  connect?: boolean;
  /** Report the first tapFrames codes pulled after every change as 'tap' events (tests). */
  tapFrames?: number;
}

/**
 * Live playback through an AudioWorklet that runs the library. Events:
 * 'loaded', 'changed', 'position', 'ended', 'looped', 'tap' (detail: the
 * worklet's message) and 'error' (error).
 */
export class AswfPlayer extends EventTarget {
  static create(context: BaseAudioContext, options?: PlayerOptions): Promise<AswfPlayer>;
  readonly context: BaseAudioContext;
  readonly node: AudioWorkletNode;
  format: Format | null;
  outputFrames: number;
  position: number;
  settings: LibrarySettings | null;
  playing: boolean;
  load(bytes: Uint8Array | ArrayBuffer, settings?: Settings): Promise<Format>;
  play(): Promise<void>;
  pause(): void;
  seek(position: number): Promise<LibrarySettings>;
  set(settings: Settings): Promise<LibrarySettings>;
  /** A seamless loop in seconds of the file (null: none), and a speed trainer in tempos. */
  setLoop(loop: { start: number; end: number } | null, trainer?: { target: number; step: number } | null): void;
  seconds(frames?: number): number;
  sourceSeconds(frames?: number): number;
  disconnect(): void;
}
