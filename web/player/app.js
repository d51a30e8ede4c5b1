// The karaoke page: open a song, play it through AswfPlayer, change key
// (in semitones and cents), tempo, voice, EQ and volume while it plays,
// seek on the waveform or loop a passage dragged on it, follow the lyrics
// of an LRC file, and download the processed song rendered in a worker.
// Each song's settings are remembered and offered when it is opened again.
// Everything it loads comes from the package beside it.

import { AswfError, loadAswf } from '../aswf.js';
import { AswfPlayer } from '../player.js';
import { activeLoop, attachWaveform, loopWords, NUDGE } from './loop.js';
import { locateLyrics, lyricsNote, parseLrc } from './lyrics.js';
import { keep, recall } from './remember.js';

const $ = (id) => document.getElementById(id);
const ui = {
  stage: $('stage'), wave: $('wave'), playhead: $('playhead'), file: $('file'), title: $('title'),
  play: $('play'), now: $('now'), total: $('total'), status: $('status'), download: $('download'),
  keyDown: $('key-down'), keyUp: $('key-up'), key: $('key'), tempo: $('tempo'),
  tempoValue: $('tempo-value'), eq: $('eq'), volume: $('volume'), volumeValue: $('volume-value'),
  vocal: [...document.querySelectorAll('[data-vocal]')], formant: $('formant'),
  centsDown: $('cents-down'), centsUp: $('cents-up'), cents: $('cents'),
  loop: $('loop'), loopValue: $('loop-value'), loopRegion: $('loop-region'),
  trainer: $('trainer'), trainerTarget: $('trainer-target'), trainerStep: $('trainer-step'),
  lyricsFile: $('lyrics-file'), lyrics: $('lyrics'), lyricNow: $('lyric-now'), lyricNext: $('lyric-next'),
  lyricsNote: $('lyrics-note'), offer: $('offer'), offerText: $('offer-text'), offerUse: $('offer-use'),
  offerNo: $('offer-no'), help: $('help'), helpButton: $('help-button'), helpClose: $('help-close'),
};

const EQ_ORDER = ['', 'bass', 'treble', 'vocal', 'loudness', 'telephone'];
const VOCAL_ORDER = ['off', 'cancel', 'extract'];
const KEY_LIMIT = 12;
const CENTS_LIMIT = 50; // beyond, the next semitone is nearer
const CENTS_STEP = 10;
const LYRICS_BYTES_MAX = 1 << 20;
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
  cents: 0,
  loop: { start: null, end: null, on: false }, // seconds of the song
  trainer: { on: false, target: 100, step: 5 }, // percent
  lyrics: null,
  lyricsShown: '',
  size: 0, // of the file opened, for remembering its settings
  offered: null,
  report: { position: 0, time: 0 },
  rendering: false,
};

// What the browser test reads.
const hook = { taps: [], downloads: [], errors: [], repeats: 0, loops: [], state };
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

// Files chosen or dropped together: a song, and its lyrics (an LRC file
// of the same stem, or the only one given).
async function openFiles(files) {
  const list = [...files];
  const isLrc = (f) => /\.lrc$/i.test(f.name);
  const song = list.find((f) => !isLrc(f));
  const stem = (name) => name.replace(/\.[^.]*$/, '');
  const lrc = list.find((f) => isLrc(f) && song && stem(f.name) === stem(song.name)) ?? list.find(isLrc);
  if (song) await openFile(song);
  if (lrc && (!song || hook.loaded)) await openLyrics(lrc);
}

async function openLyrics(file) {
  if (file.size > LYRICS_BYTES_MAX) {
    setStatus(`${file.name} is too large for lyrics (over 1 MB)`, true);
    return;
  }
  try {
    state.lyrics = parseLrc(await file.text());
  } catch (error) {
    setStatus(`Cannot read ${file.name}: ${error.message}`, true);
    return;
  }
  const note = lyricsNote(state.lyrics);
  ui.lyricsNote.textContent = note ? `${file.name}: ${note}` : '';
  ui.lyrics.hidden = false;
  state.lyricsShown = '';
  showLyrics();
}

async function openFile(file) {
  hook.loaded = false;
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
    state.size = file.size;
    state.lyrics = null;
    ui.lyrics.hidden = true;
    state.loop = { start: null, end: null, on: false };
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
    sendLoop(false);
    drawWave();
    offerRemembered();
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
  state.player.addEventListener('looped', (event) => {
    hook.repeats = event.detail.repeats;
    hook.loops.push({ time: event.detail.time, settings: event.detail.settings });
    const { speed, pitch } = event.detail.settings;
    state.tempo = Math.round(speed * pitch * 100);
    showSettings();
  });
  state.player.addEventListener('tap', (event) => hook.taps.push(event.detail));
  state.player.addEventListener('error', (event) => setStatus(event.error.message, true));
  hook.context = state.context;
  hook.player = state.player;
}

// ---- settings -------------------------------------------------------------

function currentSettings() {
  return {
    semitones: state.semitones + state.cents / 100,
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
  remember();
  try {
    await state.player.set(settings);
  } catch (error) {
    setStatus(error.message, true);
  }
}

function showSettings() {
  ui.key.textContent = state.semitones > 0 ? `+${state.semitones}` : String(state.semitones);
  ui.cents.textContent = `${state.cents > 0 ? '+' : ''}${state.cents} ¢`;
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
  apply({ semitones: state.semitones + state.cents / 100 });
}

function setCents(cents) {
  state.cents = Math.max(-CENTS_LIMIT, Math.min(CENTS_LIMIT, cents));
  apply({ semitones: state.semitones + state.cents / 100 });
}

function resetKeyAndTempo() {
  state.semitones = 0;
  state.cents = 0;
  state.tempo = 100;
  apply({ semitones: 0, tempo: 1 });
}

// ---- loop and trainer -----------------------------------------------------

// Hands the loop to the worklet; a loop newly set or turned on that the
// playhead is outside of is jumped into.
function sendLoop(jump = true) {
  const songSeconds = state.format?.seconds ?? 0;
  const active = activeLoop(state.loop, songSeconds);
  const t = state.trainer;
  state.player?.setLoop(active, active && t.on ? { target: t.target / 100, step: t.step / 100 } : null);
  showLoop();
  if (jump && active) {
    const at = currentSourceSeconds();
    if (at < active.start || at >= active.end) seekSeconds(active.start);
  }
  if (jump) remember();
}

function showLoop(preview = null) {
  const songSeconds = state.format?.seconds ?? 0;
  const loop = preview ?? state.loop;
  const on = preview !== null || loop.on;
  ui.loop.setAttribute('aria-pressed', String(state.loop.on));
  ui.loop.textContent = state.loop.on ? 'On' : 'Off';
  ui.loopValue.textContent = loopWords(loop, songSeconds);
  ui.trainer.checked = state.trainer.on;
  ui.trainerTarget.value = String(state.trainer.target);
  ui.trainerStep.value = String(state.trainer.step);
  const shown = loop.start !== null || loop.end !== null;
  ui.loopRegion.hidden = !shown || !(songSeconds > 0);
  if (!ui.loopRegion.hidden) {
    const start = (loop.start ?? 0) / songSeconds;
    const end = (loop.end ?? songSeconds) / songSeconds;
    ui.loopRegion.style.left = `${Math.max(0, start) * 100}%`;
    ui.loopRegion.style.width = `${Math.max(0, Math.min(1, end) - start) * 100}%`;
    ui.loopRegion.classList.toggle('off', !on);
  }
}

function setLoopEnd(which, seconds, turnOn = false) {
  state.loop = { ...state.loop, [which]: Math.max(0, seconds), on: state.loop.on || turnOn };
  sendLoop();
}

function nudgeLoop(which) {
  if (state.loop[which] === null) return;
  setLoopEnd(which, state.loop[which] - NUDGE);
}

function toggleLoop() {
  state.loop = { ...state.loop, on: !state.loop.on };
  sendLoop();
}

function setTrainer(changes) {
  const t = { ...state.trainer, ...changes };
  t.target = Math.max(50, Math.min(150, Math.round(Number(t.target) || 100)));
  t.step = Math.max(1, Math.min(25, Math.round(Number(t.step) || 5)));
  state.trainer = t;
  sendLoop(false);
  remember();
}

// ---- lyrics ---------------------------------------------------------------

function showLyrics() {
  if (!state.lyrics) return;
  const place = locateLyrics(state.lyrics, currentSourceSeconds());
  const key = `${place.current}:${place.sung}`;
  if (key === state.lyricsShown) return;
  state.lyricsShown = key;
  const line = state.lyrics.lines[place.current];
  ui.lyricNow.replaceChildren();
  if (line?.words.length) {
    line.words.forEach((word, i) => {
      const span = document.createElement('span');
      span.textContent = word.text;
      if (i < place.sung) span.className = 'sung';
      ui.lyricNow.append(span);
    });
  } else {
    ui.lyricNow.textContent = line?.text ?? '';
  }
  ui.lyricNow.classList.toggle('timed', Boolean(line?.words.length));
  ui.lyricNext.textContent = state.lyrics.lines[place.next]?.text ?? '';
}

// ---- remembered settings --------------------------------------------------

function snapshot() {
  return {
    semitones: state.semitones, cents: state.cents, tempo: state.tempo, vocal: state.vocal, eq: state.eq,
    volumeDb: state.volumeDb, formant: state.formant, loop: { ...state.loop }, trainer: { ...state.trainer },
  };
}

function remember() {
  if (state.name && state.player?.format) keep(state.name, state.size, snapshot());
}

function describe(saved) {
  const parts = [];
  const cents = saved.cents ? ` ${saved.cents > 0 ? '+' : ''}${saved.cents} cents` : '';
  if (saved.semitones || saved.cents) parts.push(`key ${saved.semitones > 0 ? '+' : ''}${saved.semitones}${cents}`);
  if (saved.tempo !== 100) parts.push(`tempo ${saved.tempo} %`);
  if (saved.vocal !== 'off') parts.push(`voice ${saved.vocal === 'cancel' ? 'off' : 'solo'}`);
  if (saved.eq) parts.push(`EQ ${saved.eq}`);
  if (saved.volumeDb) parts.push(`volume ${saved.volumeDb > 0 ? '+' : ''}${saved.volumeDb} dB`);
  if (saved.formant === 'keep') parts.push('formants kept');
  if (saved.loop?.start !== null || saved.loop?.end !== null) parts.push(`loop ${loopWords(saved.loop, state.format.seconds)}`);
  return parts.join(', ');
}

function offerRemembered() {
  const saved = recall(state.name, state.size);
  const words = saved ? describe(saved) : '';
  state.offered = words && JSON.stringify(saved) !== JSON.stringify(snapshot()) ? saved : null;
  ui.offer.hidden = state.offered === null;
  if (state.offered) ui.offerText.textContent = `Last time: ${words}.`;
}

function useOffered() {
  const saved = state.offered;
  ui.offer.hidden = true;
  state.offered = null;
  if (!saved) return;
  const number = (value, fallback) => (Number.isFinite(value) ? value : fallback);
  state.semitones = Math.max(-KEY_LIMIT, Math.min(KEY_LIMIT, Math.round(number(saved.semitones, 0))));
  state.cents = Math.max(-CENTS_LIMIT, Math.min(CENTS_LIMIT, Math.round(number(saved.cents, 0))));
  state.tempo = Math.max(50, Math.min(150, Math.round(number(saved.tempo, 100))));
  state.vocal = VOCAL_ORDER.includes(saved.vocal) ? saved.vocal : 'off';
  state.eq = EQ_ORDER.includes(saved.eq) ? saved.eq : '';
  state.volumeDb = Math.max(-30, Math.min(6, Math.round(number(saved.volumeDb, 0))));
  state.formant = saved.formant === 'keep' ? 'keep' : 'move';
  const end = (value) => (Number.isFinite(value) ? value : null);
  state.loop = { start: end(saved.loop?.start), end: end(saved.loop?.end), on: saved.loop?.on === true };
  if (saved.trainer) state.trainer = { ...state.trainer, ...saved.trainer, on: saved.trainer.on === true };
  apply(currentSettings());
  sendLoop();
}

// ---- help -----------------------------------------------------------------

function toggleHelp(show = ui.help.hidden) {
  ui.help.hidden = !show;
  if (show) ui.helpClose.focus();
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
    showLyrics();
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

ui.file.addEventListener('change', async () => {
  const files = [...ui.file.files];
  ui.file.value = '';
  if (files.length) await openFiles(files);
});
ui.lyricsFile.addEventListener('change', async () => {
  const [file] = ui.lyricsFile.files;
  ui.lyricsFile.value = '';
  if (file) await openLyrics(file);
});
ui.stage.addEventListener('dragover', (event) => {
  event.preventDefault();
  ui.stage.classList.add('dragging');
});
ui.stage.addEventListener('dragleave', () => ui.stage.classList.remove('dragging'));
ui.stage.addEventListener('drop', (event) => {
  event.preventDefault();
  ui.stage.classList.remove('dragging');
  if (event.dataTransfer.files.length) openFiles(event.dataTransfer.files);
});
attachWaveform(ui.wave, {
  enabled: () => Boolean(state.format),
  secondsAt: (x) => {
    const box = ui.wave.getBoundingClientRect();
    return Math.max(0, Math.min(1, (x - box.left) / box.width)) * state.format.seconds;
  },
  onSeek: seekSeconds,
  onDrag: (start, end) => showLoop({ start, end, on: true }),
  onLoop: (start, end) => {
    state.loop = { start, end, on: true };
    sendLoop();
  },
});
ui.centsDown.addEventListener('click', () => setCents(state.cents - CENTS_STEP));
ui.centsUp.addEventListener('click', () => setCents(state.cents + CENTS_STEP));
ui.loop.addEventListener('click', toggleLoop);
ui.trainer.addEventListener('change', () => setTrainer({ on: ui.trainer.checked }));
ui.trainerTarget.addEventListener('change', () => setTrainer({ target: ui.trainerTarget.value }));
ui.trainerStep.addEventListener('change', () => setTrainer({ step: ui.trainerStep.value }));
ui.offerUse.addEventListener('click', useOffered);
ui.offerNo.addEventListener('click', () => { ui.offer.hidden = true; state.offered = null; });
ui.helpButton.addEventListener('click', () => toggleHelp());
ui.helpClose.addEventListener('click', () => toggleHelp(false));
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
  'Shift+ArrowUp': () => setCents(state.cents + CENTS_STEP),
  'Shift+ArrowDown': () => setCents(state.cents - CENTS_STEP),
  0: resetKeyAndTempo,
  Home: () => {
    const player = state.player;
    // At the end, Home plays again from the start, as Space does.
    if (player?.format && !player.playing && player.position >= player.outputFrames) togglePlay();
    else seekSeconds(0);
  },
  a: () => setLoopEnd('start', currentSourceSeconds()),
  b: () => setLoopEnd('end', currentSourceSeconds(), true),
  A: () => nudgeLoop('start'),
  B: () => nudgeLoop('end'),
  l: toggleLoop,
  t: () => setTrainer({ on: !state.trainer.on }),
  '?': () => toggleHelp(),
  Escape: () => toggleHelp(false),
  d: download,
};
document.addEventListener('keydown', (event) => {
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  const tag = event.target.tagName;
  // Range inputs keep their own arrow keys; text never occurs on the page.
  if (tag === 'SELECT' || (tag === 'INPUT' && event.key.startsWith('Arrow'))) return;
  if (tag === 'BUTTON' && (event.key === ' ' || event.key === 'Enter')) return;
  if (tag === 'INPUT' && event.target.type === 'number') return;
  if (!ui.help.hidden && event.key !== '?' && event.key !== 'Escape') return;
  const name = event.shiftKey && event.key.startsWith('Arrow') ? `Shift+${event.key}` : event.key;
  const action = KEYS[name] ?? KEYS[name.length === 1 ? name.toLowerCase() : name];
  if (!action) return;
  event.preventDefault();
  action();
});
// A button clicked with the pointer gives the keyboard back to the shortcuts.
document.addEventListener('click', (event) => {
  if (event.detail > 0) event.target.closest?.('button, input[type="checkbox"], label')?.blur();
  if (event.detail > 0 && event.target.type === 'checkbox') event.target.blur();
});
window.addEventListener('resize', drawWave);

hook.sourceSeconds = currentSourceSeconds;
hook.seekSeconds = seekSeconds;
showSettings();
requestAnimationFrame(frame);
