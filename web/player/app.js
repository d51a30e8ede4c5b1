// The karaoke page: open a song, play it through AswfPlayer, change key,
// tempo, voice, EQ and volume while it plays, seek on the waveform, and
// download the processed song rendered in a worker. Everything it loads
// comes from the package beside it.

import { AswfError, loadAswf } from '../aswf.js';
import { AswfPlayer } from '../player.js';

const $ = (id) => document.getElementById(id);
const ui = {
  stage: $('stage'), wave: $('wave'), playhead: $('playhead'), file: $('file'), title: $('title'),
  play: $('play'), now: $('now'), total: $('total'), status: $('status'), download: $('download'),
  keyDown: $('key-down'), keyUp: $('key-up'), key: $('key'), tempo: $('tempo'),
  tempoValue: $('tempo-value'), eq: $('eq'), volume: $('volume'), volumeValue: $('volume-value'),
  vocal: [...document.querySelectorAll('[data-vocal]')], formant: $('formant'),
};

const EQ_ORDER = ['', 'bass', 'treble', 'vocal', 'loudness', 'telephone'];
const VOCAL_ORDER = ['off', 'cancel', 'extract'];
const KEY_LIMIT = 12;
// ?tap: the worklet reports the codes it pulls (the browser test reads them).
const TAP_FRAMES = new URLSearchParams(location.search).has('tap') ? 8192 : 0;

const state = {
  aswf: null, // the page's own instance: checks files and draws waveforms
  context: null,
  player: null,
  bytes: null, // the WAVE file the library reads
  name: '',
  format: null,
  peaks: null,
  semitones: 0,
  tempo: 100,
  vocal: 'off',
  eq: '',
  volumeDb: 0,
  formant: 'move', // or 'keep': the voice's formants stay in place as the key changes
  report: { position: 0, time: 0 },
  rendering: false,
};

// What the browser test reads.
const hook = { taps: [], downloads: [], errors: [], state };
window.aswfPage = hook;

function setStatus(text, isError = false) {
  ui.status.textContent = text;
  ui.status.style.color = isError ? 'var(--accent)' : '';
  if (isError) hook.errors.push(text);
}

function clock(seconds) {
  const s = Math.max(0, Math.floor(seconds));
  const m = Math.floor(s / 60);
  return `${m}:${String(s % 60).padStart(2, '0')}`;
}

// ---- files ----------------------------------------------------------------

async function openFile(file) {
  try {
    setStatus(`Reading ${file.name}…`);
    state.aswf ??= await loadAswf();
    const raw = new Uint8Array(await file.arrayBuffer());
    let bytes = raw;
    let stream = tryOpen(raw);
    if (stream === null) {
      setStatus(`Decoding ${file.name}…`);
      bytes = await decodeToWave(raw);
      stream = state.aswf.open(bytes);
    }
    state.bytes = bytes;
    state.name = file.name;
    state.format = stream.format;
    state.peaks = peaksOf(stream);
    stream.close();
    await ensurePlayer(state.format.sampleRate);
    await state.player.load(bytes, currentSettings());
    showPlaying(false);
    state.report = { position: 0, time: state.context.currentTime };
    ui.title.textContent = file.name;
    ui.stage.classList.remove('empty');
    ui.playhead.hidden = false;
    ui.play.disabled = false;
    ui.download.disabled = false;
    const f = state.format;
    setStatus(`${f.sampleRate} Hz, ${f.channels === 2 ? 'stereo' : 'mono'}, ${clock(f.seconds)}`);
    drawWave();
    hook.loaded = true;
  } catch (error) {
    setStatus(error instanceof AswfError || error.name === 'EncodingError'
      ? `Cannot play ${file.name}: ${error.message}` : `Cannot open ${file.name}: ${error.message}`, true);
  }
}

// A WAVE file the library reads goes to it as it is.
function tryOpen(bytes) {
  try {
    return state.aswf.open(bytes);
  } catch (error) {
    if (error instanceof AswfError) return null;
    throw error;
  }
}

// Anything else the browser decodes, written as a 32-bit float WAVE file
// (stereo at most: more channels are mixed down by Web Audio's rules).
async function decodeToWave(raw) {
  const rate = state.context?.sampleRate ?? 48000;
  const decoder = new OfflineAudioContext(2, 1, rate);
  let buffer = await decoder.decodeAudioData(raw.slice().buffer);
  if (buffer.numberOfChannels > 2) {
    const mixer = new OfflineAudioContext(2, buffer.length, buffer.sampleRate);
    const source = mixer.createBufferSource();
    source.buffer = buffer;
    source.connect(mixer.destination);
    source.start();
    buffer = await mixer.startRendering();
  }
  const channels = buffer.numberOfChannels;
  const frames = buffer.length;
  const dataBytes = frames * channels * 4;
  const out = new Uint8Array(44 + dataBytes);
  const view = new DataView(out.buffer);
  const text = (at, s) => [...s].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  text(0, 'RIFF'); view.setUint32(4, 36 + dataBytes, true); text(8, 'WAVE'); text(12, 'fmt ');
  view.setUint32(16, 16, true); view.setUint16(20, 3, true); view.setUint16(22, channels, true);
  view.setUint32(24, buffer.sampleRate, true); view.setUint32(28, buffer.sampleRate * channels * 4, true);
  view.setUint16(32, channels * 4, true); view.setUint16(34, 32, true); text(36, 'data');
  view.setUint32(40, dataBytes, true);
  const samples = new Float32Array(out.buffer, 44, frames * channels);
  for (let c = 0; c < channels; ++c) {
    const plane = buffer.getChannelData(c);
    for (let i = 0; i < frames; ++i) samples[i * channels + c] = plane[i];
  }
  return out;
}

// Peak level per column of the waveform, from the file's own codes.
function peaksOf(stream) {
  const columns = 2048;
  const { frames, channels } = stream.format;
  const peaks = new Float32Array(columns);
  const chunk = 65536;
  for (let start = 0; start < frames; start += chunk) {
    const count = Math.min(chunk, frames - start);
    const codes = stream.render(start, count, { bits: 16, channels });
    for (let i = 0; i < count; ++i) {
      const column = Math.min(columns - 1, Math.floor(((start + i) * columns) / frames));
      let level = Math.abs(codes[i * channels]);
      if (channels === 2) level = Math.max(level, Math.abs(codes[i * 2 + 1]));
      if (level > peaks[column]) peaks[column] = level;
    }
  }
  for (let i = 0; i < columns; ++i) peaks[i] /= 32768;
  return peaks;
}

async function ensurePlayer(rate) {
  // The context runs at the file's rate, so the library's codes reach the
  // output as they are; the browser resamples once, to the device. The
  // playback latency (a few tens of milliseconds of output buffer) absorbs
  // the rare request that takes longer than a quantum (a window reload, a
  // collection in the worklet), and a change is still heard at once.
  if (state.context?.sampleRate === rate) return;
  state.player?.disconnect();
  await state.context?.close();
  state.context = new AudioContext({ sampleRate: rate, latencyHint: 'playback' });
  state.player = await AswfPlayer.create(state.context, { tapFrames: TAP_FRAMES });
  state.player.addEventListener('position', (event) => {
    state.report = { position: event.detail.position, time: state.context.currentTime };
  });
  state.player.addEventListener('changed', (event) => {
    state.report = { position: event.detail.position, time: state.context.currentTime };
  });
  state.player.addEventListener('ended', () => showPlaying(false));
  state.player.addEventListener('tap', (event) => hook.taps.push(event.detail));
  state.player.addEventListener('error', (event) => setStatus(event.error.message, true));
  hook.context = state.context;
  hook.player = state.player;
}

// ---- settings -------------------------------------------------------------

function currentSettings() {
  return {
    semitones: state.semitones,
    tempo: state.tempo / 100,
    vocal: state.vocal,
    eq: state.eq || null,
    volumeDb: state.volumeDb,
    formant: state.formant,
  };
}

async function apply(settings) {
  showSettings();
  if (!state.player?.format) return;
  try {
    await state.player.set(settings);
  } catch (error) {
    setStatus(error.message, true);
  }
}

function showSettings() {
  ui.key.textContent = state.semitones > 0 ? `+${state.semitones}` : String(state.semitones);
  ui.tempo.value = String(state.tempo);
  ui.tempoValue.textContent = `${state.tempo} %`;
  for (const button of ui.vocal) button.setAttribute('aria-checked', String(button.dataset.vocal === state.vocal));
  ui.eq.value = state.eq;
  ui.volume.value = String(state.volumeDb);
  ui.volumeValue.textContent = `${state.volumeDb > 0 ? '+' : ''}${state.volumeDb} dB`;
  ui.formant.setAttribute('aria-checked', String(state.formant === 'keep'));
}

function setKey(semitones) {
  state.semitones = Math.max(-KEY_LIMIT, Math.min(KEY_LIMIT, semitones));
  apply({ semitones: state.semitones });
}

function toggleFormant() {
  state.formant = state.formant === 'keep' ? 'move' : 'keep';
  apply({ formant: state.formant });
}

function setTempo(percent) {
  state.tempo = Math.max(50, Math.min(150, Math.round(percent)));
  apply({ tempo: state.tempo / 100 });
}

function setVocal(mode) {
  state.vocal = mode;
  apply({ vocal: mode });
}

function setEq(preset) {
  state.eq = preset;
  apply({ eq: preset || null });
}

function setVolume(db) {
  state.volumeDb = Math.max(-30, Math.min(6, Math.round(db)));
  apply({ volumeDb: state.volumeDb });
}

// ---- transport ------------------------------------------------------------

function showPlaying(playing) {
  ui.play.textContent = playing ? '❚❚' : '▶';
  ui.play.setAttribute('aria-label', playing ? 'Pause' : 'Play');
}

async function togglePlay() {
  const player = state.player;
  if (!player?.format) return;
  if (player.playing) {
    player.pause();
    state.report = { position: livePosition(), time: state.context.currentTime };
    showPlaying(false);
  } else {
    await player.play();
    state.report = { position: player.position, time: state.context.currentTime };
    showPlaying(true);
  }
}

// The output position now, between the worklet's reports.
function livePosition() {
  const player = state.player;
  if (!player?.format) return 0;
  const { position, time } = state.report;
  const running = player.playing && state.context.state === 'running';
  const moved = running ? (state.context.currentTime - time) * state.context.sampleRate : 0;
  return Math.min(player.outputFrames, position + Math.max(0, moved));
}

function seekSeconds(sourceSeconds) {
  const player = state.player;
  if (!player?.format) return;
  const s = player.settings;
  const total = state.format.seconds;
  const clamped = Math.max(0, Math.min(total, sourceSeconds));
  const position = (clamped * state.format.sampleRate) / (s.speed * s.pitch);
  state.report = { position, time: state.context.currentTime };
  player.seek(position);
}

function currentSourceSeconds() {
  const player = state.player;
  return player?.format ? player.sourceSeconds(livePosition()) : 0;
}

// ---- drawing --------------------------------------------------------------

function drawWave() {
  const canvas = ui.wave;
  const ratio = window.devicePixelRatio || 1;
  const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
  const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  const g = canvas.getContext('2d');
  g.clearRect(0, 0, width, height);
  const peaks = state.peaks;
  if (!peaks) return;
  const styles = getComputedStyle(document.documentElement);
  const played = styles.getPropertyValue('--played');
  const unplayed = styles.getPropertyValue('--unplayed');
  const progress = state.format ? currentSourceSeconds() / state.format.seconds : 0;
  const bar = Math.max(2, Math.round(3 * ratio));
  const gap = Math.max(1, Math.round(ratio));
  const middle = height / 2;
  for (let x = 0; x < width; x += bar + gap) {
    const from = Math.floor((x / width) * peaks.length);
    const to = Math.max(from + 1, Math.floor(((x + bar) / width) * peaks.length));
    let peak = 0;
    for (let i = from; i < to && i < peaks.length; ++i) peak = Math.max(peak, peaks[i]);
    const h = Math.max(ratio, peak * (height * 0.9));
    g.fillStyle = x / width < progress ? played : unplayed;
    g.fillRect(x, middle - h / 2, bar, h);
  }
  ui.playhead.style.left = `${Math.min(1, progress) * 100}%`;
}

function frame() {
  if (state.player?.format) {
    const output = livePosition();
    ui.now.textContent = clock(state.player.seconds(output));
    ui.total.textContent = clock(state.player.seconds(state.player.outputFrames));
    drawWave();
  }
  requestAnimationFrame(frame);
}

// ---- download -------------------------------------------------------------

function download() {
  if (!state.bytes || state.rendering) return;
  const settings = state.player.settings;
  const worker = new Worker(new URL('render-worker.js', import.meta.url), { type: 'module' });
  state.rendering = true;
  ui.download.disabled = true;
  setStatus('Rendering… 0 %');
  const copy = state.bytes.slice();
  worker.onmessage = (event) => {
    const message = event.data;
    if (message.type === 'progress') {
      setStatus(`Rendering… ${Math.floor((100 * message.done) / message.total)} %`);
      return;
    }
    worker.terminate();
    state.rendering = false;
    ui.download.disabled = false;
    if (message.type === 'error') {
      setStatus(`Cannot render: ${message.message}`, true);
      return;
    }
    const wave = new Uint8Array(message.wave);
    hook.downloads.push({ settings, wave });
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([wave], { type: 'audio/wav' }));
    link.download = `${state.name.replace(/\.[^.]*$/, '') || 'song'} (aswf).wav`;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    setStatus(`Downloaded ${link.download}`);
  };
  worker.postMessage({ bytes: copy, settings }, [copy.buffer]);
}

// ---- events ---------------------------------------------------------------

ui.file.addEventListener('change', () => {
  if (ui.file.files[0]) openFile(ui.file.files[0]);
  ui.file.value = '';
});
ui.stage.addEventListener('dragover', (event) => {
  event.preventDefault();
  ui.stage.classList.add('dragging');
});
ui.stage.addEventListener('dragleave', () => ui.stage.classList.remove('dragging'));
ui.stage.addEventListener('drop', (event) => {
  event.preventDefault();
  ui.stage.classList.remove('dragging');
  const file = event.dataTransfer.files[0];
  if (file) openFile(file);
});
ui.wave.addEventListener('click', (event) => {
  if (!state.format) return;
  const box = ui.wave.getBoundingClientRect();
  seekSeconds(((event.clientX - box.left) / box.width) * state.format.seconds);
});
ui.play.addEventListener('click', togglePlay);
ui.download.addEventListener('click', download);
ui.keyDown.addEventListener('click', () => setKey(state.semitones - 1));
ui.keyUp.addEventListener('click', () => setKey(state.semitones + 1));
ui.formant.addEventListener('click', toggleFormant);
ui.tempo.addEventListener('input', () => setTempo(Number(ui.tempo.value)));
ui.volume.addEventListener('input', () => setVolume(Number(ui.volume.value)));
ui.eq.addEventListener('change', () => setEq(ui.eq.value));
for (const button of ui.vocal) button.addEventListener('click', () => setVocal(button.dataset.vocal));

const cycle = (order, value) => order[(order.indexOf(value) + 1) % order.length];
const KEYS = {
  ' ': togglePlay,
  ArrowLeft: () => seekSeconds(currentSourceSeconds() - 5),
  ArrowRight: () => seekSeconds(currentSourceSeconds() + 5),
  ArrowUp: () => setKey(state.semitones + 1),
  ArrowDown: () => setKey(state.semitones - 1),
  f: toggleFormant,
  '[': () => setTempo(state.tempo - 5),
  ']': () => setTempo(state.tempo + 5),
  v: () => setVocal(cycle(VOCAL_ORDER, state.vocal)),
  e: () => setEq(cycle(EQ_ORDER, state.eq)),
  '-': () => setVolume(state.volumeDb - 1),
  '+': () => setVolume(state.volumeDb + 1),
  '=': () => setVolume(state.volumeDb + 1),
  0: () => {
    state.semitones = 0;
    state.tempo = 100;
    apply({ semitones: 0, tempo: 1 });
  },
  d: download,
};
document.addEventListener('keydown', (event) => {
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  const tag = event.target.tagName;
  // Range inputs keep their own arrow keys; text never occurs on the page.
  if (tag === 'SELECT' || (tag === 'INPUT' && event.key.startsWith('Arrow'))) return;
  if (tag === 'BUTTON' && (event.key === ' ' || event.key === 'Enter')) return;
  const action = KEYS[event.key.length === 1 ? event.key.toLowerCase() : event.key];
  if (!action) return;
  event.preventDefault();
  action();
});
// A button clicked with the pointer gives the keyboard back to the shortcuts.
document.addEventListener('click', (event) => {
  if (event.detail > 0) event.target.closest?.('button')?.blur();
});
window.addEventListener('resize', drawWave);

showSettings();
requestAnimationFrame(frame);
