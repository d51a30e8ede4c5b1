// AswfPlayer: live playback through an AudioWorklet that runs the library
// (worklet.js). Settings apply while playing, crossfaded; the page sees the
// position through events. Needs nothing but an AudioContext: no
// SharedArrayBuffer, so no cross-origin isolation, and any static server will do.

import { compileAswf } from './aswf.js';

export class AswfPlayer extends EventTarget {
  #node;
  #nextId = 1;
  #waiting = new Map();

  /**
   * Adds the worklet to the context and creates the node, connected to the
   * context's destination unless options.connect is false. options.wasm is
   * passed to compileAswf(); options.tapFrames > 0 makes the worklet report
   * the first tapFrames codes it pulls after every change ('tap' events).
   */
  static async create(context, options = {}) {
    const wasm = await compileAswf(options.wasm);
    await context.audioWorklet.addModule(new URL('./worklet.js', import.meta.url));
    const node = new AudioWorkletNode(context, 'aswf-player', {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [2],
      processorOptions: { module: wasm, tapFrames: options.tapFrames ?? 0 },
    });
    if (options.connect !== false) node.connect(context.destination);
    return new AswfPlayer(context, node);
  }

  constructor(context, node) {
    super();
    this.context = context;
    this.#node = node;
    /** The file's format once loaded. */
    this.format = null;
    /** Output frames of the whole file at the current settings. */
    this.outputFrames = 0;
    /** Output position in frames, as last reported by the worklet. */
    this.position = 0;
    /** The settings in force, in the library's units. */
    this.settings = null;
    this.playing = false;
    node.port.onmessage = (event) => this.#receive(event.data);
  }

  /** The node, to connect elsewhere. */
  get node() {
    return this.#node;
  }

  #send(message, transfer = []) {
    const id = this.#nextId++;
    this.#node.port.postMessage({ ...message, id }, transfer);
    return new Promise((resolve, reject) => this.#waiting.set(id, { resolve, reject }));
  }

  #settle(id, error, value) {
    const waiter = this.#waiting.get(id);
    if (!waiter) return;
    this.#waiting.delete(id);
    if (error) waiter.reject(error);
    else waiter.resolve(value);
  }

  #receive(message) {
    switch (message.type) {
      case 'loaded':
        this.format = message.format;
        this.outputFrames = message.outputFrames;
        this.settings = message.settings;
        this.position = 0;
        this.playing = false;
        this.#settle(message.id, null, message.format);
        break;
      case 'changed':
        this.settings = message.settings;
        this.outputFrames = message.outputFrames;
        this.position = message.position;
        for (const id of message.ids) this.#settle(id, null, message.settings);
        break;
      case 'position':
        this.position = message.position;
        this.outputFrames = message.outputFrames;
        break;
      case 'ended':
        this.playing = false;
        break;
      case 'looped':
        this.settings = message.settings;
        break;
      case 'error': {
        const error = new Error(message.message);
        error.name = message.name ?? 'Error';
        error.code = message.code;
        if (message.ids) {
          for (const id of message.ids) this.#settle(id, error);
          return;
        }
        // The worklet could not start: nothing waiting will be answered.
        for (const id of [...this.#waiting.keys()]) this.#settle(id, error);
        this.dispatchEvent(Object.assign(new Event('error'), { error, detail: message }));
        return;
      }
      default:
        break;
    }
    this.dispatchEvent(Object.assign(new Event(message.type), { detail: message }));
  }

  /** Loads a WAVE file (the bytes are copied); resolves with its format. */
  load(bytes, settings = {}) {
    const copy = new Uint8Array(bytes).slice();
    return this.#send({ type: 'load', bytes: copy, settings }, [copy.buffer]);
  }

  /** Starts or resumes playback (resuming the context, which needs a user gesture). */
  async play() {
    if (this.context.state !== 'running') await this.context.resume();
    if (this.position >= this.outputFrames) await this.seek(0);
    this.playing = true;
    this.#node.port.postMessage({ type: 'play' });
  }

  pause() {
    this.playing = false;
    this.#node.port.postMessage({ type: 'pause' });
  }

  /** Moves to an output position in frames (crossfaded while playing). */
  seek(position) {
    this.position = position;
    return this.#send({ type: 'seek', position: Math.max(0, Math.round(position)) });
  }

  /**
   * Applies settings as Stream.configure() takes them (semitones, tempo,
   * vocal, eq, volumeDb, ...), crossfaded while playing; rejects with the
   * library's error when a setting is refused, leaving the sound as it was.
   */
  set(settings) {
    return this.#send({ type: 'settings', settings });
  }

  /**
   * Repeats a passage seamlessly (its end crossfaded into its start): loop
   * is { start, end } in seconds of the file, which keep to the same bars
   * whatever the tempo, or null for none. trainer, { target, step } in
   * tempos (1 is the song's own), raises the tempo by step at each repeat
   * up to target. A 'looped' event follows each repeat.
   */
  setLoop(loop, trainer = null) {
    const rate = this.format?.sampleRate ?? 0;
    const frames = loop && rate > 0 && loop.end > loop.start
      ? { start: Math.max(0, loop.start * rate), end: loop.end * rate } : null;
    this.#node.port.postMessage({ type: 'loop', loop: frames, trainer: trainer && frames ? { target: trainer.target, step: trainer.step } : null });
  }

  /** Output frames to seconds at the file's rate. */
  seconds(frames = this.position) {
    return this.format ? frames / this.format.sampleRate : 0;
  }

  /** The source position that an output position plays, in seconds of the file. */
  sourceSeconds(frames = this.position) {
    if (!this.format || !this.settings) return 0;
    return (frames * this.settings.speed * this.settings.pitch) / this.format.sampleRate;
  }

  disconnect() {
    this.#node.disconnect();
  }
}
