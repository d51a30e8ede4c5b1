#!/usr/bin/env python3
"""aswf-play.exe under Wine, with SDL's disk driver in place of a sound card:
SDL writes the raw 16-bit stream to a file at a sound card's pace.

Usage: windows_play_test.py WINE PLAYER NATIVE_RENDERER [unittest names...]

- A --seconds run with no console (as ctest runs it) records exactly the
  Linux renderer's codes for the same settings, found by content in the
  recording as tests/play does.
- In a terminal (tmux), where Wine makes the terminal the program's
  console: keys typed there reach the player through the console's input
  records, the screen shows their effect, q and Ctrl-C end the player and
  the terminal is as it was before.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import wave

import numpy as np

WINE = PLAYER = NATIVE = None
RATE = 44100
BUFFER = '400ms'
# STATUS_CONTROL_C_EXIT (0xC000013A), as the Unix side sees it: its low byte.
CTRL_C_STATUS = 0x3A


def windows_path(path):
    return 'Z:' + path.replace('/', '\\')


def write_song(path, seconds):
    """A mix that never repeats (a voice with vibrato in the centre, a tone
    on each side), as 16-bit stereo."""
    t = np.arange(int(seconds * RATE)) / RATE
    phase = 2 * np.pi * np.cumsum(196.0 * (1 + 0.012 * np.sin(2 * np.pi * 5.3 * t))) / RATE
    voice = 0.2 * (np.sin(phase) + 0.4 * np.sin(2 * phase))
    left = voice + 0.15 * np.sin(2 * np.pi * 293.66 * t) + 0.1 * np.sin(2 * np.pi * 98.0 * t)
    right = voice + 0.15 * np.sin(2 * np.pi * 146.83 * t) + 0.1 * np.sin(2 * np.pi * 98.0 * t)
    codes = np.clip(np.round(np.stack([left, right], axis=1) * 32767), -32768, 32767)
    with wave.open(path, 'wb') as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(codes.astype('<i2').tobytes())


def raw_codes(path):
    with open(path, 'rb') as f:
        data = np.frombuffer(f.read(), dtype='<i2')
    return data[:len(data) // 2 * 2].reshape(-1, 2).astype(np.int32)


def render(source, out, *options):
    subprocess.run([NATIVE, source, out, '-q', *options], check=True, timeout=120)
    with wave.open(out, 'rb') as w:
        data = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2')
    return data.reshape(-1, 2).astype(np.int32)


def first_sound(codes):
    return int(np.nonzero(np.any(codes != 0, axis=1))[0][0])


def disk_driver(recording):
    return {'SDL_AUDIODRIVER': 'disk', 'SDL_DISKAUDIOFILE': windows_path(recording)}


def quote(text):
    return "'" + str(text).replace("'", "'\\''") + "'"


class Case(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.addCleanup(self.tmp.cleanup)

    def path(self, name):
        return os.path.join(self.dir, name)


class FixedSettings(Case):
    def check_play(self, source, seconds, options):
        recording = self.path('play.raw')
        env = dict(os.environ, TMP=windows_path(self.dir), LANG='C.UTF-8', LC_ALL='C.UTF-8',
                   **disk_driver(recording))
        result = subprocess.run([WINE, PLAYER, source, '--seconds', str(seconds), '--buffer',
                                 BUFFER, *options], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                timeout=120)
        errors = result.stderr.decode(errors='replace')
        self.assertEqual(result.returncode, 0, errors)
        self.assertRegex(errors, r'played 0:00:%02d \(%d frames\), 0 underruns' %
                         (seconds, seconds * RATE))
        recorded = raw_codes(recording)
        frames = seconds * RATE
        expected = render(source, self.path('rendered.wav'), *options)[:frames]
        self.assertEqual(len(expected), frames)
        # The audio system may write silence before the first callback and
        # after the last frame: the play is where the codes begin.
        offset = first_sound(recorded) - first_sound(expected)
        self.assertGreaterEqual(offset, 0)
        played = recorded[offset:offset + frames]
        self.assertEqual(len(played), frames)
        differ = np.nonzero(np.any(played != expected, axis=1))[0]
        if len(differ):
            at = differ[0]
            self.fail('frame %d of %d differs: recorded %s, rendered %s' %
                      (at, frames, played[at].tolist(), expected[at].tolist()))
        self.assertFalse(np.any(recorded[offset + frames:]), 'something after the last frame')

    def test_a_timed_play_with_every_stage_on_records_the_renderers_codes(self):
        source = self.path('song.wav')
        write_song(source, 8.0)
        self.check_play(source, 5, ['--pitch', '-2', '--tempo', '90%', '--vocal', 'cancel',
                                    '--eq', 'bass', '--volume', '-3dB'])

    def test_names_outside_the_ansi_code_page_and_a_flac(self):
        # 歌 has no code in code page 1252: the library opens the file by
        # its short name, both handles of it; the FLAC comes through the
        # bridge, decoded into TMP.
        os.mkdir(self.path('曲'))
        source = self.path('曲/歌.wav')
        write_song(source, 3.0)
        self.check_play(source, 2, ['--tempo', '1.1', '--quality', 'exact'])
        flac = self.path('曲/歌.flac')
        subprocess.run([NATIVE, source, flac, '-q'], check=True, timeout=60)
        self.check_play(flac, 2, ['--pitch', '+1'])
        self.assertEqual(sorted(os.listdir(self.dir)), ['play.raw', 'rendered.wav', '曲'],
                         'a temporary stayed')

    def test_help_and_version(self):
        result = subprocess.run([WINE, PLAYER, '--version'], stdout=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout.decode(), r'aswf-play .*SDL 2\.\d+\.\d+')
        result = subprocess.run([WINE, PLAYER, '--help'], stdout=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 0)
        self.assertIn(b'SDL_AUDIODRIVER', result.stdout)


class Console(Case):
    """The player in a terminal that Wine makes its console."""

    # The terminal's settings, and whether the normal screen is back with
    # the cursor shown, once the player has ended.
    AFTER = ('stty -g > tty-after; tmux display-message -p "#{alternate_on} #{cursor_flag}" '
             '> screen-after;')

    def given_back(self):
        with open(self.path('tty-before')) as a, open(self.path('tty-after')) as b:
            self.assertEqual(a.read(), b.read(), "the terminal's settings changed")
        with open(self.path('screen-after')) as f:
            self.assertEqual(f.read().split(), ['0', '1'], 'the alternate screen or no cursor')

    def start(self, name, *args, before='', after=''):
        socket = 'aswf-wine-play-%d-%s' % (os.getpid(), name)
        self.recording = self.path(name + '.raw')
        self.status = self.path(name + '.status')
        self.errors = self.path(name + '.err')
        env = ' '.join('%s=%s' % (k, quote(v)) for k, v in disk_driver(self.recording).items())
        command = ' '.join([
            'cd', quote(self.dir), '&&', before, env, 'LANG=C.UTF-8',
            *map(quote, [WINE, PLAYER, *args]), '2>' + quote(self.errors) + ';',
            'echo $? >' + quote(self.status + '.part') + ';', after,
            'mv', quote(self.status + '.part'), quote(self.status)])
        self.tmux = ['tmux', '-L', socket]
        self.addCleanup(subprocess.run, self.tmux + ['kill-server'], stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL, timeout=30)
        subprocess.run(self.tmux + ['new-session', '-d', '-s', 'play', '-x', '100', '-y', '32',
                                    command], check=True, timeout=30)

    def screen(self):
        return subprocess.run(self.tmux + ['capture-pane', '-t', 'play', '-p'], check=True,
                              stdout=subprocess.PIPE, text=True, timeout=30).stdout

    def keys(self, *keys):
        subprocess.run(self.tmux + ['send-keys', '-t', 'play', *keys], check=True, timeout=30)

    def wait_for(self, pattern, timeout=30.0):
        deadline = time.monotonic() + timeout
        while True:
            text = self.screen()
            if re.search(pattern, text):
                return text
            if time.monotonic() > deadline:
                raise AssertionError('the screen never showed %r:\n%s' % (pattern, text))
            time.sleep(0.1)

    def finish(self, timeout=60.0):
        deadline = time.monotonic() + timeout
        while not os.path.exists(self.status):
            if time.monotonic() > deadline:
                raise AssertionError('the player did not end:\n' + self.screen())
            time.sleep(0.1)
        with open(self.status) as f, open(self.errors, errors='replace') as e:
            return int(f.read()), e.read()

    def test_keys_change_the_settings_and_q_gives_the_terminal_back(self):
        source = self.path('song.wav')
        write_song(source, 30.0)
        self.start('keys', source, '--buffer', BUFFER, before='stty -g > tty-before;',
                   after=self.AFTER)
        self.wait_for(r'playing +0:00:0[1-9]')
        for key, shown in (('Up', r'key +\+1 semitone '), (']', r'tempo +105 %'),
                           ('v', r'vocal +cancel'), ('e', r'EQ +bass'),
                           ('-', r'volume +-1 dB')):
            with self.subTest(key=key):
                self.keys(key)
                self.wait_for(shown)
        self.keys('q')
        status, errors = self.finish()
        self.assertEqual(status, 0, errors)
        self.assertRegex(errors, r'played \d+:\d\d:\d\d \(\d+ frames\), 0 underruns')
        self.given_back()
        # (What the changes sound like is tests/play's: the same code.)
        self.assertGreater(np.abs(raw_codes(self.recording)).max(), 1000)

    def test_ctrl_c_ends_the_player_and_gives_the_terminal_back(self):
        source = self.path('song.wav')
        write_song(source, 30.0)
        self.start('interrupt', source, '--buffer', BUFFER,
                   before='trap : INT; stty -g > tty-before;', after=self.AFTER)
        self.wait_for(r'playing +0:00:0[1-9]')
        self.keys('C-c')
        status, errors = self.finish()
        self.assertEqual(status, CTRL_C_STATUS, errors)
        self.given_back()


if __name__ == '__main__':
    # The terminal's shell runs in the test's folder.
    WINE, PLAYER, NATIVE = (os.path.abspath(a) if os.sep in a else shutil.which(a)
                            for a in sys.argv[1:4])
    if shutil.which('tmux') is None:
        sys.exit('tmux is needed (scripts/install-deps.sh)')
    unittest.main(argv=[sys.argv[0], '-v', *sys.argv[4:]])
