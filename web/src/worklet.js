// The AudioWorklet side of AswfPlayer: the library runs here, on the audio
// thread, and each 128-frame quantum is one library request. The library
// keeps no thread and no lock, and a request playing on costs well under a
// quantum, so the sound follows the settings within one quantum, with no
// buffer between the library and the output (a fresh stream's first request
// on the high-quality engine can take a few quanta: docs/browser.md).
//
// A change of settings or a seek never cuts the sound: a second stream over
// the same file starts afresh with the new settings at the new position and
// the two are crossfaded; the old one then waits for the next change.
//
// A loop repeats the same way: where the playing stream reaches the loop's
// end, the other starts at the loop's start, the crossfade centred on the
// two ends, so a repeat lasts the loop's length at the tempo (to the
// quantum in which the end falls). The loop's ends are source frames, so
// that it keeps to the same bars whatever the tempo; the speed trainer
// raises the tempo a step at each repeat, up to its target.

import { loadAswf } from './aswf.js';

// About 40 ms at 44.1 kHz: long enough to hide the jump between two
// renderings, short enough to feel immediate.
const FADE_FRAMES = 1792;
// Position reports to the page, about every 46 ms at 44.1 kHz.
const REPORT_EVERY = 16;

class AswfPlayerProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.aswf = null;
    this.queue = [];
    this.current = null; // { stream, position }
    this.spare = null;
    this.fade = null; // { to: { stream, position }, done }
    this.pending = null; // { settings, position } waiting for the fade in progress
    this.loop = null; // { start, end } in source frames
    this.trainer = null; // { target, step }: tempos
    this.repeats = 0;
    this.playing = false;
    this.quanta = 0;
    this.tapFrames = options.processorOptions?.tapFrames ?? 0;
    this.port.onmessage = (event) => this.receive(event.data);
    loadAswf({ wasm: options.processorOptions.module }).then(
      (aswf) => {
        this.aswf = aswf;
        for (const message of this.queue.splice(0)) this.handle(message);
      },
      (error) => this.port.postMessage({ type: 'error', message: String(error) }),
    );
  }

  receive(message) {
    if (this.aswf === null) this.queue.push(message);
    else this.handle(message);
  }

  handle(message) {
    try {
      switch (message.type) {
        case 'load': return this.load(message);
        case 'play': this.playing = true; return undefined;
        case 'pause': this.playing = false; return undefined;
        case 'settings': return this.change(message.settings, null, [message.id]);
        case 'seek': return this.change(null, message.position, [message.id]);
        case 'loop':
          this.loop = message.loop;
          this.trainer = message.trainer;
          return undefined;
        default: return undefined;
      }
    } catch (error) {
      this.port.postMessage({
        type: 'error', ids: [message.id], code: error.code ?? 0, name: error.name, message: error.message,
      });
      return undefined;
    }
  }

  load({ bytes, settings, id }) {
    for (const side of [this.current, this.spare, this.fade?.to]) side?.stream.close();
    this.current = this.spare = this.fade = this.pending = null;
    this.loop = this.trainer = null;
    this.repeats = 0;
    this.playing = false;
    const stream = this.aswf.open(bytes, settings);
    this.current = { stream, position: 0 };
    this.spare = { stream: stream.clone(), position: 0 };
    this.startTap(this.current);
    this.port.postMessage({
      type: 'loaded', id, format: stream.format, outputFrames: stream.outputFrames, settings: stream.settings,
    });
  }

  // New settings (or the same at a new output position) fade in on the spare stream.
  // sourceStart, for a loop's repeat: heard from half a fade before it.
  change(settings, position, ids, sourceStart = null) {
    if (this.current === null) return;
    if (this.fade !== null) {
      // One fade at a time: the latest request waits for it, merged with any before it.
      const before = this.pending;
      this.pending = {
        settings: settings || before?.settings ? { ...before?.settings, ...settings } : null,
        position: position ?? before?.position ?? null,
        ids: [...(before?.ids ?? []), ...ids],
      };
      return;
    }
    const from = this.current;
    const stream = this.spare.stream;
    const oldTempo = from.stream.tempo;
    stream.configure(from.stream.settings);
    if (settings) stream.configure(settings);
    // The mapping from output to source positions is absolute: carry the
    // source position on, in the new tempo's output frames.
    let start = sourceStart !== null ? Math.round(sourceStart / stream.tempo - FADE_FRAMES / 2)
      : position ?? Math.round((from.position * oldTempo) / stream.tempo);
    start = Math.max(0, Math.min(start, stream.outputFrames));
    stream.reset();
    const to = { stream, position: start };
    this.startTap(to);
    if (!this.playing) {
      // Nothing to fade from while paused: the new side takes over at once.
      this.spare = this.current;
      this.current = to;
    } else {
      this.fade = { to, done: 0 };
    }
    this.port.postMessage({
      type: 'changed', ids, settings: stream.settings, position: start, outputFrames: stream.outputFrames,
    });
  }

  // The loop's repeat, once the playing side is half a fade from its end.
  repeat() {
    const tempo = this.current.stream.tempo;
    if (this.current.position < this.loop.end / tempo - FADE_FRAMES / 2) return;
    let settings = null;
    if (this.trainer !== null) {
      const { target, step } = this.trainer;
      const next = Math.round((target >= tempo ? Math.min(target, tempo + step) : Math.max(target, tempo - step)) * 1e6) / 1e6;
      if (next !== tempo) settings = { tempo: next };
    }
    this.repeats += 1;
    this.change(settings, null, [], this.loop.start);
    this.port.postMessage({ type: 'looped', repeats: this.repeats, time: currentTime, settings: this.fade?.to.stream.settings ?? this.current.stream.settings });
  }

  startTap(side) {
    if (this.tapFrames <= 0) return;
    side.tap = { start: side.position, settings: side.stream.settings, codes: new Int16Array(this.tapFrames * 2), filled: 0 };
  }

  pull(side, frames) {
    const channels = side.stream.format.channels;
    if (side.codes?.length !== frames * channels) side.codes = new Int16Array(frames * channels);
    const codes = side.stream.render(side.position, frames, { bits: 16, channels, into: side.codes });
    side.position += frames;
    const tap = side.tap;
    if (tap) {
      // Stereo codes as the library delivered them, a mono file's on the left.
      const n = Math.min(frames, this.tapFrames - tap.filled);
      for (let i = 0; i < n; ++i) {
        tap.codes[2 * (tap.filled + i)] = codes[i * channels];
        tap.codes[2 * (tap.filled + i) + 1] = channels === 2 ? codes[2 * i + 1] : 0;
      }
      tap.filled += n;
      if (tap.filled === this.tapFrames) {
        this.port.postMessage({ type: 'tap', start: tap.start, settings: tap.settings, codes: tap.codes }, [tap.codes.buffer]);
        side.tap = null;
      }
    }
    return { codes, channels };
  }

  process(inputs, outputs) {
    const out = outputs[0];
    if (!this.playing || this.current === null || this.aswf === null) return true;
    const frames = out[0].length;
    const left = out[0];
    const right = out[1] ?? out[0];
    const a = this.pull(this.current, frames);
    write(a, left, right, frames);
    if (this.fade !== null) {
      const b = this.pull(this.fade.to, frames);
      const done = this.fade.done;
      for (let i = 0; i < frames; ++i) {
        const t = Math.min(1, (done + i + 1) / FADE_FRAMES);
        const gain = 0.5 - 0.5 * Math.cos(Math.PI * t);
        left[i] *= 1 - gain;
        right[i] *= 1 - gain;
      }
      mix(b, left, right, frames, done);
      this.fade.done += frames;
      if (this.fade.done >= FADE_FRAMES) {
        this.spare = this.current;
        this.current = this.fade.to;
        this.fade = null;
        if (this.pending !== null) {
          const { settings, position, ids } = this.pending;
          this.pending = null;
          try {
            this.change(settings, position, ids);
          } catch (error) {
            this.port.postMessage({ type: 'error', ids, code: error.code ?? 0, name: error.name, message: error.message });
          }
        }
      }
    }
    if (this.loop !== null && this.fade === null && this.pending === null) this.repeat();
    const end = this.current.stream.outputFrames;
    if (++this.quanta % REPORT_EVERY === 0 || this.current.position >= end) {
      this.port.postMessage({ type: 'position', position: this.current.position, outputFrames: end, time: currentTime });
    }
    if (this.current.position >= end && this.fade === null) {
      this.playing = false;
      this.port.postMessage({ type: 'ended' });
    }
    return true;
  }
}

function write({ codes, channels }, left, right, frames) {
  for (let i = 0; i < frames; ++i) {
    left[i] = codes[i * channels] / 32768;
    right[i] = codes[i * channels + channels - 1] / 32768;
  }
}

// Adds the incoming side with the rising half of the raised-cosine fade.
function mix({ codes, channels }, left, right, frames, done) {
  for (let i = 0; i < frames; ++i) {
    const t = Math.min(1, (done + i + 1) / FADE_FRAMES);
    const gain = 0.5 - 0.5 * Math.cos(Math.PI * t);
    left[i] += gain * (codes[i * channels] / 32768);
    right[i] += gain * (codes[i * channels + channels - 1] / 32768);
  }
}

registerProcessor('aswf-player', AswfPlayerProcessor);
