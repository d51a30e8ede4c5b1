// The practice loop on the page: chosen by dragging on the waveform, or
// with a and b at the playhead, drawn over the waveform and played by the
// worklet (AswfPlayer.setLoop), in seconds of the song so that it keeps to
// the same bars at any tempo or key.

export const SHORTEST_LOOP = 0.2; // seconds: the join's crossfade needs room
export const NUDGE = 0.1; // what A and B move an end by
const DRAG_PIXELS = 5; // less is a click, which seeks

/** The loop as played, { start, end } within the song, or null when off or too short. */
export function activeLoop(loop, songSeconds) {
  if (!loop.on || !(songSeconds > 0)) return null;
  const start = Math.min(Math.max(loop.start ?? 0, 0), songSeconds);
  const end = Math.min(Math.max(loop.end ?? songSeconds, 0), songSeconds);
  return end - start >= SHORTEST_LOOP - 1e-9 ? { start, end } : null;
}

function tenths(seconds) {
  const t = Math.round(Math.max(0, seconds) * 10);
  const s = Math.floor(t / 10);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}.${t % 10}`;
}

/** "0:12.5–0:20.0", or what to do when there is none. */
export function loopWords(loop, songSeconds) {
  if (loop.start === null && loop.end === null) return 'drag the waveform';
  const text = `${tenths(loop.start ?? 0)}–${tenths(loop.end ?? songSeconds)}`;
  if (loop.on && !activeLoop(loop, songSeconds)) return `${text} (too short)`;
  return text;
}

/**
 * Pointer handling on the waveform: a click seeks, a drag chooses a loop.
 * secondsAt(x) maps a client x to the song's seconds.
 */
export function attachWaveform(canvas, { enabled, secondsAt, onSeek, onLoop, onDrag }) {
  let down = null;
  canvas.addEventListener('pointerdown', (event) => {
    if (!enabled() || event.button !== 0) return;
    down = { x: event.clientX, dragging: false };
    canvas.setPointerCapture?.(event.pointerId);
  });
  canvas.addEventListener('pointermove', (event) => {
    if (!down) return;
    if (Math.abs(event.clientX - down.x) >= DRAG_PIXELS) down.dragging = true;
    if (down.dragging) onDrag(secondsAt(Math.min(down.x, event.clientX)), secondsAt(Math.max(down.x, event.clientX)));
  });
  const finish = (event) => {
    if (!down) return;
    const { x, dragging } = down;
    down = null;
    if (!dragging) onSeek(secondsAt(x));
    else onLoop(secondsAt(Math.min(x, event.clientX)), secondsAt(Math.max(x, event.clientX)));
  };
  canvas.addEventListener('pointerup', finish);
  canvas.addEventListener('pointercancel', () => { down = null; });
}
