// Lyrics in the LRC form, as the player (tools/play/lyrics.cpp) reads them:
// lines with time tags ("[01:02.50]a line"), several tags to a line, an
// [offset:ms] tag, and word times in the enhanced form
// ("<01:02.50>a <01:02.90>line"). Times are the song's seconds, so the line
// shown follows the place played whatever the tempo, a loop or a seek. A
// file that does not all parse gives what does, and counts the rest.

const STAMP = /^(\d{1,4}):([0-5]\d)(?:[.:](\d{1,3}))?$/;

function stamp(text) {
  const match = STAMP.exec(text);
  if (!match) return null;
  const fraction = match[3] ? Number(match[3]) / 10 ** match[3].length : 0;
  return Number(match[1]) * 60 + Number(match[2]) + fraction;
}

// Control characters would draw nothing useful; they become '?'.
const printable = (text) => text.replace(/[\u0000-\u0008\u000b-\u001f\u007f]/g, '?').replace(/\t/g, ' ');

function words(text, lineStart) {
  const out = [];
  let start = lineStart;
  let word = '';
  let timed = false;
  for (let at = 0; at < text.length;) {
    if (text[at] === '<') {
      const close = text.indexOf('>', at);
      if (close < 0) return null;
      const time = stamp(text.slice(at + 1, close));
      if (time === null) return null;
      if (word) out.push({ start, text: printable(word) });
      word = '';
      start = time;
      timed = true;
      at = close + 1;
    } else {
      word += text[at++];
    }
  }
  if (word) out.push({ start, text: printable(word) });
  return { text: out.map((w) => w.text).join(''), words: timed ? out : [] };
}

/**
 * Parses LRC text; never throws. Returns { lines: [{ start, text, words:
 * [{ start, text }] }] in time order, badLines, firstBadLine }.
 */
export function parseLrc(source) {
  const text = String(source).replace(/^\uFEFF/, '');
  const lines = [];
  let offset = 0;
  let badLines = 0;
  let firstBadLine = 0;
  const bad = (number) => {
    if (badLines++ === 0) firstBadLine = number;
  };
  text.split('\n').forEach((raw, index) => {
    let row = raw.replace(/\r$/, '').replace(/^[ \t]+/, '');
    if (!row) return;
    const times = [];
    let metadata = false;
    let ok = true;
    while (row.startsWith('[')) {
      const close = row.indexOf(']');
      if (close < 0) { ok = false; break; }
      const tag = row.slice(1, close);
      const time = stamp(tag);
      if (time !== null) {
        times.push(time);
      } else if (tag.startsWith('offset:')) {
        const value = /^[+-]?\d{1,9}$/.exec(tag.slice(7));
        if (value) offset = Number(value[0]) / 1000;
        else ok = false;
        metadata = true;
      } else if (/^[A-Za-z#]+:/.test(tag)) {
        metadata = true;
      } else {
        ok = false;
        break;
      }
      row = row.slice(close + 1);
    }
    if (!ok || (times.length === 0 && !metadata)) {
      bad(index + 1);
      return;
    }
    for (const time of times) {
      const split = words(row, time);
      if (split === null) {
        bad(index + 1);
        return;
      }
      lines.push({ start: time, ...split });
    }
  });
  for (const line of lines) {
    line.start = Math.max(0, line.start - offset);
    for (const word of line.words) word.start = Math.max(0, word.start - offset);
  }
  // Array.prototype.sort is stable: lines of one time keep the file's order.
  lines.sort((a, b) => a.start - b.start);
  return { lines, badLines, firstBadLine };
}

/** The line sung at seconds of the song (-1 before the first), the next, and its words begun. */
export function locateLyrics(lyrics, seconds) {
  const { lines } = lyrics;
  let low = 0;
  let high = lines.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (lines[middle].start <= seconds) low = middle + 1;
    else high = middle;
  }
  const current = low - 1;
  const next = low < lines.length ? low : -1;
  const sung = current >= 0 ? lines[current].words.filter((w) => w.start <= seconds).length : 0;
  return { current, next, sung };
}

/** "2 lines not understood (the first is line 7)", or ''. */
export function lyricsNote(lyrics) {
  if (lyrics.badLines === 0) return lyrics.lines.length ? '' : 'no timed lines';
  return `${lyrics.badLines} ${lyrics.badLines === 1 ? 'line' : 'lines'} not understood (the first is line ${lyrics.firstBadLine})`;
}
