#!/usr/bin/env python3
"""aswf-play live, as a listener runs it: in a terminal (tmux), keys sent
with send-keys, the screen read with capture-pane, and the sound recorded
by SDL's disk driver, which writes the raw 16-bit stream to a file at the
pace of a sound card.

Nothing here depends on how fast the machine is: the recording is compared
with offline renders by its content, found by alignment, never by wall-clock
time; each key waits for the screen to show its effect before the next; and
the player renders far ahead (--buffer), so that a busy machine delays the
keys' effect without leaving gaps.

Usage: play_test.py PLAYER RENDERER [unittest names...]
"""
import concurrent.futures
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import wave

import numpy as np

PLAYER = None
RENDERER = None
RATE = 44100
# Far more than a scheduling delay on a loaded machine.
BUFFER = '400ms'
# A crossfade (20 ms) and a fade (10 ms) in frames, as the player makes them.
CROSSFADE = 882
FADE = 441


def write_wav(path, frames, rate=RATE):
    """Writes float frames (n x channels, full scale 1.0) as 16-bit PCM."""
    codes = np.clip(np.round(frames * 32767.0), -32768, 32767).astype('<i2')
    with wave.open(path, 'wb') as w:
        w.setnchannels(frames.shape[1])
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(codes.tobytes())


def song(seconds, rate=RATE):
    """A slow, low mix that never repeats: a sung tone with vibrato in the
    centre, an instrument on each side at its own level, and a bass on
    both. Its own largest step between samples is small next to its level,
    so that a click, a jump or a hard switch of gain stands out of it."""
    t = np.arange(int(seconds * rate)) / rate
    vibrato = 196.0 * (1.0 + 0.012 * np.sin(2 * np.pi * 5.3 * t))
    phase = 2 * np.pi * np.cumsum(vibrato) / rate
    voice = 0.17 * (np.sin(phase) + 0.4 * np.sin(2 * phase) + 0.2 * np.sin(3 * phase))
    voice *= 0.75 + 0.25 * np.sin(2 * np.pi * 0.37 * t)
    guitar = 0.16 * np.sin(2 * np.pi * 293.66 * t) * (0.6 + 0.4 * np.sin(2 * np.pi * 0.23 * t))
    organ = 0.14 * np.sin(2 * np.pi * 146.83 * t + 0.3 * np.sin(2 * np.pi * 0.11 * t))
    bass = 0.12 * np.sin(2 * np.pi * 98.0 * t)
    left = voice + 0.9 * guitar + 0.4 * organ + bass
    right = voice + 0.4 * guitar + 0.9 * organ + bass
    return np.stack([left, right], axis=1)


def read_codes(path, channels):
    data = np.frombuffer(open(path, 'rb').read(), dtype='<i2')
    return data[:len(data) // channels * channels].reshape(-1, channels).astype(np.int32)


def wav_codes(path):
    with wave.open(path, 'rb') as w:
        data = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2')
        return data.reshape(-1, w.getnchannels()).astype(np.int32)


def first_sound(codes):
    return int(np.nonzero(np.any(codes != 0, axis=1))[0][0])


def find(window, codes):
    """Where window best lies in codes (by the left channel), by the
    correlation of each stretch with it over that stretch's level."""
    n = len(window)
    a = codes[:, 0].astype(float)
    w = window[:, 0].astype(float)
    size = 1 << int(np.ceil(np.log2(len(a) + n)))
    correlation = np.fft.irfft(np.fft.rfft(a, size) * np.conj(np.fft.rfft(w, size)), size)
    energy = np.concatenate([[0.0], np.cumsum(a * a)])
    level = np.sqrt(np.maximum(energy[n:] - energy[:-n], 1e-9))
    return int(np.argmax(correlation[:len(a) - n + 1] / level))


def largest_step(codes):
    return int(np.abs(np.diff(codes, axis=0)).max())


class Session:
    """One player in a tmux server of its own, so that nothing here can
    reach another tmux or be reached by it."""

    def __init__(self, folder, name, *args, before='', after=''):
        """Runs the player with args; the shell commands before and after
        it run in the same terminal."""
        self.folder = folder
        self.socket = 'aswf-play-test-%d-%s' % (os.getpid(), name)
        self.recording = os.path.join(folder, name + '.raw')
        self.errors = os.path.join(folder, name + '.err')
        self.status = os.path.join(folder, name + '.status')
        command = ' '.join([
            'cd', quote(folder), '&&', before, 'TMPDIR=' + quote(folder), 'SDL_AUDIODRIVER=disk',
            'SDL_DISKAUDIOFILE=' + quote(self.recording), quote(PLAYER),
            *map(quote, args), '2>' + quote(self.errors) + ';',
            'echo $? >' + quote(self.status + '.part') + ';', after,
            'mv', quote(self.status + '.part'), quote(self.status)])
        self.tmux('new-session', '-d', '-s', 'play', '-x', '100', '-y', '32', command)

    def tmux(self, *args):
        return subprocess.run(['tmux', '-L', self.socket, *args], check=True,
                              stdout=subprocess.PIPE, text=True, timeout=30).stdout

    def screen(self):
        return self.tmux('capture-pane', '-t', 'play', '-p')

    def keys(self, *keys):
        self.tmux('send-keys', '-t', 'play', *keys)

    def wait_for(self, pattern, timeout=20.0):
        """The screen once it matches pattern (a regular expression)."""
        deadline = time.monotonic() + timeout
        while True:
            text = self.screen()
            match = re.search(pattern, text)
            if match:
                return match
            if time.monotonic() > deadline:
                raise AssertionError('the screen never showed %r:\n%s' % (pattern, text))
            time.sleep(0.05)

    def position(self):
        """The place in the song the screen shows, in seconds."""
        h, m, s = self.wait_for(r'(\d+):(\d\d):(\d\d) / ').groups()
        return int(h) * 3600 + int(m) * 60 + int(s)

    def finish(self, timeout=60.0):
        """The exit status and standard error, once the player has ended."""
        deadline = time.monotonic() + timeout
        while not os.path.exists(self.status):
            if time.monotonic() > deadline:
                raise AssertionError('the player did not end:\n' + self.screen())
            time.sleep(0.05)
        with open(self.status) as f:
            status = int(f.read())
        with open(self.errors) as f:
            errors = f.read()
        return status, errors

    def player(self):
        """The player's process id: the one child of the pane's shell."""
        shell = self.tmux('display-message', '-p', '-t', 'play', '#{pane_pid}').strip()
        with open('/proc/%s/task/%s/children' % (shell, shell)) as f:
            children = f.read().split()
        assert len(children) == 1, children
        return int(children[0])

    def close(self):
        subprocess.run(['tmux', '-L', self.socket, 'kill-server'], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=30)


def quote(text):
    return "'" + str(text).replace("'", "'\\''") + "'"


def render(source, out, *options):
    subprocess.run([RENDERER, source, out, '-q', *options], check=True, timeout=120)
    return wav_codes(out)


def underruns(errors):
    match = re.search(r'played \d+:\d\d:\d\d \((\d+) frames\), (\d+) underruns?', errors)
    assert match, 'no summary in:\n' + errors
    return int(match.group(2))


class Case(unittest.TestCase):
    def setUp(self):
        self.assertIsNotNone(shutil.which('tmux'), 'tmux is needed (scripts/install-deps.sh)')
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.addCleanup(self.tmp.cleanup)

    def path(self, name):
        return os.path.join(self.dir, name)

    def session(self, name, *args, **shell):
        session = Session(self.dir, name, *args, **shell)
        self.addCleanup(session.close)
        return session


class FixedSettings(Case):
    """A play with fixed settings records exactly the renderer's codes."""

    def check_play(self, name, source, channels, seconds, options):
        session = self.session(name, source, '--seconds', str(seconds), '--buffer', BUFFER,
                               *options)
        status, errors = session.finish()
        self.assertEqual(status, 0, errors)
        self.assertEqual(underruns(errors), 0, errors)
        recorded = read_codes(session.recording, channels)
        expected = render(source, self.path(name + '-rendered.wav'), *options)
        frames = seconds * RATE
        self.assertGreaterEqual(len(expected), frames)
        expected = expected[:frames]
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

    def test_ten_seconds_with_every_stage_on(self):
        source = self.path('song.wav')
        write_wav(source, song(12.0))
        self.check_play('stages', source, 2, 10,
                        ['--pitch', '-2', '--tempo', '90%', '--vocal', 'cancel', '--eq', 'bass',
                         '--volume', '-3dB'])

    def test_mono_flac_through_the_exact_engine(self):
        # Through the sound-file bridge, as the renderer reads it.
        wav = self.path('mono.wav')
        write_wav(wav, song(4.0)[:, :1])
        source = self.path('mono.flac')
        subprocess.run(['sox', wav, source], check=True, timeout=60)
        self.check_play('mono', source, 1, 3,
                        ['--quality', 'exact', '--semitones', '+3', '--tempo', '1.25',
                         '--eq', 'treble'])
        self.assertEqual(sorted(os.listdir(self.dir)),
                         ['mono-rendered.wav', 'mono.err', 'mono.flac', 'mono.raw',
                          'mono.status', 'mono.wav'], 'a temporary stayed')


class Interrupt(Case):
    def test_ctrl_c_quits_and_gives_the_terminal_back(self):
        source = self.path('song.wav')
        write_wav(source, song(10.0))
        # Ctrl-C reaches the whole foreground group: the shell around the
        # player catches it, to go on and look at the terminal afterwards.
        session = self.session('interrupt', source, '--buffer', BUFFER,
                               before='trap : INT; stty -g > tty-before;',
                               after='stty -g > tty-after;')
        session.wait_for(r'playing +0:00:0[1-9]')
        session.keys('C-c')
        status, errors = session.finish()
        self.assertEqual(status, 128 + 2, errors)  # ended by SIGINT
        with open(self.path('tty-before')) as a, open(self.path('tty-after')) as b:
            self.assertEqual(a.read(), b.read())
        self.assertEqual(underruns(errors), 0, errors)

    def test_other_signals_give_the_terminal_back_and_leave_no_temporary(self):
        # A FLAC input is decoded to a temporary WAVE file in TMPDIR, the
        # test's folder, which a signal ending the player at once removes.
        wav = self.path('song.wav')
        write_wav(wav, song(20.0))
        source = self.path('song.flac')
        subprocess.run(['sox', wav, source], check=True, timeout=60)
        os.remove(wav)
        # (signal, the key that sends it, or None to send it with kill)
        for sig, key in ((signal.SIGQUIT, 'C-\\'), (signal.SIGHUP, None),
                         (signal.SIGUSR1, None), (signal.SIGPIPE, None)):
            with self.subTest(signal=sig.name):
                name = sig.name.lower()
                # A key's signal reaches the pane's shell too, which goes on
                # to look at the terminal; no core file from SIGQUIT.
                session = self.session(
                    name, source, '--buffer', BUFFER,
                    before='trap : QUIT; ulimit -c 0; stty -g > %s-before;' % name,
                    after='stty -g > %s-after; tmux display-message -p '
                          '"#{alternate_on} #{cursor_flag}" > %s-screen;' % (name, name))
                session.wait_for(r'playing +0:00:0[1-9]')
                self.assertTrue(self.temporaries(), 'no decoded copy in ' + self.dir)
                if key:
                    session.keys(key)
                else:
                    os.kill(session.player(), sig)
                status, errors = session.finish()
                self.assertEqual(status, 128 + sig, errors)
                with open(self.path(name + '-before')) as a, open(self.path(name + '-after')) as b:
                    self.assertEqual(a.read(), b.read(), 'the terminal\'s settings changed')
                with open(self.path(name + '-screen')) as f:
                    # The normal screen, and the cursor shown.
                    self.assertEqual(f.read().split(), ['0', '1'])
                self.assertEqual(self.temporaries(), [])

    def temporaries(self):
        """The player's temporaries (".aswf.XXXXXXXX.part") in the folder."""
        return [name for name in os.listdir(self.dir)
                if name.startswith('.aswf.') and name.endswith('.part')]


class Changes(Case):
    """Key, tempo, vocal, EQ and volume changes and three seeks, sent as keys:
    the screen shows each, the sound has no step larger than the song's own
    and no gap, and once the changes are done it is what the settings say."""

    def test_changes_without_clicks(self):
        source = self.path('song.wav')
        write_wav(source, song(50.0))
        session = self.session('changes', source, '--buffer', BUFFER)
        session.wait_for(r'playing +0:00:0[1-9]')
        self.assertRegex(session.screen(), r'engine +high')
        self.assertRegex(session.screen(), r'formant +move +f')
        # (key, what the screen then shows, the settings now in force)
        steps = [
            ('f', r'formant +keep', ['--formant', 'keep']),
            ('f', r'formant +move', []),
            ('Up', r'key +\+1 semitone ', ['--pitch', '1']),
            ('Up', r'key +\+2 semitones', ['--pitch', '2']),
            (']', r'tempo +105 %', ['--pitch', '2', '--tempo', '1.05']),
            ('[', r'tempo +100 %', ['--pitch', '2']),
            ('[', r'tempo +95 %', ['--pitch', '2', '--tempo', '0.95']),
            ('v', r'vocal +cancel', ['--pitch', '2', '--tempo', '0.95', '--vocal', 'cancel']),
            ('e', r'EQ +bass', ['--pitch', '2', '--tempo', '0.95', '--vocal', 'cancel',
                                '--eq', 'bass']),
            ('+', r'volume +\+1 dB', ['--pitch', '2', '--tempo', '0.95', '--vocal', 'cancel',
                                      '--eq', 'bass', '--volume', '+1dB']),
            ('-', r'volume +0 dB', ['--pitch', '2', '--tempo', '0.95', '--vocal', 'cancel',
                                    '--eq', 'bass']),
            ('-', r'volume +-1 dB', ['--pitch', '2', '--tempo', '0.95', '--vocal', 'cancel',
                                     '--eq', 'bass', '--volume', '-1dB']),
        ]
        states = [[]]
        for key, shown, settings in steps:
            with self.subTest(key=key):
                session.keys(key)
                session.wait_for(shown)
                states.append(settings)
                time.sleep(0.3)
        # Three seeks, in the song's time whatever the tempo.
        for key, move in (('Right', 5), ('PgDn', 30), ('Left', -5)):
            with self.subTest(key=key):
                before = session.position()
                session.keys(key)
                deadline = time.monotonic() + 20.0
                while abs(session.position() - before - move) > 2:
                    self.assertLess(time.monotonic(), deadline,
                                    'no move of %d s from %d s:\n%s' % (move, before,
                                                                        session.screen()))
                    time.sleep(0.05)
                time.sleep(0.3)
        session.keys('Space')
        session.wait_for(r'paused')
        # What the ring holds still plays out, then the place stands still.
        time.sleep(0.8)
        paused_at = session.position()
        time.sleep(0.5)
        self.assertEqual(session.position(), paused_at)
        session.keys('Space')
        session.wait_for(r'playing')
        # Back to the song's own key and tempo: what follows is then the
        # render of the last settings from the start, sample for sample.
        final = ['--vocal', 'cancel', '--eq', 'bass', '--volume', '-1dB']
        for key, shown, settings in (
                ('Down', r'key +\+1 semitone ', final[:] + ['--pitch', '1', '--tempo', '0.95']),
                ('Down', r'key +0 semitones', final[:] + ['--tempo', '0.95']),
                (']', r'tempo +100 %', final)):
            session.keys(key)
            session.wait_for(shown)
            states.append(settings)
        time.sleep(1.0)
        shown_at = session.position()
        session.keys('q')
        status, errors = session.finish()
        self.assertEqual(status, 0, errors)
        self.assertEqual(underruns(errors), 0, errors)
        recorded = read_codes(session.recording, 2)

        # The song's own largest step, through every setting it went through.
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            renders = list(pool.map(
                lambda item: render(source, self.path('state%d.wav' % item[0]), *item[1]),
                enumerate(states)))
        own = max(largest_step(codes) for codes in renders)
        # A crossfade's gains sum to one, so a step of the join exceeds the
        # larger of the two signals' own by at most the gains' slope times
        # their difference; a fade's by the slope times the signal.
        peak = int(np.abs(recorded).max())
        allowance = int(np.ceil(np.pi / 2 / FADE * peak))
        steps = np.abs(np.diff(recorded, axis=0)).max(axis=1)
        worst = int(np.argmax(steps))
        self.assertLessEqual(int(steps[worst]), own + allowance,
                             'a step of %d at frame %d (%.3f s); the song\'s own largest is %d' %
                             (steps[worst], worst, worst / RATE, own))

        # The last second before quitting, found in the render of the last
        # settings: the same codes, up to what is left of the equaliser's
        # memory of the run-in, at the place the screen showed.
        last = renders[-1]
        end = int(np.nonzero(np.any(recorded != 0, axis=1))[0][-1]) + 1  # the callback's silence
        window = recorded[end - FADE - 8192:end - FADE - 4096]
        at = find(window, last)
        difference = int(np.abs(last[at:at + len(window)] - window).max())
        self.assertLessEqual(difference, 2, 'the last settings render otherwise at %d' % at)
        self.assertLessEqual(abs(at / RATE - shown_at), 2.0)


if __name__ == '__main__':
    PLAYER = os.path.abspath(sys.argv[1])
    RENDERER = os.path.abspath(sys.argv[2])
    names = sys.argv[3:]
    loader = unittest.TestLoader()
    module = sys.modules[__name__]
    suite = (loader.loadTestsFromNames(names, module) if names
             else loader.loadTestsFromModule(module))
    outcome = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if outcome.wasSuccessful() else 1)
