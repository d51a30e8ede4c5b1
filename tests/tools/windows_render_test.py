#!/usr/bin/env python3
"""aswf-render.exe under Wine, beside the Linux renderer built from the same sources.

Usage: windows_render_test.py WINE EXE DLL OBJDUMP NATIVE_RENDERER [unittest names...]

The environment names the Wine prefix (WINEPREFIX, a persistent wineserver
already running). For plain WAVE input the library's codes are exact
across builds, so the Windows and the Linux renderers must write the same
bytes for the same command.
"""
import functools
import os
import shutil
import signal
import struct
import subprocess
import sys
import time
import unittest

from render_support import Case, leftovers, write_codes, write_wav

WINE = EXE = DLL = OBJDUMP = NATIVE = None
# The DLLs beside the program besides aswf.dll: libsndfile's where it was
# built with the bridge (scripts/build-windows-deps.sh).
BRIDGE_DLLS = []
# STATUS_CONTROL_C_EXIT (0xC000013A), as the Unix side sees it: its low byte.
CTRL_C_STATUS = 0x3A


def wine(*args, stdin=None, env=None):
    # Wine reads the Unix command line in the locale's encoding: UTF-8, so
    # that every name arrives as it is.
    env = dict(os.environ if env is None else env, LANG='C.UTF-8', LC_ALL='C.UTF-8')
    return subprocess.run([WINE, EXE, *map(str, args)], stdin=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=env, timeout=60)


def read(path):
    with open(path, 'rb') as f:
        return f.read()


class SameBytesAsLinux(Case):
    """One render per setting through both renderers; an existing output
    is replaced (MoveFileEx) and standard input and output carry bytes
    untouched (binary mode)."""

    CASES = [
        ('tempo', ['--tempo', '1.25'], dict(channels=2, width=2)),
        ('key and mono 8-bit', ['--tempo', '0.8', '--pitch', '+3', '--channels', '1',
                                '--bits', '8'], dict(channels=2, width=2)),
        ('8-bit mono input', ['--tempo', '1.1', '--volume', '0.5'], dict(channels=1, width=1)),
    ]

    def test_renders(self):
        for name, options, shape in self.CASES:
            with self.subTest(name):
                source = write_wav(self.path('in.wav'), 30000, **shape)
                linux, windows = self.path('linux.wav'), self.path('windows.wav')
                native = subprocess.run([NATIVE, source, linux, '-q', *options],
                                        stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(native.returncode, 0, native.stderr)
                with open(windows, 'wb') as f:
                    f.write(b'an older output, to be replaced')
                result = wine(source, windows, *options)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(read(windows), read(linux))
                self.assertGreater(len(read(linux)), 1000)
                self.assertEqual(leftovers(self.dir), [])

                with open(source, 'rb') as f:
                    piped = wine('-', '-', *options, stdin=f)
                self.assertEqual(piped.returncode, 0, piped.stderr)
                self.assertEqual(piped.stdout, read(linux))


class PipedHeaders(Case):
    def test_sizes_a_pipe_writer_could_not_fill_in(self):
        # sox's 0x7FFFF000 and ffmpeg's 0xFFFFFFFF: with or without libsndfile the
        # stream is still read, to its end.
        source = write_wav(self.path('in.wav'), 8000)
        blob = read(source)
        self.assertEqual(wine(source, self.path('direct.wav'), '--tempo', '1.25').returncode, 0)
        for claimed in (0x7FFFF000, 0xFFFFFFFF):
            with self.subTest(hex(claimed)):
                streamed = blob[:4] + struct.pack('<I', min(claimed + 36, 0xFFFFFFFF)) + \
                    blob[8:40] + struct.pack('<I', claimed) + blob[44:]
                with open(self.path('streamed'), 'wb') as f:
                    f.write(streamed)
                with open(self.path('streamed'), 'rb') as f:
                    result = wine('-', '-', '--tempo', '1.25', stdin=f)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, read(self.path('direct.wav')))


def without_bridge(test):
    """A test of what a build without libsndfile refuses, skipped in one
    with it (which windows_bridge_test.py tests)."""
    @functools.wraps(test)
    def run(self):
        if BRIDGE_DLLS:
            self.skipTest('built with libsndfile')
        return test(self)
    return run


class Refusals(Case):
    def test_overwriting_the_input_is_refused_under_any_name(self):
        source = write_wav(self.path('in.wav'), 2000)
        before = read(source)
        os.link(source, self.path('link.wav'))
        windows_spelling = 'Z:' + source.replace('/', '\\')
        for output in (source, self.path('link.wav'), windows_spelling):
            with self.subTest(output):
                result = wine(source, output, '--tempo', '1.25')
                self.assertEqual(result.returncode, 7, result.stderr)
                self.assertIn(b'refusing to overwrite the input', result.stderr)
                self.assertEqual(read(source), before)
                self.assertEqual(leftovers(self.dir), [])

    @without_bridge
    def test_outputs_other_than_wave_are_refused_before_any_work(self):
        source = write_wav(self.path('in.wav'), 2000)
        for args in ([self.path('out.flac')], [self.path('out.wav'), '--format', 'aiff']):
            with self.subTest(args):
                result = wine(source, *args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(b'this aswf-render.exe was built without libsndfile', result.stderr)
                self.assertIn(b'sox', result.stderr)
                self.assertEqual(sorted(os.listdir(self.dir)), ['in.wav'])

    @without_bridge
    def test_inputs_only_libsndfile_reads_are_refused_with_the_way_out(self):
        flac = self.path('in.flac')
        with open(flac, 'wb') as f:
            f.write(b'fLaC' + bytes(60))
        result = wine(flac, self.path('out.wav'))
        self.assertEqual(result.returncode, 4, result.stderr)
        self.assertIn(b'looks like FLAC', result.stderr)
        self.assertIn(b'without libsndfile', result.stderr)
        self.assertIn(b'sox', result.stderr)

    @without_bridge
    def test_help_says_what_the_windows_build_leaves_out(self):
        result = wine('--help')
        self.assertEqual(result.returncode, 0)
        text = result.stdout.replace(b'\r\n', b'\n').decode()
        section = text[text.index('THIS BUILD'):text.index('\nOPTIONS')]
        for words in ('aswf-render.exe', 'without libsndfile', 'WAVE_FORMAT_EXTENSIBLE', 'FLAC',
                      'AIFF', 'Outputs: WAVE only', 'sox song.flac'):
            self.assertIn(words, section)
        self.assertIn('Ctrl-C', text)
        self.assertIn(b'without libsndfile', wine('--version').stdout)


class Names(Case):
    """Names as Windows users have them: outside the ANSI code page (1252
    under Wine here), in any case, deep, or naming a device."""

    def expected(self, *options):
        source = write_wav(self.path('plain.wav'), 6000)
        linux = self.path('linux.wav')
        native = subprocess.run([NATIVE, source, linux, '-q', *options], stderr=subprocess.PIPE,
                                timeout=60)
        self.assertEqual(native.returncode, 0, native.stderr)
        return source, read(linux)

    def test_names_outside_the_ansi_code_page_in_and_out(self):
        # 歌 has no code in 1252: the library is handed the short name; é
        # has one. Standard input's copy and a batch folder too.
        source, expected = self.expected('--tempo', '1.25')
        os.mkdir(self.path('曲'))
        for name, output in (('歌.wav', '歌 (karaoke).wav'), ('café.wav', 'été.wav'),
                             ('歌.wav', os.path.join('曲', 'café.wav'))):
            with self.subTest(name=name, output=output):
                shutil.copy(source, self.path(name))
                result = wine(self.path(name), self.path(output), '--tempo', '1.25')
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                self.assertEqual(read(self.path(output)), expected)
                self.assertEqual(leftovers(self.dir), [])
        with open(source, 'rb') as f:
            result = wine('-', self.path('曲/出力.wav'), '--tempo', '1.25', stdin=f)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertEqual(read(self.path('曲/出力.wav')), expected)
        result = wine('--out-dir', self.path('出力'), self.path('歌.wav'), '--tempo', '1.25')
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertEqual(read(self.path('出力/歌.wav')), expected)
        self.assertEqual(leftovers(self.path('曲')), [])

    def test_messages_spell_names_as_they_are(self):
        missing = self.path('無い曲.wav')
        result = wine(missing, self.path('o.wav'))
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertIn(b'cannot open ' + missing.encode('utf-8'), result.stderr)

    def test_names_that_differ_in_case_are_one_name(self):
        os.mkdir(self.path('a'))
        os.mkdir(self.path('b'))
        write_wav(self.path('a/X.wav'), 1000)
        write_wav(self.path('b/x.wav'), 2000)
        result = wine('--out-dir', self.path('o'), self.path('a/X.wav'), self.path('b/x.wav'),
                      '-j', '2')
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(os.listdir(self.path('o'))), ['X.wav', 'x-2.wav'])
        self.assertIn(b'another input is written to', result.stderr)
        self.assertIn(b'2 files done, 0 failed', result.stderr)

    def test_device_names_are_refused_before_the_render(self):
        source = write_wav(self.path('in.wav'), 2000)
        for output in ('NUL', 'CON.wav', 'com1', 'Aux .wav', os.path.join(self.dir, 'lpt9.wav')):
            with self.subTest(output):
                result = wine(source, output)
                self.assertEqual(result.returncode, 6, result.stderr)
                self.assertIn(b'is the name of a Windows device', result.stderr)
                self.assertIn(b"name '-' and redirect standard output there", result.stderr)
                self.assertEqual(sorted(os.listdir(self.dir)), ['in.wav'])

    def test_deep_folders_take_the_library_short_names(self):
        # Past 259 bytes the library's narrow path is the short one: an
        # input that deep, and the copy of standard input beside an output
        # whose folder leaves it no room (the 238 bytes and more).
        source, expected = self.expected('--tempo', '1.25')
        deep = self.dir
        while len('Z:' + deep) < 240:
            deep = os.path.join(deep, 'folder with a long name')
        os.makedirs(deep)
        deep_input = os.path.join(deep, 'x' * 40 + '.wav')
        shutil.copy(source, deep_input)
        self.assertGreater(len('Z:' + deep_input), 259)
        result = wine(deep_input, self.path('out.wav'), '--tempo', '1.25')
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read(self.path('out.wav')), expected)
        with open(source, 'rb') as f:
            result = wine('-', os.path.join(deep, 'o.wav'), '--tempo', '1.25', stdin=f)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read(os.path.join(deep, 'o.wav')), expected)
        self.assertEqual(leftovers(deep), [])


class Interrupt(Case):
    def test_ctrl_c_removes_the_temporary_and_leaves_no_output(self):
        # Wine turns SIGINT into the console's Ctrl-C event. 20 s at a
        # quarter of the tempo with the vocal stage keeps the render busy
        # for seconds; it is interrupted as soon as its temporary exists.
        source = self.path('in.wav')
        write_codes(source, os.urandom(20 * 44100 * 4))
        output = self.path('out.wav')
        process = subprocess.Popen([WINE, EXE, source, output, '--tempo', '0.25',
                                    '--vocal', 'cancel'],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 30
        while not leftovers(self.dir) and process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertTrue(leftovers(self.dir), 'the render never created its temporary')
        process.send_signal(signal.SIGINT)
        _, stderr = process.communicate(timeout=30)
        self.assertEqual(process.returncode, CTRL_C_STATUS, stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), ['in.wav'])


class Packaged(Case):
    def test_imports_only_system_dlls_and_aswf_dll(self):
        dump = subprocess.run([OBJDUMP, '-p', EXE], stdout=subprocess.PIPE, text=True,
                              check=True).stdout
        names = sorted(line.split(':', 1)[1].strip().lower()
                       for line in dump.splitlines() if 'DLL Name:' in line)
        self.assertEqual(names, sorted(['aswf.dll', 'kernel32.dll', 'msvcrt.dll'] +
                                       [os.path.basename(dll).lower() for dll in BRIDGE_DLLS]))

    def test_runs_beside_aswf_dll_with_nothing_else(self):
        # As unpacked from the zip: no WINEPATH, the DLL in the same folder.
        shutil.copy(EXE, self.path('aswf-render.exe'))
        for dll in [DLL] + BRIDGE_DLLS:
            shutil.copy(dll, self.dir)
        source = write_wav(self.path('in.wav'), 3000)
        env = {k: v for k, v in os.environ.items() if k != 'WINEPATH'}
        result = subprocess.run([WINE, self.path('aswf-render.exe'), source,
                                 self.path('out.wav'), '--tempo', '1.25'],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertGreater(os.path.getsize(self.path('out.wav')), 44)


if __name__ == '__main__':
    WINE, EXE, DLL, OBJDUMP, NATIVE = sys.argv[1:6]
    beside = os.path.join(os.path.dirname(EXE), 'libsndfile-1.dll')
    if b'without libsndfile' not in wine('--version').stdout:
        BRIDGE_DLLS.append(beside)
    unittest.main(argv=[sys.argv[0], '-v', *sys.argv[6:]])
