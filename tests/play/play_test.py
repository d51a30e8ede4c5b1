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



def sine(seconds, hz, level=0.5, rate=RATE):
    t = np.arange(int(seconds * rate)) / rate
    tone = level * np.sin(2 * np.pi * hz * t)
    return np.stack([tone, tone], axis=1)


def cents_of(codes, hz, window=8192, hop=2048, rate=RATE):
    """The pitch of a tone, window by window, in cents from hz: the peak
    of a zero-padded spectrum, between bins by a parabola through the log
    magnitudes."""
    out = []
    taper = np.hanning(window)
    size = window * 8
    for at in range(0, len(codes) - window, hop):
        block = codes[at:at + window, 0].astype(float)
        if np.abs(block).max() < 1000:
            continue
        spectrum = np.abs(np.fft.rfft(block * taper, size)) + 1e-9
        k = int(np.argmax(spectrum))
        a, b, c = np.log(spectrum[k - 1:k + 2])
        peak = (k + 0.5 * (a - c) / (a - 2 * b + c)) * rate / size
        out.append(1200 * np.log2(peak / hz))
    return np.array(out)


class Practice(Case):
    """The loop, the speed trainer, cents and lyrics, as someone practising
    a passage uses them."""

    LOOP = (RATE, 2 * RATE)  # 1.0 s to 2.0 s, in frames

    def test_a_loop_repeats_its_render_seamlessly(self):
        source = self.path('song.wav')
        write_wav(source, song(3.0))
        session = self.session('loop', source, '--loop', '1-2', '--seconds', '4',
                               '--buffer', BUFFER)
        status, errors = session.finish()
        self.assertEqual(status, 0, errors)
        self.assertEqual(underruns(errors), 0, errors)
        recorded = read_codes(session.recording, 2)
        rendered = render(source, self.path('loop-rendered.wav'))
        start, end = self.LOOP
        half = CROSSFADE // 2
        period = end - start
        # Each repeat, but for the crossfades centred on its ends, is the
        # loop's render, and the repeats follow at the loop's length.
        body = rendered[start + half:end - half]
        near = first_sound(recorded)
        first = near + find(body[:8192], recorded[near:near + period])
        repeats = 0
        while first + repeats * period + len(body) <= len(recorded):
            at = first + repeats * period
            played = recorded[at:at + len(body)]
            differ = np.nonzero(np.any(played != body, axis=1))[0]
            self.assertEqual(len(differ), 0, 'repeat %d differs from the render at frame %d' %
                             (repeats, differ[0] if len(differ) else 0))
            repeats += 1
        self.assertGreaterEqual(repeats, 3)
        # The joins step by no more than the song's own steps allow (up to
        # the last frame: --seconds stops the sound where it is).
        own = largest_step(rendered)
        allowance = int(np.ceil(np.pi / 2 / FADE * np.abs(recorded).max()))
        last = int(np.nonzero(np.any(recorded != 0, axis=1))[0][-1])
        steps = np.abs(np.diff(recorded[:last + 1], axis=0)).max(axis=1)
        worst = int(np.argmax(steps))
        self.assertLessEqual(int(steps[worst]), own + allowance,
                             'a step of %d at frame %d of %d' % (steps[worst], worst, last))

    def test_the_loop_stays_on_its_bars_when_the_tempo_changes(self):
        source = self.path('song.wav')
        write_wav(source, song(4.0))
        session = self.session('loop-tempo', source, '--loop', '1-2', '--buffer', BUFFER)
        session.wait_for(r'repeat [2-9]')
        session.keys(']')
        session.wait_for(r'tempo +105 %')
        changed_at = int(session.wait_for(r'repeat (\d+)').group(1))
        session.wait_for(r'repeat (%d|%d)' % (changed_at + 5, changed_at + 6), timeout=30)
        session.keys('q')
        status, errors = session.finish()
        self.assertEqual(status, 0, errors)
        self.assertEqual(underruns(errors), 0, errors)
        recorded = read_codes(session.recording, 2)
        end = int(np.nonzero(np.any(recorded != 0, axis=1))[0][-1]) + 1
        # A repeat lasts the loop's second of the song at the new tempo:
        # the same codes come back after that many frames, and only then.
        expected = round(RATE / 1.05)
        stretch = recorded[end - FADE - 2 * expected - 600:end - FADE - 200]
        periods = [p for p in range(expected - 3, expected + 4)
                   if np.array_equal(stretch[:-p], stretch[p:])]
        self.assertEqual(len(periods), 1, 'no single period near %d frames' % expected)

    def test_the_speed_trainer_raises_the_tempo_each_repeat(self):
        # A tone that swells through the loop: each repeat is a swell, and
        # its length in the recording is the loop's second at its tempo.
        t = np.arange(3 * RATE) / RATE
        level = np.where((t >= 1.0) & (t < 2.0), 0.05 + 0.8 * (t - 1.0), 0.3)
        tone = level * np.sin(2 * np.pi * 220.0 * t)
        source = self.path('swell.wav')
        write_wav(source, np.stack([tone, tone], axis=1))
        session = self.session('trainer', source, '--loop', '1-2', '--tempo', '70%',
                               '--trainer', '100%', '--trainer-step', '10%', '--buffer', BUFFER)
        for tempo in (70, 80, 90, 100):
            session.wait_for(r'tempo +%d %%, trainer to 100 %% by 10 %%' % tempo)
        shown = int(session.wait_for(r'repeat (\d+)').group(1))
        session.wait_for(r'repeat %d' % (shown + 2), timeout=30)
        session.keys('q')
        status, errors = session.finish()
        self.assertEqual(status, 0, errors)
        recorded = read_codes(session.recording, 2)[:, 0].astype(float)
        hop = 441
        envelope = np.array([np.abs(recorded[i:i + hop]).max()
                             for i in range(0, len(recorded) - hop, hop)])
        drops = [i * hop for i in range(1, len(envelope))
                 if envelope[i - 1] > 0.6 * 32767 and envelope[i] < 0.4 * 32767]
        lengths = np.diff(drops)
        for tempo, length in zip((0.8, 0.9, 1.0, 1.0), lengths):
            self.assertLess(abs(length - RATE / tempo), 3 * hop,
                            'a repeat at tempo %g lasted %d frames: %s' % (tempo, length,
                                                                         lengths.tolist()))
        self.assertGreaterEqual(len(lengths), 4, lengths.tolist())

    def test_shift_up_and_down_move_the_key_by_ten_cents(self):
        source = self.path('a440.wav')
        write_wav(source, sine(30.0, 440.0))
        session = self.session('cents', source, '--buffer', BUFFER)
        session.wait_for(r'playing +0:00:0[1-9]')
        for key, shown in (('S-Up', r'key +\+10 cents'), ('S-Up', r'key +\+20 cents'),
                           ('S-Down', r'key +\+10 cents')):
            time.sleep(1.5)
            session.keys(key)
            session.wait_for(shown)
        time.sleep(1.5)
        session.keys('q')
        status, errors = session.finish()
        self.assertEqual(status, 0, errors)
        cents = cents_of(read_codes(session.recording, 2), 440.0)
        for value in (0, 10, 20):
            held = int(np.sum(np.abs(cents - value) < 1.0))
            self.assertGreaterEqual(held, 8, 'at +%d cents %d windows of %s' % (value, held,
                                                                               np.round(cents)))
        # No step overshoots: outside the three plateaus only the windows
        # that straddle a change's crossfade, where two renders a tenth of a
        # semitone apart meet in whatever phase they have (8192-frame
        # windows 2048 apart: at most four over each 40 ms crossfade).
        stray = cents[(cents > 21.0) | (cents < -1.0)]
        self.assertLessEqual(len(stray), 3 * 4, np.round(stray))

    def test_lyrics_beside_the_song_show_at_their_times(self):
        source = self.path('song.wav')
        write_wav(source, song(12.0))
        with open(self.path('song.lrc'), 'w') as f:
            f.write('[ti:A test]\n[00:01.50]the first line\n'
                    '[00:04.00]<00:04.00>second <00:04.60>words\n[00:0x.00]not a time\n'
                    '[00:06.00]the third line\n')
        # At 80 % the song's times, not the clock's, decide.
        session = self.session('lyrics', source, '--tempo', '80%', '--buffer', BUFFER)
        session.wait_for(r'song\.lrc: 1 line not understood \(the first is line 4\)')
        for line, after in (('the first line', 'second words'), ('second words', 'the third line'),
                            ('the third line', '')):
            screen = session.wait_for(r'(\d+):(\d\d):(\d\d) / [\s\S]*> %s *\n *%s\n' %
                                      (line, after))
            # The line is the one of the place the same screen shows (its
            # clock truncated to the second), however late it was read.
            shown = int(screen.group(2)) * 60 + int(screen.group(3))
            start, end = {'the first line': (1.5, 4.0), 'second words': (4.0, 6.0),
                          'the third line': (6.0, 12.0)}[line]
            self.assertGreaterEqual(shown + 1, start, screen.group(0))
            self.assertLess(shown, end, screen.group(0))
        session.keys('q')
        status, errors = session.finish()
        self.assertEqual(status, 0, errors)

    def test_the_screen_shows_clipping_and_takes_help_reset_and_home(self):
        source = self.path('loud.wav')
        write_wav(source, song(2.0))
        session = self.session('screen', source, '--volume', '+12dB', '--buffer', BUFFER)
        session.wait_for(r'clipped \d+ samples')
        session.keys('?')
        session.wait_for(r'press \? to go back')
        session.keys('?')
        session.keys('Up')
        session.wait_for(r'key +\+1 semitone ')
        session.keys('0')
        session.wait_for(r'key +0 semitones')
        session.wait_for(r'at the end')
        session.keys('Home')
        session.wait_for(r'playing +0:00:0[01]')
        session.keys('q')
        status, errors = session.finish()
        self.assertEqual(status, 0, errors)

    def test_remember_offers_the_last_settings_again(self):
        source = self.path('song.wav')
        write_wav(source, song(10.0))
        config = 'XDG_CONFIG_HOME=' + quote(self.dir)
        first = self.session('first', source, '--remember', '--buffer', BUFFER,
                             before=config)
        first.wait_for(r'playing +0:00:0[1-9]')
        for key, shown in (('Up', r'key +\+1 semitone '), (']', r'tempo +105 %'),
                           ('v', r'vocal +cancel'), ('a', r'loop +0:0')):
            first.keys(key)
            first.wait_for(shown)
        first.keys('q')
        self.assertEqual(first.finish()[0], 0)
        with open(os.path.join(self.dir, 'aswf', 'aswf-play.remembered')) as f:
            self.assertRegex(f.read(), r'song\.wav\t\d+\tpitch=1\.059\d* tempo=1\.05 vocal=1 ')
        again = self.session('again', source, '--remember', '--buffer', BUFFER, before=config)
        screen = again.wait_for(r'settings remembered')
        for shown in (r'key +\+1 semitone ', r'tempo +105 %', r'vocal +cancel'):
            self.assertRegex(screen.string, shown)
        again.keys('q')
        self.assertEqual(again.finish()[0], 0)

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
