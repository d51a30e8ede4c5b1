// Each song's settings kept in the browser (localStorage) from one visit to
// the next, known by the file's name and size, and offered when the same
// song is opened again. Storage that is full or refused (private modes)
// costs the memory, never the song.

const PREFIX = 'aswf-karaoke:';
const KEEP = 200; // songs, the most recently changed kept

const keyOf = (name, size) => `${PREFIX}${size}:${name}`;

export function recall(name, size) {
  try {
    const text = localStorage.getItem(keyOf(name, size));
    if (!text) return null;
    const saved = JSON.parse(text);
    return saved && typeof saved === 'object' ? saved.settings ?? null : null;
  } catch {
    return null;
  }
}

export function keep(name, size, settings) {
  try {
    localStorage.setItem(keyOf(name, size), JSON.stringify({ time: Date.now(), settings }));
    const ours = [];
    for (let i = 0; i < localStorage.length; ++i) {
      const key = localStorage.key(i);
      if (key?.startsWith(PREFIX)) ours.push([key, JSON.parse(localStorage.getItem(key))?.time ?? 0]);
    }
    ours.sort((a, b) => b[1] - a[1]);
    for (const [key] of ours.slice(KEEP)) localStorage.removeItem(key);
  } catch {
    // Full or refused: nothing is remembered this time.
  }
}
