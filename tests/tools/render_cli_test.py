#!/usr/bin/env python3
"""End-to-end tests of aswf-render, through the binary only.

Outputs are read back with Python's wave module, an independent reader.
Usage: render_cli_test.py BINARY [unittest names...]; without names every
class runs except NeedsStages, which needs the working vocal, matrix, tempo,
pitch and EQ stages.
"""
import ctypes
import math
import os
import pty
import re
import resource
import shlex
import shutil
import signal
import stat
import struct
import subprocess
import sys
import time
import unittest
import wave

from render_support import Case, leftovers, seconds, write_codes16, write_wav

BINARY = None
# Run through a launcher script that starts an emulator on the renderer.
EMULATED = False


def run(*args, cwd=None, preexec_fn=None, stderr=subprocess.PIPE):
    return subprocess.run([BINARY, *map(str, args)], cwd=cwd, stdout=subprocess.PIPE,
                          stderr=stderr, text=True, preexec_fn=preexec_fn, timeout=seconds(120))


def write_float_wav(path, frames, channels=2, rate=48000):
    samples = [0.5 * math.sin(i * 0.01) for i in range(frames * channels)]
    data = struct.pack('<%df' % len(samples), *samples)
    fmt = struct.pack('<HHIIHH', 3, channels, rate, rate * channels * 4, channels * 4, 32)
    with open(path, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', 4 + 8 + len(fmt) + 8 + len(data)) + b'WAVE')
        f.write(b'fmt ' + struct.pack('<I', len(fmt)) + fmt)
        f.write(b'data' + struct.pack('<I', len(data)) + data)
    return path


def besides_clipping(stderr):
    """The messages other than the count of clipped samples: the high-quality
    engine's band-limited key change overshoots on noise that reaches full
    scale, as the test inputs do, and the count says so."""
    return [line for line in stderr.splitlines() if not re.search(r': clipped \d+ samples', line)]


def read_wav(path):
    """(channels, sample width, rate, frames, data) of integer PCM or float
    WAVE; the standard wave module reads integer PCM only."""
    with open(path, 'rb') as f:
        image = f.read()
    if image[:4] != b'RIFF' or image[8:12] != b'WAVE':
        raise ValueError('%s is no WAVE file' % path)
    at, fmt, data = 12, None, None
    while at + 8 <= len(image):
        chunk, size = image[at:at + 4], struct.unpack('<I', image[at + 4:at + 8])[0]
        body = image[at + 8:at + 8 + size]
        if chunk == b'fmt ':
            fmt = struct.unpack('<HHIIHH', body[:16])
        elif chunk == b'data':
            data = body
        at += 8 + size + (size & 1)
    tag, channels, rate, _, align, bits = fmt
    if tag not in (1, 3, 0xFFFE):
        raise ValueError('%s: format tag %d' % (path, tag))
    return channels, bits // 8, rate, len(data) // align, data


class FormatAndLength(Case):
    """The file read back has the format asked for and lasts input / tempo."""

    def test_tempo_key_and_format_combinations(self):
        stereo = write_wav(self.path('stereo.wav'), 22050)
        mono8 = write_wav(self.path('mono8.wav'), 11025, channels=1, width=1, rate=22050)
        pcm24 = write_wav(self.path('pcm24.wav'), 4410, width=3)
        floats = write_float_wav(self.path('float.wav'), 9600)
        # input, options, expected (channels, width, rate, frames)
        cases = [
            (stereo, [], (2, 2, 44100, 22050)),
            (stereo, ['--tempo', '1.25'], (2, 2, 44100, 17640)),
            (stereo, ['--tempo', '+25%', '--semitones', '3'], (2, 2, 44100, 17640)),
            (stereo, ['--tempo', '80%', '--frequency', '0.5'], (2, 2, 44100, 27563)),
            (stereo, ['--tempo', '-20%', '--semitones=-12'], (2, 2, 44100, 27563)),
            (stereo, ['--semitones', '+7', '--bits', '8'], (2, 1, 44100, 22050)),
            (stereo, ['--pitch', '24', '--tempo', '0.25', '--channels', '1'], (1, 2, 44100, 88200)),
            (stereo, ['--tempo', '3x', '--frequency', '0.25'], (2, 2, 44100, 7350)),
            (mono8, [], (1, 1, 22050, 11025)),
            (mono8, ['--bits', '16', '--channels', '2', '--tempo', '2'], (2, 2, 22050, 5513)),
            (pcm24, ['--semitones', '-5'], (2, 3, 44100, 4410)),
            (pcm24, ['--bits', '16'], (2, 2, 44100, 4410)),
            (floats, [], (2, 4, 48000, 9600)),
            (floats, ['--format', 'flac'], None),
            (floats, ['--tempo', '0.5', '--bits', '8'], (2, 1, 48000, 19200)),
        ]
        for source, options, expected in cases:
            with self.subTest(source=os.path.basename(source), options=options):
                out = self.path('out.wav')
                if expected is None:
                    if not has_bridge():
                        continue
                    # FLAC holds no float: a float input goes in as 24 bits.
                    out = self.path('out.flac')
                    result = run(source, out, *options)
                    back = self.path('back.wav')
                    tool('sox', out, back)
                    self.assertEqual(read_wav(back)[:2], (2, 3))
                    continue
                result = run(source, out, *options)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(read_wav(out)[:4], expected)
                self.assertEqual(besides_clipping(result.stderr), [])

    def test_deeper_outputs_keep_what_16_bits_round_and_clip(self):
        source = write_wav(self.path('in.wav'), 5000)
        codes = struct.unpack('<10000h', read_wav(source)[4])
        for bits, width in (('24', 3), ('32f', 4)):
            with self.subTest(bits=bits):
                out = self.path('out.wav')
                self.assertEqual(run(source, out, '--bits', bits).returncode, 0)
                data = open(out, 'rb').read()
                self.assertEqual(struct.unpack('<HHIIHH', data[20:36])[0], 3 if width == 4 else 1)
                if width == 4:
                    values = [x * 32767 for x in struct.unpack('<10000f', data[44:])]
                else:
                    values = [int.from_bytes(data[44 + 3 * i:47 + 3 * i], 'little', signed=True)
                              * 32767 / 8388607 for i in range(10000)]
                self.assertEqual([round(v) for v in values], list(codes))
        # A boost past full scale: 16 bits clip and say so, float keeps it.
        result = run(source, self.path('loud16.wav'), '--volume', '4')
        self.assertRegex(result.stderr, r': clipped \d+ samples')
        result = run(source, self.path('loud.wav'), '--volume', '4', '--bits', '32f')
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn('clipped', result.stderr)
        floats = struct.unpack('<10000f', open(self.path('loud.wav'), 'rb').read()[44:])
        self.assertGreater(max(floats), 1.5)

    def test_neutral_settings_return_the_input_codes(self):
        for width in (1, 2):
            with self.subTest(width=width):
                source = write_wav(self.path('in.wav'), 5000, width=width)
                self.assertEqual(run(source, self.path('out.wav')).returncode, 0)
                self.assertEqual(read_wav(self.path('out.wav')), read_wav(source))

    def test_a_path_longer_than_windows_takes_renders_here(self):
        folder = self.path(os.path.join('a' * 120, 'b' * 120, 'c' * 120))
        os.makedirs(folder)
        source = write_wav(os.path.join(folder, 'in.wav'), 2000)
        out = os.path.join(folder, 'out.wav')
        self.assertGreater(len(source), 370)
        self.assertEqual(run(source, out).returncode, 0)
        self.assertEqual(read_wav(out), read_wav(source))

    def test_start_and_duration_cut_the_input(self):
        source = write_wav(self.path('in.wav'), 44100)
        frames = read_wav(source)[4]
        cases = [
            (['--start', '0.25', '--duration', '0.5s'], 11025, 22050),
            (['--start', '1000f', '--duration', '2000f'], 1000, 2000),
            (['--start', '250ms'], 11025, 33075),
            (['--start', '0:00.5', '--duration', '10'], 22050, 22050),
        ]
        for options, first, count in cases:
            with self.subTest(options=options):
                out = self.path('out.wav')
                self.assertEqual(run(source, out, *options).returncode, 0)
                self.assertEqual(read_wav(out)[4], frames[4 * first:4 * (first + count)])
        out = self.path('fast.wav')
        self.assertEqual(run(source, out, '--start', '0.5', '--tempo', '2').returncode, 0)
        self.assertEqual(read_wav(out)[3], 11025)

    def test_channel_changes(self):
        mono = write_wav(self.path('mono.wav'), 1000, channels=1)
        self.assertEqual(run(mono, self.path('wide.wav'), '--channels', '2').returncode, 0)
        wide = read_wav(self.path('wide.wav'))[4]
        codes = read_wav(mono)[4]
        self.assertEqual(wide[0::4] + wide[1::4], wide[2::4] + wide[3::4])
        self.assertEqual(wide[0::4], codes[0::2])

    def test_riff_sizes_hold_for_an_odd_data_chunk(self):
        source = write_wav(self.path('in.wav'), 1001, channels=1, width=1)
        out = self.path('out.wav')
        self.assertEqual(run(source, out).returncode, 0)
        blob = open(out, 'rb').read()
        self.assertEqual(struct.unpack('<I', blob[4:8])[0], len(blob) - 8)
        self.assertEqual(struct.unpack('<I', blob[40:44])[0], 1001)
        self.assertEqual(len(blob), 44 + 1001 + 1)
        self.assertEqual(read_wav(out)[3], 1001)

    def test_existing_output_is_replaced(self):
        source = write_wav(self.path('in.wav'), 100)
        out = self.path('out.wav')
        with open(out, 'wb') as f:
            f.write(b'old')
        self.assertEqual(run(source, out).returncode, 0)
        self.assertEqual(read_wav(out)[3], 100)


class Errors(Case):
    """Every failure has its status, names the file and leaves no output."""

    def test_each_error_path_and_its_exit_status(self):
        good = write_wav(self.path('in.wav'), 4410)
        # Under 25 Hz times the pitch the library's stretch blocks hold no
        # frame: every tempo but the pitch ratio renders silence.
        low = write_wav(self.path('low.wav'), 480, rate=24)
        low99 = write_wav(self.path('low99.wav'), 4000, rate=99)
        junk = self.path('junk.wav')
        with open(junk, 'wb') as f:
            f.write(b'RIFF\x10\x00\x00\x00WAVEjunkjunk')
        os.mkdir(self.path('folder'))
        os.mkfifo(self.path('pipe.wav'))
        out = self.path('out.wav')
        eleven = [arg for i in range(11) for arg in ('--eq', '%d:3' % (100 * (i + 1)))]
        cases = [
            ([], 2, 'input and an output'),
            ([good], 2, 'input and an output'),
            ([good, out, self.path('third.wav')], 2, '--out-dir'),
            ([good, out, '--frobnicate'], 2, 'frobnicate'),
            ([good, out, '--tempo', 'fast'], 2, '--tempo'),
            ([good, out, '--tempo', '0'], 2, 'above 0'),
            ([good, out, '--tempo=-100%'], 2, 'above 0'),
            ([good, out, '--tempo', '+-20%'], 2, "--tempo: cannot use '+-20%'"),
            ([good, out, '--pitch', '+-3'], 2, "--pitch: cannot use '+-3'"),
            ([good, out, '--tempo'], 2, '--tempo needs a value'),
            ([good, out, '--quiet=yes'], 2, '--quiet takes no value'),
            ([good, out, '--quiet', '--verbose'], 2, 'cannot be used together'),
            ([good, out, '--temp', '2'], 2, 'unknown option --temp; did you mean --tempo?'),
            ([good, out, '--semitone', '2'], 2, 'did you mean --semitones?'),
            ([good, out, '--out_dir', 'x'], 2, 'did you mean --out-dir?'),
            ([good, out, '-j', '2'], 2, 'needs --out-dir'),
            ([good, out, '--format', 'wma'], 2,
             'expected wav, flac, aiff, w64, caf, mp3, ogg or opus'),
            ([good, self.path('out.wma')], 2, 'choose one with --format'),
            ([good, '-', '--format', 'flac'], 2, 'standard output takes WAVE only'),
            ([good, out, '--bits', '12'], 2, 'expected 8, 16, 24 or 32f'),
            ([good, self.path('out.flac'), '--bits', '32f'], 2, 'FLAC holds no float'),
            ([good, out, '--channels', '3'], 2, '1 or 2'),
            ([good, out, '--vocal', 'loud'], 2, 'cancel, extract or off'),
            ([good, out, '--band', '100:8000'], 2, 'only apply with --vocal'),
            ([good, out, '--vocal', 'cancel', '--band', '800:100'], 2, 'LO below HI'),
            ([good, out, '--vocal', 'cancel', '--phase-limit', '200'], 2, 'at most 180'),
            ([good, out, '--mix', 'sideways'], 2, 'swap, mono'),
            ([good, out, '--eq', '1000'], 2, 'F:GAIN'),
            ([good, out, '--eq', '1000:3:0'], 2, 'Q above 0'),
            ([good, out, *eleven], 2, '11 bands'),
            ([good, out, '--volume', 'loud'], 2, '--volume'),
            ([good, out, '--start', '1s'], 2, '--start 1.000 s is past the end of the file, '
             'which lasts 0.100 s'),
            ([good, out, '--start', '4410f'], 2, '--start 4410f is past the end of the file, '
             'which has 4410 frames'),
            ([good, out, '--duration', '0'], 2, 'above 0'),
            (['--out-dir', self.path('batch'), good, '-j', '0'], 2, '1 to 1024'),
            (['--demo', self.path('demo'), '--tempo', '2'], 2, 'takes no others'),
            ([self.path('missing.wav'), out], 3, 'cannot open ' + self.path('missing.wav')),
            ([self.path('folder'), out], 3, 'is a directory'),
            ([self.path('pipe.wav'), out], 3, 'is not a regular file'),
            ([junk, out], 4, junk + ': a WAVE file without a usable fmt chunk'),
            ([good, self.path('nowhere/out.wav')], 6, 'cannot create ' + self.path('nowhere/out.wav')),
            ([good, self.path('folder')], 6, 'is a directory'),
            # Renamed over a pipe or a device, the output would replace it.
            ([good, self.path('pipe.wav')], 6, 'cannot write %s: it is not a regular file'
             % self.path('pipe.wav')),
            ([low, out, '--tempo', '0.9'], 5, low + ': at 24 Hz and pitch ratio 1 the output '
             'would be silence'),
            ([low, out, '--quality', 'exact', '--tempo', '2'], 5, 'keep --tempo at the pitch '
             'ratio, 1,'),
            ([low99, out, '--pitch=-24'], 5, 'at 99 Hz and pitch ratio 0.25 the output would '
             'be silence'),
            ([good, good], 7, 'refusing to overwrite the input ' + good),
            ([good, out, '--tempo', '0.000001'], 8, 'the output would last'),
            ([good, out, '--tempo', '4e-14'], 8, 'the output would last'),
            ([good, out, '--tempo', '1e-20'], 8, 'the output would last'),
            ([good, out, '--tempo', '1e-300'], 8, 'the output would last'),
            ([good, out, '--tempo', '1e300'], 8, 'shorter than one frame'),
            ([good, out, '--duration', '1e-9'], 8, 'shorter than one frame (--duration 1e-09 s '
             'rounds to 0 frames at 44100 Hz)'),
        ]
        for args, status, words in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(words, result.stderr)
                self.assertTrue(result.stderr.startswith('aswf-render: '), result.stderr)
                self.assertFalse(os.path.exists(self.path('batch')))
                self.assertEqual(result.stdout, '')
                self.assertFalse(os.path.exists(out))
                self.assertEqual(leftovers(self.dir), [])
        self.assertEqual(read_wav(good)[3], 4410)
        self.assertTrue(stat.S_ISFIFO(os.stat(self.path('pipe.wav')).st_mode))

    def test_the_lowest_rates_that_sound_render(self):
        # 25 Hz times the pitch puts one frame in each stretch block; a
        # tempo that equals the pitch ratio bypasses the stretch.
        for rate, args in [(25, ['--tempo', '0.9']), (100, ['--pitch=-24']),
                           (24, ['--pitch=-12', '--tempo', '0.5'])]:
            with self.subTest(rate=rate, args=args):
                source = write_wav(self.path('low.wav'), 40 * rate, rate=rate)
                out = self.path('out.wav')
                result = run(source, out, *args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(any(read_wav(out)[4]))

    def test_the_input_is_recognised_under_another_name(self):
        good = write_wav(self.path('in.wav'), 441)
        before = open(good, 'rb').read()
        os.link(good, self.path('hard.wav'))
        os.symlink(good, self.path('soft.wav'))
        for other in ('hard.wav', 'soft.wav', './in.wav'):
            with self.subTest(other=other):
                result = run('in.wav', other, cwd=self.dir)
                self.assertEqual(result.returncode, 7, result.stderr)
                self.assertIn('refusing to overwrite the input', result.stderr)
        self.assertEqual(open(good, 'rb').read(), before)

    def test_a_failed_write_leaves_nothing(self):
        good = write_wav(self.path('in.wav'), 44100)
        out = self.path('out.wav')

        def small_files():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (20000, 20000))

        result = run(good, out, preexec_fn=small_files)
        self.assertEqual(result.returncode, 6, result.stderr)
        self.assertIn('cannot write ' + out, result.stderr)
        self.assertFalse(os.path.exists(out))
        self.assertEqual(leftovers(self.dir), [])

    def big_input(self):
        """A sparse file of a gigabyte: it renders for long enough to be
        caught while writing, and costs nothing to make."""
        big = self.path('big.wav')
        size = 1 << 30
        with open(big, 'wb') as f:
            f.write(b'RIFF' + struct.pack('<I', 36 + size) + b'WAVEfmt ' +
                    struct.pack('<IHHIIHH', 16, 1, 2, 44100, 176400, 4, 16) + b'data' +
                    struct.pack('<I', size))
            f.truncate(44 + size)
        return big

    def start_and_signal(self, args, folder, temporaries, sig, preexec_fn=None):
        """Starts a render, sends sig once the temporaries are in folder,
        and returns the finished process."""
        process = subprocess.Popen([BINARY, *args, '--bits', '8', '--channels', '1'],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   preexec_fn=preexec_fn)
        deadline = time.monotonic() + 60
        while process.poll() is None and len(leftovers(folder)) < temporaries:
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.001)
        process.send_signal(sig)
        process.communicate(timeout=seconds(60))
        return process

    def test_a_signal_removes_the_temporaries(self):
        # SIGINT and SIGTERM stop the render between requests; any other
        # signal that ends a process (SIGHUP when an ssh session drops in
        # the middle of a batch, SIGPIPE, ...) ends it at once. Either way
        # nothing is left, and the parent sees the signal.
        big = self.big_input()
        other = self.path('other.wav')
        os.symlink(big, other)

        def no_core_file():
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))

        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE, signal.SIGUSR1,
                    signal.SIGUSR2, signal.SIGALRM, signal.SIGQUIT):
            for batch in (False, True):
                with self.subTest(signal=sig.name, batch=batch):
                    folder = self.path('%s-%s' % (sig.name, 'batch' if batch else 'one'))
                    os.mkdir(folder)
                    if batch:
                        args, temporaries = ['--out-dir', folder, '-j', '2', big, other], 2
                    else:
                        args, temporaries = [big, os.path.join(folder, 'out.wav')], 1
                    process = self.start_and_signal(args, folder, temporaries, sig, no_core_file)
                    self.assertEqual(process.returncode, -sig)
                    self.assertEqual(os.listdir(folder), [])

    def test_a_signal_ignored_from_the_start_stays_ignored(self):
        # As under nohup: the hangup does not stop the render.
        big = self.big_input()
        out = self.path('out.wav')
        process = self.start_and_signal(
            [big, out], self.dir, 1, signal.SIGHUP,
            lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
        self.assertEqual(process.returncode, 0)
        self.assertEqual(os.path.getsize(out), 44 + (1 << 28))
        self.assertEqual(leftovers(self.dir), [])


class Batch(Case):
    def make_inputs(self):
        os.mkdir(self.path('in'))
        return [write_wav(self.path('in/%d.wav' % i), 3000 + 1000 * i, seed=i + 1) for i in range(4)]

    def test_parallel_batch_matches_one_at_a_time(self):
        inputs = self.make_inputs()
        options = ['--tempo', '1.1', '--semitones', '-1', '--eq', 'bass', '--vocal', 'cancel']
        for jobs in ('1', '4'):
            result = run('--out-dir', self.path('out' + jobs), '-j', jobs, *options, *inputs)
            self.assertEqual(result.returncode, 0, result.stderr)
        for source in inputs:
            single = self.path('single.wav')
            self.assertEqual(run(source, single, *options).returncode, 0)
            name = os.path.basename(source)
            with open(single, 'rb') as f:
                expected = f.read()
            for jobs in ('1', '4'):
                with open(self.path('out%s/%s' % (jobs, name)), 'rb') as f:
                    self.assertEqual(f.read(), expected, name)

    def test_a_failed_input_does_not_stop_the_others(self):
        inputs = self.make_inputs()
        missing = self.path('in/missing.wav')
        result = run('--out-dir', self.path('out'), '-j', '3', inputs[0], missing, inputs[1])
        self.assertEqual(result.returncode, 3)
        self.assertIn('cannot open ' + missing, result.stderr)
        self.assertEqual(sorted(os.listdir(self.path('out'))), ['0.wav', '1.wav'])

    def test_a_batch_renders_what_it_can_under_names_that_can_be_written(self):
        # An input whose extension names no format written here is written
        # as WAVE; inputs of one name get numbered names, with a note; an
        # input that fails fails alone, and the summary and the status say so.
        if not has_bridge():
            self.skipTest('aswf-render built without libsndfile')
        inputs = self.make_inputs()
        os.mkdir(self.path('other'))
        twin = write_wav(self.path('other/0.wav'), 100)
        au = self.path('in/song.au')
        tool('sox', inputs[1], au)
        clash = write_wav(self.path('in/song.wav'), 200)
        missing = self.path('in/missing.wav')
        out = self.path('out')
        result = run('--out-dir', out, '-j', '4', inputs[0], twin, au, missing, clash,
                     self.path('in') + os.sep)
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertIn('cannot open %s: not a file name' % (self.path('in') + os.sep),
                      result.stderr)
        self.assertEqual(sorted(os.listdir(out)), ['0-2.wav', '0.wav', 'song-2.wav', 'song.wav'])
        notes = [line for line in result.stderr.splitlines() if 'note:' in line]
        self.assertEqual(notes, [
            'aswf-render: note: %s is written to %s: another input is written to %s'
            % (twin, os.path.join(out, '0-2.wav'), os.path.join(out, '0.wav')),
            'aswf-render: note: %s is written to %s: .au names no format written here '
            '(wav, flac, aiff, w64, caf, mp3, ogg or opus)' % (au, os.path.join(out, 'song.wav')),
            'aswf-render: note: %s is written to %s: another input is written to %s'
            % (clash, os.path.join(out, 'song-2.wav'), os.path.join(out, 'song.wav'))])
        self.assertEqual(read_wav(os.path.join(out, '0-2.wav'))[3], 100)
        self.assertEqual(read_wav(os.path.join(out, 'song.wav'))[3], read_wav(inputs[1])[3])
        self.assertEqual(read_wav(os.path.join(out, 'song-2.wav'))[3], 200)
        self.assertIn('aswf-render: 4 files done, 2 failed (%s, %s); '
                      % (missing, self.path('in') + os.sep), result.stderr)
        self.assertIn('cannot open ' + missing, result.stderr)
        # An output folder that holds an input may not overwrite it.
        result = run('--out-dir', self.path('in'), inputs[1])
        self.assertEqual(result.returncode, 7)


class Display(Case):
    def run_on_terminal(self, *args):
        master, slave = pty.openpty()
        try:
            result = subprocess.run([BINARY, *args], stdout=subprocess.PIPE, stderr=slave,
                                    timeout=seconds(60))
            os.close(slave)
            slave = None
            chunks = []
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                chunks.append(chunk)
            return result.returncode, b''.join(chunks).decode()
        finally:
            if slave is not None:
                os.close(slave)
            os.close(master)

    def test_progress_only_on_a_terminal(self):
        source = write_wav(self.path('in.wav'), 44100)
        status, shown = self.run_on_terminal(source, self.path('out.wav'))
        self.assertEqual(status, 0)
        self.assertRegex(shown, r'\[#+\] 100%  \d+:\d\d elapsed')
        self.assertIn('real time', shown)
        status, shown = self.run_on_terminal(source, self.path('out.wav'), '--quiet')
        self.assertEqual((status, shown), (0, ''))
        self.assertEqual(run(source, self.path('out.wav')).stderr, '')

    def test_progress_shows_the_time_left(self):
        source = self.path('long.wav')
        tool('sox', '-n', '-r', '44100', '-c', '2', '-b', '16', source, 'synth', '60',
             'sine', '440', 'sine', '660')
        status, shown = self.run_on_terminal(source, self.path('out.wav'), '--vocal', 'cancel')
        self.assertEqual(status, 0)
        self.assertRegex(shown, r'\[[#.]+\] +\d+%  \d+:\d\d elapsed  \d+:\d\d left  '
                                r'[\d.]+x real time')

    def test_verbose_shows_format_and_settings(self):
        source = write_wav(self.path('in.wav'), 4410, channels=1, width=1, rate=22050)
        result = run(source, self.path('out.wav'), '-v', '--semitones', '2', '--eq', '30000:6')
        self.assertEqual(result.returncode, 0)
        self.assertIn('22050 Hz, 8-bit integer PCM, mono, 0.200 s (4410 frames)', result.stderr)
        self.assertIn('pitch 1.12246 (+2.00 semitones)', result.stderr)
        self.assertIn('half the sample rate', result.stderr)
        self.assertIn('8-bit mono, 4410 frames', result.stderr)
        # A key between semitones, by --cents or a fraction, is also read in cents.
        for options, shown in ((['--semitones', '2', '--cents', '-35'], '(+1.65 semitones, +165 cents)'),
                               (['--pitch', '-0.105'], '(-0.10 semitones, -10.5 cents)')):
            result = run(source, self.path('out.wav'), '-v', *options)
            self.assertIn(shown, result.stderr)

    def test_verbose_names_the_engine(self):
        source = write_wav(self.path('in.wav'), 441)
        for options, engine in (([], 'high'), (['--quality', 'exact'], 'exact'),
                                (['--quality', 'HIGH'], 'high')):
            with self.subTest(options):
                result = run(source, self.path('out.wav'), '-v', *options)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn('; engine %s\n' % engine, result.stderr)

    def test_formant_modes_by_name_and_what_the_exact_engine_makes_of_keep(self):
        source = write_wav(self.path('in.wav'), 4410)
        out = self.path('out.wav')
        for options, mode in (([], 'move'), (['--formant', 'keep'], 'keep'),
                              (['--formant', 'MOVE'], 'move')):
            with self.subTest(options):
                result = run(source, out, '-v', '--pitch', '3', *options)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn('; formant %s; engine high\n' % mode, result.stderr)
        os.remove(out)
        for value in ('sideways', '1'):
            with self.subTest(value):
                result = run(source, out, '--formant', value)
                self.assertEqual(result.returncode, 2)
                self.assertIn("--formant: cannot use '%s': expected move or keep" % value,
                              result.stderr)
                self.assertFalse(os.path.exists(out))
        # The exact engine keeps nothing in place, and says so.
        moved, kept = self.path('moved.wav'), self.path('kept.wav')
        common = ['--pitch', '3', '--quality', 'exact']
        self.assertEqual(run(source, moved, *common).returncode, 0)
        result = run(source, kept, *common, '--formant', 'keep')
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn('--formant keep has no effect with --quality exact', result.stderr)
        with open(moved, 'rb') as a, open(kept, 'rb') as b:
            self.assertEqual(a.read(), b.read())

    def test_help_is_a_manual_page(self):
        result = run('--help')
        self.assertEqual(result.returncode, 0)
        for heading in ('NAME', 'SYNOPSIS', 'DESCRIPTION', 'OPTIONS', 'EXIT STATUS', 'EXAMPLES'):
            self.assertIn('\n' + heading + '\n', '\n' + result.stdout)
        for option in ('--tempo', '--semitones', '--pitch', '--cents', '--frequency', '--vocal',
                       '--band', '--phase-limit', '--mix', '--eq', '--volume', '--format',
                       '--bits', '--channels', '--start', '--duration', '--out-dir', '--jobs',
                       '--quiet', '--verbose', '--demo', '--version', '--quality',
                       '--formant'):
            self.assertIn(option, result.stdout)
        for status in range(9):
            self.assertRegex(result.stdout, r'\n    %d    ' % status)


DEMO_LINE = {
    'karaoke': r'karaoke\.wav: vocal cancel: centre ([-+]?[\d.]+) dB, sides ([-+]?[\d.]+) dB; '
               r'duration ([\d.]+) s',
    'key': r'key-up\.wav: key ([-+]?[\d.]+) st, tempo x([\d.]+); duration ([\d.]+) s',
    'tempo': r'tempo-up\.wav: key ([-+]?[\d.]+) st, tempo x([\d.]+); duration ([\d.]+) s',
    'eq': r'eq-bass\.wav: eq rendered: 60 Hz ([-+][\d.]+) dB \(asked \+6\.0 dB\), 120 Hz '
          r'([-+][\d.]+) dB \(asked \+4\.0 dB\); the long-term spectra agree within ([\d.]+) dB; '
          r'duration ([\d.]+) s',
}


DEMO_OUTPUT = {}


def result_text(folder):
    return DEMO_OUTPUT[folder]


def run_demo(test, folder):
    result = run('--demo', folder)
    DEMO_OUTPUT[folder] = result.stdout
    test.assertEqual(result.returncode, 0, result.stderr)
    figures = {}
    for key, pattern in DEMO_LINE.items():
        match = re.search(pattern, result.stdout)
        test.assertIsNotNone(match, key + ' line missing in:\n' + result.stdout)
        figures[key] = [float(value) for value in match.groups()]
    return figures


class Demo(Case):
    """The demo runs and its figures hold whatever the stages do."""

    def test_demo_writes_its_files_and_prints_sane_figures(self):
        folder = self.path('demo')
        figures = run_demo(self, folder)
        for name, frames in (('demo-mix', 176400), ('karaoke', 176400), ('key-up', 176400),
                             ('tempo-up', 141120), ('eq-bass', 176400)):
            self.assertEqual(read_wav(os.path.join(folder, name + '.wav'))[:4],
                             (2, 2, 44100, frames))
        self.assertEqual(figures['karaoke'][2], 4.0)
        self.assertEqual(figures['key'][2], 4.0)
        self.assertEqual(figures['tempo'][2], 3.2)
        self.assertEqual(figures['eq'][3], 4.0)
        if has_bridge():
            self.assertRegex(result_text(folder), r'flac output .*demo-mix\.flac: .*every code '
                                                  r'equals the mix\'s')
            self.assertRegex(result_text(folder), r'24-bit input .*karaoke-from-24bit\.wav: from '
                                                  r'.*demo-mix-24bit\.wav .*vocal cancel: centre '
                                                  r'(-?\d[\d.]*) dB')
            self.assertEqual(wav_head(os.path.join(folder, 'demo-mix-24bit.wav'))[1], 0xFFFE)
            self.assertEqual(open(os.path.join(folder, 'demo-mix.flac'), 'rb').read(4), b'fLaC')
        self.assertLessEqual(abs(figures['tempo'][0]), 0.3)    # tempo keeps the key
        self.assertLessEqual(abs(figures['key'][1] - 1.0), 0.02)  # the key keeps the tempo
        self.assertLessEqual(abs(figures['karaoke'][1]), 3.0)  # side instruments survive


    def test_the_commands_it_prints_run_as_printed_and_it_replaces_nothing(self):
        # Each "same as:" line is a command a shell runs as it stands (the
        # folder has a space in its name) and renders the same bytes; run
        # again into the same folder, the demo refuses to replace its files.
        folder = self.path('my demo')
        result = run('--demo', folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        commands = [line.split('same as: ', 1)[1] for line in result.stdout.splitlines()
                    if 'same as: ' in line]
        self.assertGreaterEqual(len(commands), 4)
        before = {name: open(os.path.join(folder, name), 'rb').read()
                  for name in os.listdir(folder)}
        for command in commands:
            with self.subTest(command):
                words = shlex.split(command)
                if EMULATED:
                    # The program under an emulator: its path names the
                    # binary, which this machine does not run by itself.
                    continue
                self.assertTrue(os.path.samefile(words[0], BINARY), words[0])
                output = words[2]
                os.remove(output)
                self.assertEqual(subprocess.run(['sh', '-c', command], capture_output=True,
                                                timeout=seconds(120)).returncode, 0)
                self.assertEqual(open(output, 'rb').read(), before[os.path.basename(output)])
        second = run('--demo', folder)
        self.assertEqual(second.returncode, 6)
        self.assertIn('refusing to write the demo into %s, which holds files of the names it '
                      'writes (demo-mix.wav, karaoke.wav' % folder, second.stderr)
        self.assertEqual(sorted(os.listdir(folder)), sorted(before))


class NeedsStages(Case):
    """What only the working vocal, matrix, tempo, pitch and EQ stages give."""

    def test_stereo_written_as_mono_is_mixed_not_cut_to_the_left(self):
        stereo = write_wav(self.path('stereo.wav'), 1000)
        self.assertEqual(run(stereo, self.path('narrow.wav'), '--channels', '1').returncode, 0)
        narrow = struct.unpack('<1000h', read_wav(self.path('narrow.wav'))[4])
        pairs = struct.unpack('<2000h', read_wav(stereo)[4])
        for i in (0, 1, 500, 999):
            self.assertLessEqual(abs(narrow[i] - (pairs[2 * i] + pairs[2 * i + 1]) / 2), 1)

    def test_demo_measures_each_effect(self):
        figures = run_demo(self, self.path('demo'))
        checks = [
            ('the centre at least 30 dB down', figures['karaoke'][0] <= -30.0),
            ('key measured within 0.1 of +3 semitones', abs(figures['key'][0] - 3.0) <= 0.1),
            ('tempo measured within 0.02 of 1.25', abs(figures['tempo'][1] - 1.25) <= 0.02),
            ('bass preset raising 60 Hz by 3 dB or more', figures['eq'][0] >= 3.0),
            ('the spectra agreeing with the rendered response', figures['eq'][2] <= 1.0),
        ]
        for what, holds in checks:
            with self.subTest(what):
                self.assertTrue(holds, '%s; figures %s' % (what, figures))


class Engines(Case):
    """--quality picks the library's engine: each gives the codes a C host
    gets from the library with the same settings, the exact one as the
    library's default, the high one when asked for (ASWF_LIBRARY names the
    library the renderer runs on)."""

    def library_codes(self, source, frames, quality):
        lib = ctypes.CDLL(os.environ['ASWF_LIBRARY'])
        handle = ctypes.c_void_p()
        self.assertEqual(lib.AswfInit(ctypes.byref(handle), str(source).encode()), 0)
        try:
            if quality is not None:
                self.assertEqual(lib.AswfSetQuality(handle, quality), 0)
            double = ctypes.c_double
            lib.AswfSetPitch(handle, double(0.8))
            lib.AswfSetSpeed(handle, double(0.9 / 0.8))
            lib.AswfSetVcut(handle, 1, double(150.0), double(14000.0),
                            double(0.3490658503988659))
            bands = (double * 10)
            lib.AswfSetEQPrm(handle, 1, bands(1000.0, *[1000.0] * 9), bands(6.0, *[0.0] * 9),
                             bands(4.0, *[1.0] * 9))
            lib.AswfSetVolume(handle, double(0.5))
            codes = b''
            buffer = ctypes.create_string_buffer(4096 * 4)
            for position in range(0, frames, 4096):
                count = min(4096, frames - position)
                lib.AswfGetData(handle, buffer, position, count, 16, 2)
                codes += buffer.raw[:4 * count]
            return codes
        finally:
            lib.AswfExit(handle)

    def test_each_engine_renders_the_library_codes(self):
        if 'ASWF_LIBRARY' not in os.environ:
            self.skipTest('ASWF_LIBRARY is set only where this Python can load the '
                          'renderer\'s library (not emulated, not sanitized)')
        source = write_wav(self.path('in.wav'), 22050)
        options = ['--frequency', '0.8', '--tempo', '0.9', '--vocal', 'cancel',
                   '--eq', '1000:+6:4', '--volume', '0.5']
        frames = 24500  # 22050 / 0.9
        for quality, library_mode in (('exact', None), ('high', 1)):
            with self.subTest(quality=quality):
                out = self.path(quality + '.wav')
                result = run(source, out, *options, '--quality', quality)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(read_wav(out)[4], self.library_codes(source, frames, library_mode))


def tool(*cmd, stdout=None):
    """Runs sox, ffmpeg or another peer tool; they make the inputs of these tests."""
    subprocess.run([str(c) for c in cmd], check=True, stdout=stdout or subprocess.DEVNULL,
                   stderr=subprocess.PIPE, timeout=120)


FFMPEG = ['ffmpeg', '-nostdin', '-hide_banner', '-loglevel', 'error', '-y']


def wav_head(path):
    """(magic, format tag, data chunk size) as a WAVE reader first sees them."""
    blob = open(path, 'rb').read(4096)
    tag = struct.unpack('<H', blob[20:22])[0]
    at = blob.find(b'data')
    return blob[:4], tag, struct.unpack('<I', blob[at + 4:at + 8])[0] if at >= 0 else None


def has_bridge():
    return 'without libsndfile' not in run('--version').stdout


class Bridge(Case):
    """Files the library refuses, read through libsndfile with every sample kept."""

    def setUp(self):
        super().setUp()
        if not has_bridge():
            self.skipTest('aswf-render built without libsndfile')

    SETTINGS = ['--tempo', '1.1', '--pitch', '2', '--eq', 'bass', '--vocal', 'cancel']

    def render_bytes(self, source, *options):
        out = self.path('render.wav')
        result = run(source, out, '-v', *options)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(out, 'rb') as f:
            return f.read(), result.stderr

    def test_lossless_inputs_render_as_the_same_samples_in_a_plain_file(self):
        pcm24 = write_wav(self.path('plain24.wav'), 11025, width=3)
        pcm32 = write_wav(self.path('plain32.wav'), 11025, width=4)
        pcm16 = write_wav(self.path('plain16.wav'), 11025, width=2)
        floats = write_float_wav(self.path('float.wav'), 11025, rate=44100)
        x = self.path
        # name, plain reference, how a peer tool makes the file, what the file must be
        cases = [
            ('sox 24-bit', pcm24, ['sox', pcm24, '-b', '24', x('sox24.wav')], (b'RIFF', 0xFFFE)),
            ('sox 32-bit', pcm32, ['sox', pcm32, x('sox32.wav')], (b'RIFF', 0xFFFE)),
            ('ffmpeg pcm_s24le', pcm24, FFMPEG + ['-i', pcm24, '-c:a', 'pcm_s24le', x('ff24.wav')],
             (b'RIFF', 0xFFFE)),
            ('ffmpeg pcm_s32le', pcm32, FFMPEG + ['-i', pcm32, '-c:a', 'pcm_s32le', x('ff32.wav')],
             (b'RIFF', 0xFFFE)),
            ('ffmpeg pcm_f32le', floats,
             FFMPEG + ['-i', floats, '-c:a', 'pcm_f32le', x('fff.wav')], (b'RIFF', 0xFFFE)),
            ('RF64', pcm24, FFMPEG + ['-i', pcm24, '-c:a', 'pcm_s24le', '-rf64', 'always',
                                      x('rf64.wav')], (b'RF64', None)),
            ('FLAC', pcm24, ['sox', pcm24, x('in.flac')], (b'fLaC', None)),
            ('AIFF', pcm24, ['sox', pcm24, x('in.aiff')], (b'FORM', None)),
            ('AIFF-C', pcm16, ['sox', pcm16, '-t', 'aifc', x('in.aifc')], (b'FORM', None)),
            ('W64', pcm24, ['sox', pcm24, x('in.w64')], (b'riff', None)),
            ('CAF', pcm24, FFMPEG + ['-i', pcm24, '-c:a', 'pcm_s24le', x('in.caf')],
             (b'caff', None)),
        ]
        for name, plain, command, (magic, tag) in cases:
            with self.subTest(name):
                tool(*command)
                made = command[-1]
                head = wav_head(made)
                self.assertEqual(head[0], magic)
                if tag is not None:
                    self.assertEqual(head[1], tag)
                expected, _ = self.render_bytes(plain, *self.SETTINGS)
                got, stderr = self.render_bytes(made, *self.SETTINGS)
                self.assertIn('decoded through libsndfile', stderr)
                self.assertEqual(got, expected)
                self.assertEqual(leftovers(self.dir), [])

    def test_wave_written_to_a_pipe(self):
        plain = write_wav(self.path('plain.wav'), 11025)
        piped = self.path('piped.wav')
        with open(piped, 'wb') as f:
            tool(*FFMPEG, '-i', plain, '-c:a', 'pcm_s16le', '-f', 'wav', '-', stdout=f)
        self.assertEqual(wav_head(piped)[2], 0xFFFFFFFF)
        expected, direct = self.render_bytes(plain, '--tempo', '0.9')
        self.assertNotIn('decoded', direct)
        got, _ = self.render_bytes(piped, '--tempo', '0.9')
        self.assertEqual(got, expected)

    def test_lossy_and_compressed_inputs_render(self):
        plain = write_wav(self.path('plain.wav'), 22050)
        x = self.path
        cases = [
            ('Ogg Vorbis', FFMPEG + ['-i', plain, '-c:a', 'libvorbis', x('in.ogg')], 44100, 4),
            ('Ogg Opus', FFMPEG + ['-i', plain, '-c:a', 'libopus', x('in.opus')], 48000, 4),
            ('MS ADPCM', ['sox', plain, '-e', 'ms-adpcm', x('adpcm.wav')], 44100, 2),
        ]
        # The lossy codecs decode to float, and render to float.
        for name, command, rate, width in cases:
            with self.subTest(name):
                tool(*command)
                out = self.path('out.wav')
                result = run(command[-1], out, '-v', '--tempo', '2')
                self.assertEqual(result.returncode, 0, result.stderr)
                channels, got_width, got_rate, frames, _ = read_wav(out)
                self.assertEqual((channels, got_width, got_rate), (2, width, rate))
                # Half a second of input at twice the tempo; codecs pad a little.
                self.assertAlmostEqual(frames / rate, 0.25, delta=0.05)

    def test_refusals_say_why(self):
        six = self.path('six.wav')
        tool('sox', '-n', '-r', '8000', '-c', '6', '-b', '16', six, 'synth', '0.1', 'sine', '440')
        six_flac = self.path('six.flac')
        tool('sox', six, six_flac)
        text = self.path('notes.wav')
        with open(text, 'w') as f:
            f.write('these are words, not sound\n')
        png = self.path('picture.wav')
        with open(png, 'wb') as f:
            f.write(b'\x89PNG\r\n\x1a\n' + bytes(200))
        mp3 = self.path('tag-only.mp3')
        with open(mp3, 'wb') as f:
            f.write(b'ID3\x03\x00\x00\x00\x00\x00\x00' + bytes(100))
        wma = self.path('wma.wav')
        fmt = struct.pack('<HHIIHH', 0x0161, 2, 44100, 16000, 4096, 16)
        with open(wma, 'wb') as f:
            f.write(b'RIFF' + struct.pack('<I', 4 + 8 + 16 + 8 + 100) + b'WAVEfmt ' +
                    struct.pack('<I', 16) + fmt + b'data' + struct.pack('<I', 100) + bytes(100))
        empty = self.path('empty.wav')
        write_wav(empty, 0)
        cases = [
            (six, '6 channels: only mono and stereo'),
            (six_flac, '6 channels: only mono and stereo'),
            (text, 'not a RIFF/WAVE file (it looks like text)'),
            (png, 'not a RIFF/WAVE file (it looks like a PNG image)'),
            (mp3, 'not a RIFF/WAVE file (it looks like MP3)'),
            (wma, 'WMA (format 0x0161) is compressed: decode it first, e.g. with sox'),
            (empty, 'no samples'),
        ]
        out = self.path('out.wav')
        for source, words in cases:
            with self.subTest(os.path.basename(source)):
                result = run(source, out)
                self.assertEqual(result.returncode, 4, result.stderr)
                self.assertIn(source + ': ' + words, result.stderr)
                self.assertFalse(os.path.exists(out))
                self.assertEqual(leftovers(self.dir), [])
        self.assertIn('only mono and stereo', run('--help').stdout)

    def test_a_data_chunk_longer_than_the_file_renders_what_the_file_holds(self):
        # A writer cut short, and a WAVE stream that sox wrote to a pipe and
        # that was saved (0x7FFFF000 as its data size): by path as through
        # standard input, the frames the file holds are rendered, with a
        # warning of what was claimed, not 2 GiB of silence after them.
        source = write_wav(self.path('in.wav'), 44100, channels=1)
        blob = bytearray(open(source, 'rb').read())
        blob[40:44] = struct.pack('<I', 2 * 44100 * 3)  # claims three seconds, holds one
        cut = self.path('cut.wav')
        with open(cut, 'wb') as f:
            f.write(blob)
        piped = self.path('piped.wav')
        with open(piped, 'wb') as f:
            f.write(subprocess.run(['sox', source, '-t', 'wav', '-', 'trim', '0'],
                                   stdout=subprocess.PIPE,
                                   check=True, timeout=60).stdout)
        self.assertEqual(wav_head(piped)[2], 0x7FFFF000)
        expected = self.path('expected.wav')
        self.assertEqual(run(source, expected, '--tempo', '1.25').returncode, 0)
        # By path the library still sees the claimed length, and the
        # high-quality stretch plans its blocks with it, so only the exact
        # engine's render of the frames held is that of a file claiming no
        # more; standard input's copy has its sizes cut, on either engine.
        expected_exact = self.path('expected-exact.wav')
        self.assertEqual(run(source, expected_exact, '--tempo', '1.25',
                             '--quality', 'exact').returncode, 0)
        for name, claimed in ((cut, '3.000 s (132300 frames)'),
                              (piped, '24347.841 s (1073739776 frames)')):
            with self.subTest(os.path.basename(name)):
                out = self.path('out.wav')
                result = run(name, out, '--tempo', '1.25', '--quality', 'exact')
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn('%s: its data chunk claims %s, the file holds 1.000 s (44100): '
                              'rendering what it holds' % (name, claimed), result.stderr)
                self.assertEqual(read_wav(out), read_wav(expected_exact))
                with open(name, 'rb') as f:
                    through_stdin = subprocess.run([BINARY, '-', '-', '--tempo', '1.25'], stdin=f,
                                                   capture_output=True, timeout=seconds(60))
                self.assertEqual(through_stdin.stdout, open(expected, 'rb').read())
        blob[44:] = b''
        with open(cut, 'wb') as f:
            f.write(blob)
        result = run(cut, self.path('none.wav'))
        self.assertEqual(result.returncode, 4, result.stderr)
        self.assertIn('claims 132300 frames and the file holds none', result.stderr)


class Streams(Case):
    """'-' is standard input or output, and no temporary outlives the run."""

    def setUp(self):
        super().setUp()
        # With standard output there is no output file to put temporaries
        # beside: they go to the temporary folder.
        self.temporaries_here()

    def test_standard_input_and_output(self):
        source = write_wav(self.path('in.wav'), 11025)
        options = ['--tempo', '1.1', '--pitch', '-1']
        direct = self.path('direct.wav')
        self.assertEqual(run(source, direct, *options).returncode, 0)
        expected = open(direct, 'rb').read()
        with open(source, 'rb') as f:
            piped_in = subprocess.run([BINARY, '-', self.path('from-stdin.wav'), *options],
                                      stdin=f, capture_output=True, timeout=seconds(60))
        self.assertEqual(piped_in.returncode, 0, piped_in.stderr)
        self.assertEqual(open(self.path('from-stdin.wav'), 'rb').read(), expected)
        to_stdout = subprocess.run([BINARY, source, '-', *options], capture_output=True,
                                   timeout=seconds(60))
        self.assertEqual(to_stdout.returncode, 0, to_stdout.stderr)
        self.assertEqual(to_stdout.stdout, expected)
        self.assertEqual(besides_clipping(to_stdout.stderr.decode()), [])
        with open(source, 'rb') as f:
            both = subprocess.run([BINARY, '-', '-', *options], stdin=f, capture_output=True,
                                  timeout=seconds(60))
        self.assertEqual(both.stdout, expected)
        self.assertEqual(leftovers(self.dir), [])

    def test_sizes_a_pipe_writer_could_not_fill_in(self):
        # sox writes 0x7FFFF000 as the data size into a pipe, ffmpeg
        # 0xFFFFFFFF; what arrives is the whole stream, not 2 GiB of
        # silence or a refusal. A size that is merely too large for what
        # arrived (a writer cut short) renders what arrived, with a warning.
        source = write_wav(self.path('in.wav'), 11025)
        blob = open(source, 'rb').read()
        direct = self.path('direct.wav')
        self.assertEqual(run(source, direct, '--tempo', '1.25').returncode, 0)
        expected = open(direct, 'rb').read()
        for claimed, warned in ((0x7FFFF000, False), (0xFFFFFFFF, False),
                                (len(blob) - 44 + 4000, True)):
            with self.subTest(hex(claimed)):
                streamed = blob[:4] + struct.pack('<I', min(claimed + 36, 0xFFFFFFFF)) + \
                    blob[8:40] + struct.pack('<I', claimed) + blob[44:]
                result = subprocess.run([BINARY, '-', '-', '--tempo', '1.25'], input=streamed,
                                        capture_output=True, timeout=seconds(60))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, expected)
                self.assertEqual(b'4000 bytes short' in result.stderr, warned, result.stderr)
                self.assertEqual(leftovers(self.dir), [])

    def test_standard_output_into_sox_and_a_flac_through_standard_input(self):
        if not has_bridge():
            self.skipTest('aswf-render built without libsndfile')
        source = write_wav(self.path('in.wav'), 22050)
        ogg = self.path('out.ogg')
        render = subprocess.Popen([BINARY, source, '-', '--tempo', '1.1'],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        sox = subprocess.run(['sox', '-t', 'wav', '-', ogg], stdin=render.stdout,
                             capture_output=True, timeout=seconds(60))
        render.stdout.close()
        self.assertEqual(render.wait(timeout=seconds(60)), 0)
        self.assertEqual(sox.returncode, 0, sox.stderr)
        self.assertGreater(os.path.getsize(ogg), 1000)
        flac = self.path('in.flac')
        tool('sox', source, flac)
        with open(flac, 'rb') as f:
            result = subprocess.run([BINARY, '-', self.path('out.wav')], stdin=f,
                                    capture_output=True, timeout=seconds(60))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read_wav(self.path('out.wav')), read_wav(source))
        self.assertEqual(leftovers(self.dir), [])

    def test_no_audio_to_a_terminal(self):
        source = write_wav(self.path('in.wav'), 100)
        master, slave = pty.openpty()
        try:
            result = subprocess.run([BINARY, source, '-'], stdout=slave, stderr=subprocess.PIPE,
                                    text=True, timeout=seconds(60))
        finally:
            os.close(slave)
            os.close(master)
        self.assertEqual(result.returncode, 2)
        self.assertIn('standard output is a terminal', result.stderr)

    def test_an_interrupt_while_waiting_for_standard_input_leaves_nothing(self):
        for sig in (signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                process = subprocess.Popen([BINARY, '-', self.path('out.wav')],
                                           stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE)
                process.stdin.write(b'RIFF')
                process.stdin.flush()
                deadline = time.monotonic() + 60
                while not leftovers(self.dir):
                    self.assertLess(time.monotonic(), deadline)
                    time.sleep(0.01)
                process.send_signal(sig)
                process.communicate(timeout=seconds(60))
                self.assertEqual(process.returncode, -sig)
                self.assertEqual(os.listdir(self.dir), [])


class Files(Case):
    """Names, folders and files made to trip the renderer up."""

    def setUp(self):
        super().setUp()
        self.temporaries_here()

    def test_names_up_to_the_file_name_limit_are_written(self):
        # A name of 255 bytes is the limit: the temporaries beside it, a
        # report page named after it and a numbered twin must still fit one.
        source = write_wav(self.path('in.wav'), 3000)
        for length in (240, 251, 255):
            with self.subTest(length=length):
                name = 'é' * ((length - 4) // 2) + 'x' * ((length - 4) % 2) + '.wav'
                self.assertEqual(len(name.encode()), length)
                out = self.path(name)
                result = run(source, out, '--tempo', '1.25', '--report', self.path('page.html'))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(read_wav(out)[3], 2400)
                os.mkdir(self.path('a'))
                os.mkdir(self.path('b'))
                inputs = [shutil.copy(source, os.path.join(self.path(d), name)) for d in 'ab']
                reports = self.path('reports')
                result = run('--out-dir', self.path('out'), '--tempo', '1.25', '--report-dir',
                             reports, *inputs)
                self.assertEqual(result.returncode, 0, result.stderr)
                outputs = sorted(os.listdir(self.path('out')))
                self.assertEqual(len(outputs), 2)
                self.assertTrue(all(len(o.encode()) <= 255 and o.endswith('.wav')
                                    for o in outputs), outputs)
                self.assertIn(name, outputs)
                pages = sorted(os.listdir(reports))
                self.assertEqual(len(pages), 3, pages)
                self.assertTrue(all(len(p.encode()) <= 255 and p.endswith('.html')
                                    for p in pages), pages)
                for folder in ('a', 'b', 'out', 'reports'):
                    shutil.rmtree(self.path(folder))
                os.remove(out)
                self.assertEqual(sorted(os.listdir(self.dir)), ['in.wav', 'page.html'])

    def test_a_replaced_output_keeps_its_mode_and_owner(self):
        source = write_wav(self.path('in.wav'), 1000)
        out = self.path('out.wav')
        for mode in (0o600, 0o640, 0o604):
            with self.subTest(mode=oct(mode)):
                with open(out, 'wb') as f:
                    f.write(b'old')
                os.chmod(out, mode)
                if os.geteuid() == 0:
                    os.chown(out, 65534, 65534)
                self.assertEqual(run(source, out, '--tempo', '1.25').returncode, 0)
                info = os.stat(out)
                self.assertEqual(stat.S_IMODE(info.st_mode), mode)
                if os.geteuid() == 0:
                    self.assertEqual((info.st_uid, info.st_gid), (65534, 65534))
                self.assertEqual(read_wav(out)[3], 800)

    def deep_folder(self, root, length):
        """A folder whose path is length bytes long, made of names of 200."""
        path = root
        while len(path) + 201 < length:
            path = os.path.join(path, 'd' * 200)
        path = os.path.join(path, 'e' * (length - len(path) - 1))
        os.makedirs(path)
        self.assertEqual(len(path), length)
        return path

    def test_a_folder_too_deep_for_the_copies_is_named_as_the_cause(self):
        # The decoded copy of a FLAC file goes beside the output, or where
        # the library cannot open a path there, into the temporary folder
        # (on Windows, paths of 260 bytes and more; tested under Wine).
        # Here the system's limit is the library's: where neither folder
        # takes the copy, the message blames the folders, not the input.
        if not has_bridge():
            self.skipTest('aswf-render built without libsndfile')
        limit = os.pathconf('/', 'PC_PATH_MAX') - 1
        flac = self.path('in.flac')
        tool('sox', write_wav(self.path('in.wav'), 4000), flac)
        deep = self.deep_folder(self.dir, limit - 15)
        result = subprocess.run([BINARY, flac, os.path.join(deep, 'o.wav')], capture_output=True,
                                text=True, env=dict(os.environ, TMPDIR=deep), timeout=seconds(60))
        self.assertEqual(result.returncode, 6, result.stderr)
        self.assertIn('no folder for the decoded copy of %s where the library can open it; %s: '
                      % (flac, deep), result.stderr)
        self.assertEqual(os.listdir(deep), [])

    def test_a_bridged_input_over_2_gib_is_refused_at_open(self):
        # An RF64 file of 3 GiB of samples (sparse: it costs no disk): its
        # header says how much there is, and nothing is decoded.
        if not has_bridge():
            self.skipTest('aswf-render built without libsndfile')
        size = 3 << 30
        rf64 = self.path('big.rf64')
        fmt = struct.pack('<HHIIHH', 1, 2, 44100, 176400, 4, 16)
        with open(rf64, 'wb') as f:
            f.write(b'RF64' + struct.pack('<I', 0xFFFFFFFF) + b'WAVE' +
                    b'ds64' + struct.pack('<IQQQI', 28, 36 + 36 + size, size, size // 4, 0) +
                    b'fmt ' + struct.pack('<I', 16) + fmt + b'data' + struct.pack('<I', 0xFFFFFFFF))
            f.truncate(80 + size)
        result = run(rf64, self.path('out.wav'))
        self.assertEqual(result.returncode, 4, result.stderr)
        self.assertIn('%s: 805306368 frames (18260.915 s, RF64' % rf64, result.stderr)
        self.assertIn('more than 2 GiB', result.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), ['big.rf64'])

    def test_an_input_cut_short_while_it_renders_fails(self):
        # The library reads the file again as the render goes; what it can
        # no longer read would be silence. A sparse gigabyte renders long
        # enough to be cut while it does.
        big = self.path('big.wav')
        size = 1 << 30
        with open(big, 'wb') as f:
            f.write(b'RIFF' + struct.pack('<I', 36 + size) + b'WAVEfmt ' +
                    struct.pack('<IHHIIHH', 16, 1, 2, 44100, 176400, 4, 16) + b'data' +
                    struct.pack('<I', size))
            f.truncate(44 + size)
        out = self.path('out.wav')
        process = subprocess.Popen([BINARY, big, out, '--bits', '8', '--channels', '1'],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 60
        while not leftovers(self.dir) and process.poll() is None:
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.001)
        os.truncate(big, 44 + 176400)
        _, stderr = process.communicate(timeout=seconds(120))
        self.assertEqual(process.returncode, 3, stderr)
        self.assertIn('%s was cut short while it rendered (%d bytes, now %d)'
                      % (big, 44 + size, 44 + 176400), stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), ['big.wav'])

    def test_names_are_shown_as_text_not_as_terminal_commands(self):
        # A name with an escape sequence, a bell and a byte that is no UTF-8:
        # each shows as \xHH; the rest of the name, é included, as it is.
        name = os.path.join(os.fsencode(self.dir), b'\x1b[2J\x07song \xc3\xa9\xff\xc2\x9b.wav')
        result = subprocess.run([BINARY, name, os.fsencode(self.path('out.wav'))],
                                capture_output=True, timeout=seconds(60))
        self.assertEqual(result.returncode, 3)
        self.assertIn(b'\\x1B[2J\\x07song \xc3\xa9\\xFF\\xC2\\x9B.wav', result.stderr)
        for control in (b'\x1b', b'\x07', b'\xff', b'\xc2\x9b'):
            self.assertNotIn(control, result.stderr)


class Outputs(Case):
    """The extension or --format chooses the container; the codes stay the library's."""

    def test_each_format_decodes_to_the_wav_codes(self):
        if not has_bridge():
            self.skipTest('aswf-render built without libsndfile')
        source = write_wav(self.path('in.wav'), 11025)
        magic = {'flac': b'fLaC', 'aiff': b'FORM', 'aif': b'FORM', 'w64': b'riff', 'caf': b'caff'}
        for bits in ('8', '16', '24'):
            options = ['--bits', bits, '--tempo', '1.25', '--eq', 'treble']
            reference = self.path('ref.wav')
            self.assertEqual(run(source, reference, *options).returncode, 0)
            for extension, start in magic.items():
                with self.subTest(bits=bits, format=extension):
                    out = self.path('out.' + extension)
                    result = run(source, out, *options)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(open(out, 'rb').read(4), start)
                    back = self.path('back.wav')
                    encoding = ['-e', 'unsigned'] if bits == '8' else ['-e', 'signed']
                    tool('sox', out, '-t', 'wavpcm', '-b', bits, *encoding, back)
                    self.assertEqual(read_wav(back), read_wav(reference))
        named = self.path('named.wav')
        self.assertEqual(run(source, named, '--format', 'FLAC').returncode, 0)
        self.assertEqual(open(named, 'rb').read(4), b'fLaC')
        result = run('--out-dir', self.path('batch'), '--format', 'caf', source)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.listdir(self.path('batch')), ['in.caf'])
        self.assertEqual(leftovers(self.dir), [])

    def test_mp3_is_written_and_read_where_libsndfile_encodes_it(self):
        # --help lists what the libsndfile at hand reads and writes; with
        # an MP3 encoder in it (Debian's has one), .mp3 is an output, lossy,
        # and an MP3 file an input.
        section = run('--help').stdout
        section = section[section.index('THIS BUILD'):section.index('\nOPTIONS')]
        if not has_bridge() or ' mp3' not in section:
            self.skipTest('this libsndfile writes no MP3')
        self.assertIn('MPEG-1/2 Audio (MP3)', section)
        source = tone(self.path('tone.wav'), 1000.0, seconds=2.0)
        mp3 = self.path('out.mp3')
        result = run(source, mp3, '--volume', '0.5')
        self.assertEqual(result.returncode, 0, result.stderr)
        head = open(mp3, 'rb').read(3)
        self.assertTrue(head == b'ID3' or head[:2] in (b'\xff\xfb', b'\xff\xf3'), head)
        back = self.path('back.wav')
        tool(*FFMPEG, '-i', mp3, back)
        # Lossy, and padded by the encoder: the tone's level, not its codes.
        self.assertAlmostEqual(read_wav(back)[3] / 44100, 2.0, delta=0.1)
        self.assertAlmostEqual(rms(back, skip=4410), rms(source, skip=4410) / 2, delta=200)
        from_mp3 = self.path('from-mp3.wav')
        result = run(mp3, from_mp3, '-v', '--bits', '16')
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn('decoded through libsndfile', result.stderr)
        self.assertAlmostEqual(rms(from_mp3, skip=4410), rms(source, skip=4410) / 2, delta=200)

    def test_lossy_outputs_keep_each_channel(self):
        # Two chirps, one a channel, so that a channel swapped, mixed or
        # scrambled by the encoder shows, and the decoder's delay is found
        # without doubt; decoded by ffmpeg, a reader of its own.
        writes = run('--help').stdout
        writes = writes[writes.index('Writes:'):writes.index('\nOPTIONS')]
        if not has_bridge():
            self.skipTest('aswf-render built without libsndfile')
        rate = 48000
        left = [0.3 * math.sin(2 * math.pi * (300 * t + 1350 * t * t))
                for t in (i / rate for i in range(rate))]
        right = [0.3 * math.sin(2 * math.pi * (4000 * t - 1750 * t * t))
                 for t in (i / rate for i in range(rate))]
        codes = [int(32767 * x) for pair in zip(left, right) for x in pair]
        source = self.path('chirps.wav')
        with wave.open(source, 'wb') as w:
            w.setnchannels(2)
            w.setsampwidth(2)
            w.setframerate(rate)
            w.writeframes(struct.pack('<%dh' % len(codes), *codes))
        cases = [('mp3', '16'), ('mp3', '8'), ('ogg', '16'), ('opus', '16')]
        for extension, bits in cases:
            with self.subTest(format=extension, bits=bits):
                if ' ' + extension not in writes:
                    self.skipTest('this libsndfile writes no ' + extension)
                out = self.path('out.' + extension)
                result = run(source, out, '--bits', bits)
                self.assertEqual(result.returncode, 0, result.stderr)
                back = self.path('back.wav')
                tool(*FFMPEG, '-i', out, '-c:a', 'pcm_s16le', '-ar', str(rate), back)
                channels, _, _, frames, data = read_wav(back)
                self.assertEqual(channels, 2)
                decoded = struct.unpack('<%dh' % (frames * 2), data)
                got = ([c / 32768 for c in decoded[0::2]], [c / 32768 for c in decoded[1::2]])
                delay = decoder_delay(left, got[0])
                for name, sent, heard in (('left', left, got[0]), ('right', right, got[1])):
                    heard = heard[delay:delay + len(sent)]
                    span = slice(2000, min(len(heard), len(sent)) - 2000)
                    level = 10 * math.log10(sum(x * x for x in heard[span]) /
                                            sum(x * x for x in sent[span]))
                    self.assertLess(abs(level), 1.0, '%s level %+.2f dB' % (name, level))
                    self.assertGreater(correlation(sent[span], heard[span]), 0.95, name)

    def test_rates_an_encoder_cannot_take_are_refused_before_the_render(self):
        writes = run('--help').stdout
        writes = writes[writes.index('Writes:'):writes.index('\nOPTIONS')]
        for extension, rate, rates in (('opus', 44100, '8000, 12000, 16000, 24000 or 48000 Hz'),
                                       ('mp3', 96000, '44100 or 48000 Hz')):
            with self.subTest(format=extension):
                if not has_bridge() or ' ' + extension not in writes:
                    self.skipTest('this libsndfile writes no ' + extension)
                source = write_wav(self.path('in%d.wav' % rate), 4800, rate=rate)
                out = self.path('out.' + extension)
                result = run(source, out)
                self.assertEqual(result.returncode, 6, result.stderr)
                self.assertIn('cannot write %s: ' % out, result.stderr)
                self.assertIn('%s, not the input\'s %d Hz' % (rates, rate), result.stderr)
                self.assertFalse(os.path.exists(out))
                self.assertEqual(leftovers(self.dir), [])

    def test_clipping_is_counted(self):
        # Codes c at four times the volume reach full scale where |c| >= 8192
        # (4c + 0.5 >= 32767, 4c - 0.5 <= -32768); each clipped sample is one.
        codes = [int(20000 * math.sin(2 * math.pi * i / 100)) for i in range(4410)]
        source = self.path('sine.wav')
        write_codes16(source, codes)
        clipped = sum(1 for c in codes if abs(c) >= 8192)
        result = run(source, self.path('loud.wav'), '--volume', '4')
        self.assertEqual(result.returncode, 0)
        self.assertIn('clipped %d samples (%.3g %%)' % (clipped, 100.0 * clipped / len(codes)),
                      result.stderr)
        self.assertIn('--volume', result.stderr)
        self.assertEqual(run(source, self.path('loud.wav'), '--volume', '4', '-q').stderr, '')
        # Full-scale samples passed through unchanged are no clipping.
        full = self.path('full.wav')
        write_codes16(full, [32767, -32768] * 2000)
        self.assertEqual(run(full, self.path('same.wav'), '--tempo', '1.5').stderr, '')


def correlation(a, b):
    n = min(len(a), len(b))
    ab = sum(map(float.__mul__, a[:n], b[:n]))
    return ab / math.sqrt(sum(x * x for x in a[:n]) * sum(x * x for x in b[:n]))


def decoder_delay(sent, heard, most=3000):
    """The lag of heard behind sent, by cross-correlation over a stretch of
    sent: encoders and decoders pad the start by a few hundred to a few
    thousand frames, and not all decoders take it away."""
    at, length = 8000, 4096
    window = sent[at:at + length]
    scores = [(sum(map(float.__mul__, window, heard[at + lag:at + lag + length])), lag)
              for lag in range(-200, most) if at + lag + length <= len(heard)]
    return max(scores)[1]


def tone(path, hz, seconds=0.5, rate=44100, amplitude=8000):
    codes = [int(amplitude * math.sin(2 * math.pi * hz * i / rate)) for i in range(int(seconds * rate))]
    return write_codes16(path, codes, rate=rate)


def rms(path, skip=2000):
    codes = struct.unpack('<%dh' % (len(read_wav(path)[4]) // 2), read_wav(path)[4])[skip:]
    return math.sqrt(sum(c * c for c in codes) / len(codes))


class Habits(Case):
    """The option habits of sox, soundstretch and rubberband users."""

    def same_output(self, source, *variants):
        outputs = []
        for i, options in enumerate(variants):
            out = self.path('variant%d.wav' % i)
            result = run(source, out, *options)
            self.assertEqual(result.returncode, 0, (options, result.stderr))
            outputs.append(open(out, 'rb').read())
        for options, output in zip(variants[1:], outputs[1:]):
            self.assertEqual(output, outputs[0], (variants[0], options))

    def test_equivalent_spellings_render_the_same(self):
        source = write_wav(self.path('in.wav'), 8820)
        groups = [
            (['--pitch', '12'], ['--semitones', '12'], ['--frequency', '2'], ['--cents', '1200'],
             ['--pitch', '7', '--pitch', '12'], ['--pitch=+12st'], ['--key', '12'],
             ['--key=-2', '--pitch', '12']),
            (['--pitch', '-3', '--cents', '-50'], ['--pitch', '-3.5']),
            (['--tempo', '1.25'], ['--tempo', '2', '--tempo', '+25%'], ['--tempo=125%']),
            (['--vocal', 'cancel', '--eq', 'bass', '--mix', 'swap'],
             ['--vocal', 'CANCEL', '--eq', 'Bass', '--mix', 'Swap']),
            (['--start', '0.05', '--duration', '0.1'], ['--start', '0:00:00.05', '--duration', '0:0.1']),
            (['--eq', '1000:+6dB:8'], ['--eq', '1000:+6:8q']),
        ]
        for group in groups:
            with self.subTest(group[0]):
                self.same_output(source, *group)

    def test_soundstretch_and_rubberband_forms_are_read_as_the_long_ones(self):
        # Each renders as the long form it stands for, with a note of that form.
        source = write_wav(self.path('in.wav'), 8820)
        cases = [
            (['-tempo=+10'], ['--tempo', '+10%'], "-tempo=+10 is soundstretch's form: here, "
                                                  "--tempo +10%"),
            (['-tempo=-20'], ['--tempo', '0.8'], None),
            (['-pitch=-2'], ['--pitch', '-2'], None),
            (['-rate=25'], ['--tempo', '1.25', '--frequency', '1.25'], None),
            (['-t', '2'], ['--tempo', '0.5'], "-t 2 is rubberband's form: here, --tempo 0.5"),
            (['-t0.8'], ['--tempo', '1.25'], None),
            (['--time=0.8'], ['--tempo', '1.25'], None),
            (['-T', '1.1', '-p', '-3'], ['--tempo', '1.1', '--pitch', '-3'], None),
            (['-f', '1.5'], ['--frequency', '1.5'], None),
        ]
        for foreign, native, note in cases:
            with self.subTest(foreign):
                self.same_output(source, native, foreign)
                result = run(source, self.path('out.wav'), *foreign)
                self.assertIn(note or ' is ', result.stderr)
        for words, message in ((['-bpm=120'], 'nothing detects the beat'),
                               (['-quick'], 'has no counterpart here'),
                               (['-pitch', '3'], 'unknown option -pitch; did you mean --pitch?'),
                               (['-t', 'x'], "-t: cannot use 'x'")):
            with self.subTest(words):
                result = run(source, self.path('out.wav'), *words)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)

    def test_a_double_dash_ends_the_options(self):
        write_wav(self.path('-in.wav'), 1000)
        result = run('--tempo', '2', '--', '-in.wav', '-t2.wav', cwd=self.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read_wav(self.path('-t2.wav'))[3], 500)

    def test_values_out_of_range_stop_before_any_work(self):
        # The input does not exist: a value error must come first, with status 2.
        missing = self.path('missing.wav')
        out = self.path('out.wav')
        cases = [
            (['--pitch', '25'], 'pitch out of range'),
            (['--pitch', '-24.5'], '-24 to +24 semitones'),
            (['--frequency', '5'], 'pitch out of range'),
            (['--cents', '2401'], 'pitch out of range'),
            (['--pitch', '20', '--frequency', '2'], 'pitch out of range'),
            (['--volume', '+300dB'], '--volume'),
            (['--eq', '1000:+6dB:0oct'], 'octaves'),
            (['--start', '1:60'], '--start'),
            (['--tempo', '-5'], 'above 0'),
            (['--quality', 'best'], 'expected high or exact'),
        ]
        for options, words in cases:
            with self.subTest(options):
                result = run(missing, out, *options)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(words, result.stderr)
        for options in (['--pitch', '24'], ['--pitch', '-24'], ['--frequency', '0.25']):
            with self.subTest(options):
                self.assertEqual(run(missing, out, *options).returncode, 3)

    def test_an_unusual_tempo_is_explained(self):
        source = write_wav(self.path('in.wav'), 4410)
        cases = [
            (['--tempo', '10'], 'note: --tempo 10 renders ten times faster; for +10% write +10%'),
            (['--tempo', '10%'], 'note: --tempo 10% renders ten times slower'),
            (['--tempo', '5x'], 'note: --tempo 5x renders five times faster\n'),
        ]
        for options, words in cases:
            with self.subTest(options):
                result = run(source, self.path('out.wav'), *options)
                self.assertEqual(result.returncode, 0)
                self.assertIn(words, result.stderr)
        for options in (['--tempo', '+10%'], ['--tempo', '4'], ['--tempo', '0.25'],
                        ['--tempo', '10', '-q']):
            with self.subTest(options):
                self.assertEqual(run(source, self.path('out.wav'), *options).stderr, '')

    def test_huge_tempo_of_a_short_input_is_one_frame(self):
        source = write_wav(self.path('in.wav'), 4410)
        result = run(source, self.path('out.wav'), '--tempo', '1e6', '-q')
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read_wav(self.path('out.wav'))[3], 1)

    def test_bandwidth_in_octaves_is_measured_between_half_gain_points(self):
        # 1000:+6dB:1oct has +3 dB at 707 and 1414 Hz, whatever the gain's effect
        # on the library's own Q; the help page quotes these figures.
        for hz, gain in ((707.1, 3.0), (1414.2, 3.0), (1000.0, 6.0)):
            with self.subTest(hz=hz):
                source = tone(self.path('tone.wav'), hz)
                out = self.path('eq.wav')
                self.assertEqual(run(source, out, '--eq', '1000:+6dB:1oct').returncode, 0)
                measured = 20 * math.log10(rms(out) / rms(source))
                self.assertAlmostEqual(measured, gain, delta=0.1)
        # A cut and another width: half the gain an octave either side.
        for hz in (500.0, 2000.0):
            with self.subTest(hz=hz, cut=True):
                source = tone(self.path('tone.wav'), hz)
                out = self.path('eq.wav')
                self.assertEqual(run(source, out, '--eq', '1000:-12dB:2oct').returncode, 0)
                self.assertAlmostEqual(20 * math.log10(rms(out) / rms(source)), -6.0, delta=0.1)
        help_text = run('--help').stdout
        self.assertIn('1000:+6dB:1oct  +3 dB at 707 and 1414 Hz', help_text)

    def test_version_names_both_versions(self):
        result = run('--version')
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout, r'^aswf-render \S+, aswf library \d+\.\d+\.\d+ \(interface 20150726\), ')

    def test_batch_summary(self):
        os.mkdir(self.path('in'))
        inputs = [write_wav(self.path('in/%d.wav' % i), 22050) for i in range(3)]
        result = run('--out-dir', self.path('out'), '-j', '2', inputs[0], self.path('in/none.wav'),
                     *inputs[1:])
        self.assertEqual(result.returncode, 3)
        self.assertRegex(result.stderr,
                         r'3 files done, 1 failed \(.*none\.wav\); 1\.5 s of audio in [\d.]+ s '
                         r'\([\d.]+x real time\)')

if __name__ == '__main__':
    BINARY = os.path.abspath(sys.argv[1])
    with open(BINARY, 'rb') as program:
        EMULATED = program.read(2) == b'#!'
    names = sys.argv[2:]
    loader = unittest.TestLoader()
    module = sys.modules[__name__]
    if names:
        suite = loader.loadTestsFromNames(names, module)
    else:
        suite = unittest.TestSuite(
            loader.loadTestsFromTestCase(case)
            for case in (FormatAndLength, Errors, Batch, Display, Bridge, Streams, Files,
                         Outputs, Habits, Engines, Demo))
    outcome = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if outcome.wasSuccessful() else 1)
