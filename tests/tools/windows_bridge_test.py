#!/usr/bin/env python3
"""aswf-render.exe's sound-file bridge under Wine, beside the Linux renderer
of the same sources with Debian's libsndfile of the same version.

Usage: windows_bridge_test.py WINE EXE NATIVE_RENDERER [unittest names...]

The inputs are made on Linux with soundfile (Debian's libsndfile): each is
rendered by both renderers, which must write the same bytes; the Windows
outputs in each format are read back on Linux. Exits with 77 (skipped)
when the program was built without libsndfile: scripts/build-windows-deps.sh
could not build it (it said why).
"""
import os
import struct
import subprocess
import sys
import unittest

import numpy as np
import soundfile

from render_support import Case, leftovers

WINE = EXE = NATIVE = None
RATE = 44100
SKIPPED = 77


def wine(*args):
    # UTF-8, so that Wine reads every name on the Unix command line as it is.
    env = dict(os.environ, LANG='C.UTF-8', LC_ALL='C.UTF-8')
    return subprocess.run([WINE, EXE, *map(str, args)], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=env, timeout=120)


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def music(seconds=2.0, rate=RATE):
    """A stereo mix with a centre voice, full of detail for the codecs."""
    t = np.arange(int(seconds * rate)) / rate
    voice = 0.3 * np.sin(2 * np.pi * 220.0 * t * (1 + 0.01 * np.sin(2 * np.pi * 5 * t)))
    left = voice + 0.2 * np.sin(2 * np.pi * 330.0 * t) + 0.05 * np.sin(2 * np.pi * 5100.0 * t)
    right = voice + 0.2 * np.sin(2 * np.pi * 440.0 * t) + 0.05 * np.sin(2 * np.pi * 7300.0 * t)
    return np.stack([left, right], axis=1)


def wave_codes(path):
    """The 16-bit codes of a plain WAVE file, frames x channels."""
    data, _ = soundfile.read(path, dtype='int16', always_2d=True)
    return data


class SameCodesAsLinux(Case):
    """Each bridged input, rendered through every stage by both renderers:
    the same bytes. Lossless inputs decode to the same samples anywhere,
    and so does Opus (fixed-point inside). The Vorbis and MP3 decoders
    give floats that differ in their last bit or two between the builds
    (libm; mpg123 picks its synthesis code by processor), which float
    outputs keep: those are compared at 16 bits, where one code at most
    may differ (measured: none on i686; on x86-64 106 of 141120 codes of
    the Vorbis render by one, and the MP3 render the same bytes)."""

    # (name, soundfile format, subtype, extension, largest difference in codes)
    INPUTS = [
        ('FLAC 16-bit', 'FLAC', 'PCM_16', '.flac', None),
        ('FLAC 24-bit', 'FLAC', 'PCM_24', '.flac', None),
        ('Ogg Vorbis', 'OGG', 'VORBIS', '.ogg', 1),
        ('Opus', 'OGG', 'OPUS', '.opus', None),
        ('MP3', 'MP3', 'MPEG_LAYER_III', '.mp3', 1),
        ('AIFF', 'AIFF', 'PCM_16', '.aiff', None),
        ('CAF', 'CAF', 'PCM_24', '.caf', None),
        ('W64', 'W64', 'PCM_16', '.w64', None),
        ('RF64', 'RF64', 'PCM_16', '.wav', None),
        ('extensible 24-bit', 'WAVEX', 'PCM_24', '.wav', None),
    ]
    OPTIONS = ['--tempo', '1.25', '--pitch', '+2', '--vocal', 'cancel', '--eq', 'bass',
               '--volume', '-2dB']

    def test_bridged_inputs(self):
        for name, major, subtype, extension, tolerance in self.INPUTS:
            with self.subTest(name):
                source = self.path('in-' + subtype.lower() + extension)
                # Opus codes 48 kHz only.
                r = 48000 if subtype == 'OPUS' else RATE
                soundfile.write(source, music(rate=r), r, format=major, subtype=subtype)
                if major == 'WAVEX':
                    # WAVE_FORMAT_EXTENSIBLE, which the library leaves to the bridge.
                    self.assertEqual(struct.unpack('<H', read(source)[20:22])[0], 0xFFFE)
                options = self.OPTIONS + (['--bits', '16'] if tolerance else [])
                linux, windows = self.path('linux.wav'), self.path('windows.wav')
                native = subprocess.run([NATIVE, source, linux, '-q', *options],
                                        stderr=subprocess.PIPE, timeout=120)
                self.assertEqual(native.returncode, 0, native.stderr)
                result = wine(source, windows, '-q', *options)
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                self.assertGreater(len(read(linux)), 10000)
                if read(windows) != read(linux):
                    a, b = wave_codes(linux), wave_codes(windows)
                    self.assertEqual(a.shape, b.shape)
                    largest = int(np.abs(a.astype(int) - b).max())
                    self.assertLessEqual(largest, tolerance or 0, '%d of %d codes differ' %
                                         (int(np.sum(a != b)), a.size))
                self.assertEqual(leftovers(self.dir), [])


class Outputs(Case):
    """Every output format the Linux renderer writes, written by the Windows
    one and read back on Linux by libsndfile: the lossless ones hold the
    WAVE output's codes, the lossy ones its length and sound."""

    LOSSLESS = ['flac', 'aiff', 'caf', 'w64']
    LOSSY = ['mp3', 'ogg', 'opus']

    def test_each_format_reads_back_on_linux(self):
        # At 48 kHz, which Opus takes.
        rate = 48000
        source = self.path('in.flac')
        soundfile.write(source, music(rate=rate), rate, format='FLAC', subtype='PCM_16')
        options = ['--tempo', '0.9', '--pitch', '-1']
        wav = self.path('out.wav')
        result = wine(source, wav, '-q', *options)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        expected = wave_codes(wav)
        for extension in self.LOSSLESS + self.LOSSY:
            with self.subTest(extension):
                out = self.path('out.' + extension)
                result = wine(source, out, '-q', *options)
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                if extension in self.LOSSLESS:
                    got, got_rate = soundfile.read(out, dtype='int16', always_2d=True)
                    self.assertEqual(got_rate, rate)
                    np.testing.assert_array_equal(got, expected)
                else:
                    info = soundfile.info(out)
                    self.assertEqual(info.channels, 2)
                    got, _ = soundfile.read(out, dtype='float64', always_2d=True)
                    # An encoder's delay and padding, a few thousand frames at most.
                    reference = expected.astype(float) / 32768.0
                    self.assertLess(abs(len(got) * rate / info.samplerate - len(reference)), 4096)
                    level = np.sqrt(np.mean(reference ** 2))
                    self.assertAlmostEqual(np.sqrt(np.mean(got ** 2)) / level, 1.0, delta=0.1)
        self.assertEqual(leftovers(self.dir), [])

    def test_the_linux_renderer_writes_the_same_lossless_files(self):
        source = self.path('in.aiff')
        soundfile.write(source, music(1.0), RATE, format='AIFF', subtype='PCM_16')
        for extension in self.LOSSLESS:
            with self.subTest(extension):
                linux, windows = self.path('linux.' + extension), self.path('win.' + extension)
                subprocess.run([NATIVE, source, linux, '-q', '--tempo', '1.1'], check=True,
                               timeout=120)
                result = wine(source, windows, '-q', '--tempo', '1.1')
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                self.assertEqual(read(windows), read(linux))


class Names(Case):
    def test_a_cjk_named_flac_in_and_out(self):
        # Opened by libsndfile's wide call: no short name is needed, the
        # name is not in the ANSI code page.
        os.mkdir(self.path('曲'))
        source = self.path('曲/歌.flac')
        soundfile.write(source, music(1.0), RATE, format='FLAC', subtype='PCM_16')
        linux = self.path('linux.wav')
        subprocess.run([NATIVE, source, linux, '-q', '--tempo', '1.25'], check=True, timeout=120)
        out = self.path('曲/歌 (karaoke).flac')
        result = wine(source, out, '--tempo', '1.25', '-q')
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        got, _ = soundfile.read(out, dtype='int16', always_2d=True)
        np.testing.assert_array_equal(got, wave_codes(linux))
        self.assertEqual(leftovers(self.path('曲')), [])

    def test_a_missing_cjk_name_is_named_in_the_message(self):
        missing = self.path('無い曲.flac')
        result = wine(missing, self.path('o.wav'))
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertIn(missing.encode('utf-8'), result.stderr)


class Help(Case):
    def test_this_build_lists_what_it_reads_and_writes(self):
        result = wine('--help')
        self.assertEqual(result.returncode, 0)
        text = result.stdout.replace(b'\r\n', b'\n').decode()
        section = text[text.index('THIS BUILD'):text.index('\nOPTIONS')]
        for words in ('libsndfile-1.2.0', 'FLAC', 'AIFF', 'CAF', 'W64', 'RF64', 'MPEG',
                      'OGG (Vorbis, Opus)', 'Writes: wav, flac, aiff, w64, caf, mp3, ogg, opus'):
            self.assertIn(words, ' '.join(section.split()))
        self.assertNotIn('without libsndfile', text)
        self.assertIn(b'libsndfile-1.2.0', wine('--version').stdout)


if __name__ == '__main__':
    WINE, EXE, NATIVE = sys.argv[1:4]
    if b'without libsndfile' in subprocess.run([WINE, EXE, '--version'], stdout=subprocess.PIPE,
                                                 timeout=60).stdout:
        print('SKIPPED: this aswf-render.exe was built without libsndfile, since '
              'scripts/build-windows-deps.sh could not build it (its message says why)')
        sys.exit(SKIPPED)
    unittest.main(argv=[sys.argv[0], '-v', *sys.argv[4:]])
