#!/usr/bin/env python3
"""End-to-end tests of aswf-render, through the binary only.

Outputs are read back with Python's wave module, an independent reader.
Usage: render_cli_test.py BINARY [unittest names...]; without names every
class runs except NeedsStages, which needs the working vocal, matrix, tempo,
pitch and EQ stages.
"""
import math
import os
import pty
import re
import resource
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import wave

BINARY = None


def run(*args, cwd=None, preexec_fn=None, stderr=subprocess.PIPE):
    return subprocess.run([BINARY, *map(str, args)], cwd=cwd, stdout=subprocess.PIPE,
                          stderr=stderr, text=True, preexec_fn=preexec_fn, timeout=120)


def write_wav(path, frames, channels=2, width=2, rate=44100, seed=1):
    """Deterministic noise-like codes; each channel different."""
    state = seed
    data = bytearray()
    for _ in range(frames * channels):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        if width == 1:
            data.append(state >> 23)
        elif width == 2:
            data += struct.pack('<h', (state >> 15) - 32768)
        else:
            data += (state << 1).to_bytes(4, 'little')[:width]
    with wave.open(str(path), 'wb') as w:
        w.setnchannels(channels)
        w.setsampwidth(width)
        w.setframerate(rate)
        w.writeframes(bytes(data))
    return path


def write_float_wav(path, frames, channels=2, rate=48000):
    samples = [0.5 * math.sin(i * 0.01) for i in range(frames * channels)]
    data = struct.pack('<%df' % len(samples), *samples)
    fmt = struct.pack('<HHIIHH', 3, channels, rate, rate * channels * 4, channels * 4, 32)
    with open(path, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', 4 + 8 + len(fmt) + 8 + len(data)) + b'WAVE')
        f.write(b'fmt ' + struct.pack('<I', len(fmt)) + fmt)
        f.write(b'data' + struct.pack('<I', len(data)) + data)
    return path


def read_wav(path):
    with wave.open(str(path), 'rb') as w:
        return w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), \
            w.readframes(w.getnframes())


def leftovers(folder):
    return sorted(name for name in os.listdir(folder) if name.endswith('.part'))


class Case(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.addCleanup(self.tmp.cleanup)

    def path(self, name):
        return os.path.join(self.dir, name)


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
            (stereo, ['--tempo', '80%', '--pitch', '0.5'], (2, 2, 44100, 27563)),
            (stereo, ['--tempo', '-20%', '--semitones=-12'], (2, 2, 44100, 27563)),
            (stereo, ['--semitones', '+7', '--bits', '8'], (2, 1, 44100, 22050)),
            (stereo, ['--pitch', '4', '--tempo', '0.25', '--channels', '1'], (1, 2, 44100, 88200)),
            (stereo, ['--tempo', '3x', '--pitch', '0.25'], (2, 2, 44100, 7350)),
            (mono8, [], (1, 1, 22050, 11025)),
            (mono8, ['--bits', '16', '--channels', '2', '--tempo', '2'], (2, 2, 22050, 5513)),
            (pcm24, ['--semitones', '-5'], (2, 2, 44100, 4410)),
            (floats, ['--tempo', '0.5', '--bits', '8'], (2, 1, 48000, 19200)),
        ]
        for source, options, expected in cases:
            with self.subTest(source=os.path.basename(source), options=options):
                out = self.path('out.wav')
                result = run(source, out, *options)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(read_wav(out)[:4], expected)
                self.assertEqual(result.stderr, '')

    def test_neutral_settings_return_the_input_codes(self):
        for width in (1, 2):
            with self.subTest(width=width):
                source = write_wav(self.path('in.wav'), 5000, width=width)
                self.assertEqual(run(source, self.path('out.wav')).returncode, 0)
                self.assertEqual(read_wav(self.path('out.wav')), read_wav(source))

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
            ([good, out, '--semitones', '2', '--pitch', '1.2'], 2, 'excludes'),
            ([good, out, '--bits', '12'], 2, '8 or 16'),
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
            ([good, out, '--start', '1s'], 2, 'past the end of the file'),
            ([good, out, '--duration', '0'], 2, 'above 0'),
            ([good, out, '-j', '0'], 2, '1 to 1024'),
            (['--demo', self.path('demo'), '--tempo', '2'], 2, 'takes no others'),
            ([self.path('missing.wav'), out], 3, 'cannot open ' + self.path('missing.wav')),
            ([self.path('folder'), out], 3, 'is a directory'),
            ([self.path('pipe.wav'), out], 3, 'is not a regular file'),
            ([junk, out], 4, 'not a usable WAVE file: ' + junk),
            ([good, out, '--pitch', '5'], 5, 'pitch ratio out of range'),
            ([good, out, '--semitones', '25'], 5, '-24 to +24 semitones'),
            ([good, self.path('nowhere/out.wav')], 6, 'cannot create ' + self.path('nowhere/out.wav')),
            ([good, self.path('folder')], 6, 'is a directory'),
            ([good, good], 7, 'refusing to overwrite the input ' + good),
            ([good, out, '--tempo', '0.000001'], 8, 'the output would last'),
        ]
        for args, status, words in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(words, result.stderr)
                self.assertTrue(result.stderr.startswith('aswf-render: '), result.stderr)
                self.assertEqual(result.stdout, '')
                self.assertFalse(os.path.exists(out))
                self.assertEqual(leftovers(self.dir), [])
        self.assertEqual(read_wav(good)[3], 4410)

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

    def test_an_interrupt_removes_the_temporary(self):
        # A sparse file of a gigabyte renders for long enough to be caught
        # while writing, and costs nothing to make.
        big = self.path('big.wav')
        size = 1 << 30
        with open(big, 'wb') as f:
            f.write(b'RIFF' + struct.pack('<I', 36 + size) + b'WAVEfmt ' +
                    struct.pack('<IHHIIHH', 16, 1, 2, 44100, 176400, 4, 16) + b'data' +
                    struct.pack('<I', size))
            f.truncate(44 + size)
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                out = self.path('out.wav')
                process = subprocess.Popen([BINARY, big, out, '--bits', '8', '--channels', '1'],
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                deadline = time.monotonic() + 60
                while not leftovers(self.dir) and process.poll() is None:
                    self.assertLess(time.monotonic(), deadline)
                    time.sleep(0.001)
                self.assertFalse(os.path.exists(out))
                process.send_signal(sig)
                process.communicate(timeout=60)
                self.assertEqual(process.returncode, -sig)
                self.assertFalse(os.path.exists(out))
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

    def test_inputs_that_would_share_an_output_are_refused(self):
        inputs = self.make_inputs()
        os.mkdir(self.path('other'))
        twin = write_wav(self.path('other/0.wav'), 100)
        result = run('--out-dir', self.path('out'), inputs[0], twin)
        self.assertEqual(result.returncode, 2)
        self.assertIn('would be written to', result.stderr)
        # An output folder that holds an input may not overwrite it.
        result = run('--out-dir', self.path('in'), inputs[1])
        self.assertEqual(result.returncode, 7)


class Display(Case):
    def run_on_terminal(self, *args):
        master, slave = pty.openpty()
        try:
            result = subprocess.run([BINARY, *args], stdout=subprocess.PIPE, stderr=slave,
                                    timeout=60)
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

    def test_verbose_shows_format_and_settings(self):
        source = write_wav(self.path('in.wav'), 4410, channels=1, width=1, rate=22050)
        result = run(source, self.path('out.wav'), '-v', '--semitones', '2', '--eq', '30000:6')
        self.assertEqual(result.returncode, 0)
        self.assertIn('22050 Hz, 8-bit integer PCM, mono, 0.200 s (4410 frames)', result.stderr)
        self.assertIn('pitch 1.12246 (+2.00 semitones)', result.stderr)
        self.assertIn('half the sample rate', result.stderr)
        self.assertIn('8-bit mono, 4410 frames', result.stderr)

    def test_help_is_a_manual_page(self):
        result = run('--help')
        self.assertEqual(result.returncode, 0)
        for heading in ('NAME', 'SYNOPSIS', 'DESCRIPTION', 'OPTIONS', 'EXIT STATUS', 'EXAMPLES'):
            self.assertIn('\n' + heading + '\n', '\n' + result.stdout)
        for option in ('--tempo', '--semitones', '--pitch', '--vocal', '--band', '--phase-limit',
                       '--mix', '--eq', '--volume', '--bits', '--channels', '--start',
                       '--duration', '--out-dir', '--jobs', '--quiet', '--verbose', '--demo'):
            self.assertIn(option, result.stdout)
        for status in range(9):
            self.assertRegex(result.stdout, r'\n    %d    ' % status)


DEMO_LINE = {
    'karaoke': r'centre attenuation (-?[\d.]+) dB; instruments kept: plucks ([-+][\d.]+) dB, '
               r'bass ([-+][\d.]+) dB; duration ([\d.]+) s',
    'key': r'asked \+3.0 semitones, measured ([-+][\d.]+) semitones; duration ([\d.]+) s',
    'tempo': r'asked tempo x1.25, measured x([\d.]+); key ([-+][\d.]+) semitones; '
             r'duration ([\d.]+) s',
    'eq': r'preset bass: 110 Hz ([-+][\d.]+) dB, 1760 Hz ([-+][\d.]+) dB; level change '
          r'([-+][\d.]+) dB; duration ([\d.]+) s',
}


def run_demo(test, folder):
    result = run('--demo', folder)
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
        self.assertEqual(figures['karaoke'][3], 4.0)
        self.assertEqual(figures['key'][1], 4.0)
        self.assertEqual(figures['tempo'][2], 3.2)
        self.assertEqual(figures['eq'][3], 4.0)
        self.assertLessEqual(abs(figures['tempo'][1]), 0.3)    # tempo keeps the key
        self.assertLessEqual(abs(figures['eq'][1]), 1.5)       # bass preset leaves 1760 Hz
        self.assertLessEqual(abs(figures['karaoke'][1]), 3.0)  # side instruments survive
        self.assertLessEqual(abs(figures['karaoke'][2]), 3.0)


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
            ('centre attenuation of at least 10 dB', figures['karaoke'][0] >= 10.0),
            ('key measured within 0.3 of +3 semitones', abs(figures['key'][0] - 3.0) <= 0.3),
            ('tempo measured within 0.05 of 1.25', abs(figures['tempo'][0] - 1.25) <= 0.05),
            ('bass preset raising 110 Hz by 3 dB or more', figures['eq'][0] >= 3.0),
        ]
        for what, holds in checks:
            with self.subTest(what):
                self.assertTrue(holds, '%s; figures %s' % (what, figures))


if __name__ == '__main__':
    BINARY = os.path.abspath(sys.argv[1])
    names = sys.argv[2:]
    loader = unittest.TestLoader()
    module = sys.modules[__name__]
    if names:
        suite = loader.loadTestsFromNames(names, module)
    else:
        suite = unittest.TestSuite(
            loader.loadTestsFromTestCase(case)
            for case in (FormatAndLength, Errors, Batch, Display, Demo))
    outcome = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if outcome.wasSuccessful() else 1)
