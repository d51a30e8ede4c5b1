#!/usr/bin/env python3
"""The report page of aswf-render (--report, --report-dir, the demo's pages).

Known signals are rendered with a report; each page must parse as XML (the
SVG included), load in headless Chromium, draw a non-blank screenshot of the
size asked for, and carry in its DOM each panel that the settings call for,
with the measured figure within a stated tolerance of the known value.

Usage: report_test.py BINARY [--chromium PATH] [unittest names...]. Chromium
is looked for, in this order, in --chromium, $ASWF_CHROMIUM and on PATH;
without it the browser checks are skipped and everything else runs.
"""
import base64
import html.parser
import math
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import unittest
import urllib.parse
import wave
import xml.etree.ElementTree as ElementTree
import zlib

import render_support

BINARY = None
CHROMIUM = None
RATE = 44100
SCREEN = (1000, 1400)


def run(*args):
    return subprocess.run([BINARY, *map(str, args)], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, timeout=300)


def has_bridge():
    """Whether this build reads and writes other formats through libsndfile."""
    return 'without libsndfile' not in run('--version').stdout


def write_extensible24(path, left, right):
    """24-bit stereo as WAVE_FORMAT_EXTENSIBLE, as sox and ffmpeg write it."""
    def code(x):
        return struct.pack('<i', max(-8388608, min(8388607, int(round(x * 8388607)))))[:3]
    data = b''.join(code(l) + code(r) for l, r in zip(left, right))
    pcm_guid = struct.pack('<IHH', 1, 0x0000, 0x0010) + bytes.fromhex('800000aa00389b71')
    fmt = struct.pack('<HHIIHHHHI', 0xFFFE, 2, RATE, RATE * 6, 6, 24, 22, 24, 3) + pcm_guid
    with open(path, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', 4 + 8 + len(fmt) + 8 + len(data)) + b'WAVE')
        f.write(b'fmt ' + struct.pack('<I', len(fmt)) + fmt)
        f.write(b'data' + struct.pack('<I', len(data)) + data)
    return path


def write_stereo(path, left, right):
    def code(x):
        return max(-32768, min(32767, int(round(x * 32767))))
    data = bytearray()
    for l, r in zip(left, right):
        data += struct.pack('<hh', code(l), code(r))
    return render_support.write_codes(path, bytes(data), 2, 2, RATE)


def pulsed_sine(seconds=3.0, hz=440.0, amplitude=0.5):
    """Four bursts a second, 125 ms each with 5 ms ramps: a pitch and a beat."""
    out = []
    for i in range(int(seconds * RATE)):
        t = i / RATE
        within = t % 0.25
        gate = max(0.0, min(1.0, within / 0.005, (0.125 - within) / 0.005))
        out.append(amplitude * gate * math.sin(2 * math.pi * hz * t))
    return out


def voice_over_sides(seconds=3.0):
    """A sung tone with vibrato on both channels (the centre) and two
    instruments in antiphase (pure sides), at frequencies of their own."""
    voice, side = [], []
    phase = 0.0
    for i in range(int(seconds * RATE)):
        t = i / RATE
        phase += 2 * math.pi * 220.0 * (1 + 0.02 * math.sin(2 * math.pi * 5 * t)) / RATE
        voice.append(0.15 * (math.sin(phase) + 0.5 * math.sin(2 * phase) + 0.3 * math.sin(3 * phase)))
        side.append(0.1 * math.sin(2 * math.pi * 1500.0 * t) + 0.08 * math.sin(2 * math.pi * 3700.0 * t))
    return ([v + s for v, s in zip(voice, side)], [v - s for v, s in zip(voice, side)])


def loud_voice_over_plucks(seconds=3.0):
    """A loud sung line of many harmonics in the centre, over plucked notes
    of a few harmonics on each side: after a cancel, the output holds only
    the plucks, and its spectrum is no shifted copy of the input's."""
    notes = (262.0, 294.0, 330.0, 349.0, 392.0, 349.0)
    left, right = [], []
    phase = 0.0
    for i in range(int(seconds * RATE)):
        t = i / RATE
        phase += 2 * math.pi * notes[int(2 * t) % 6] * (1 + 0.02 * math.sin(2 * math.pi * 5 * t)) / RATE
        voice = 0.3 * sum(math.sin(k * phase) / k for k in range(1, 12))
        pluck_left = 0.15 * math.exp(-(t % 0.5) / 0.2) * sum(
            math.sin(2 * math.pi * k * 523.0 * t) / k for k in range(1, 4))
        pluck_right = 0.15 * math.exp(-(t % 0.375) / 0.2) * sum(
            math.sin(2 * math.pi * k * 147.0 * t) / k for k in range(1, 4))
        left.append(voice + pluck_left)
        right.append(voice + pluck_right)
    return left, right


def noise(seconds=3.0, seed=7):
    state = seed
    out = []
    for _ in range(int(seconds * RATE)):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(0.25 * ((state >> 8) / float(1 << 22) - 1.0))
    return out


def read_frames(path):
    with wave.open(path, 'rb') as w:
        return w.getnframes()


class Page:
    """The panels of a page as a browser or a file shows them: for each
    section, its data attributes and caption; the bands of its tables."""

    def __init__(self, text):
        self.panels = {}
        self.rows = []
        self.links = []
        self.scripts = 0
        parser = html.parser.HTMLParser()
        current = {'section': None, 'in_caption': False}

        def start(tag, attrs):
            attrs = dict(attrs)
            if tag == 'section' and attrs.get('class') == 'panel':
                current['section'] = attrs['id']
                self.panels[attrs['id']] = {'data': {k[5:]: v for k, v in attrs.items()
                                                     if k.startswith('data-')}, 'caption': ''}
            elif tag == 'p' and attrs.get('class') == 'caption':
                current['in_caption'] = True
            elif tag == 'tr' and attrs.get('class') == 'band':
                self.rows.append({k[5:]: float(v) for k, v in attrs.items()
                                  if k.startswith('data-')})
            elif tag == 'a':
                self.links.append(attrs.get('href'))
            elif tag == 'script':
                self.scripts += 1

        def end(tag):
            if tag == 'p':
                current['in_caption'] = False
            elif tag == 'section':
                current['section'] = None

        def data(text_):
            if current['in_caption'] and current['section']:
                self.panels[current['section']]['caption'] += text_

        parser.handle_starttag = start
        parser.handle_startendtag = start
        parser.handle_endtag = end
        parser.handle_data = data
        parser.feed(text)
        parser.close()

    def figure(self, panel, name):
        return float(self.panels[panel]['data'][name])


def chromium_command(profile, *args):
    command = [CHROMIUM, '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
               '--disable-background-networking', '--disable-component-update', '--disable-sync',
               '--user-data-dir=' + profile]
    if os.geteuid() == 0:
        command.append('--no-sandbox')  # Chromium refuses to run as root with its sandbox
    return command + list(args)


def png_pixels(path):
    """(width, height, rows of RGB(A) bytes) of an 8-bit RGB or RGBA PNG."""
    with open(path, 'rb') as f:
        data = f.read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
    at, idat, header = 8, b'', None
    while at < len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        at += 12 + length
    width, height, depth, colour = header[:4]
    assert depth == 8 and colour in (2, 6), 'unexpected PNG format %s' % (header,)
    step = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - step] if x >= step else 0
            b = previous[x]
            c = previous[x - step] if x >= step else 0
            if kind == 1:
                line[x] = (line[x] + a) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + b) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, step, rows


def spectrogram_images(text):
    """The palette indices of the vocal panel's two pictures (input, then
    output) as rows of bytes from the top, with the panel's attributes."""
    section = text[text.index('id="vocal-spectrogram"'):]
    section = section[:section.index('</section>')]
    attrs = Page(text).panels['vocal-spectrogram']['data']
    images = []
    for part in section.split('<image ')[1:]:
        uri = part[part.index('href="') + 6:].split('"', 1)[0]
        assert uri.startswith('data:image/png;base64,')
        data = base64.b64decode(uri.split(',', 1)[1])
        assert data[:8] == b'\x89PNG\r\n\x1a\n'
        at, idat, header = 8, b'', None
        while at < len(data):
            length, kind = struct.unpack('>I4s', data[at:at + 8])
            body = data[at + 8:at + 8 + length]
            assert zlib.crc32(data[at + 4:at + 8 + length]) == struct.unpack(
                '>I', data[at + 8 + length:at + 12 + length])[0], kind
            if kind == b'IHDR':
                header = struct.unpack('>IIBBBBB', body)
            elif kind == b'IDAT':
                idat += body
            at += 12 + length
        width, height, depth, colour = header[:4]
        assert (depth, colour) == (8, 3), header
        raw = zlib.decompress(idat)
        images.append([raw[y * (width + 1) + 1:(y + 1) * (width + 1)] for y in range(height)])
    return images, attrs


def centre_levels(text, low_hz, high_hz):
    """The mean palette index (level) of the input's and the output's
    pictures over the rows between low_hz and high_hz."""
    images, attrs = spectrogram_images(text)
    rows, low, high = int(attrs['rows']), float(attrs['low-hz']), float(attrs['high-hz'])
    means = []
    for image in images:
        assert len(image) == rows
        picked = []
        for y, row in enumerate(image):
            hz = low * (high / low) ** ((rows - 1 - y + 0.5) / rows)
            if low_hz <= hz <= high_hz:
                picked.extend(row)
        means.append(sum(picked) / len(picked))
    return means


class Case(render_support.Case):
    def render_with_report(self, left, right, *options):
        source = write_stereo(self.path('in.wav'), left, right)
        output, page = self.path('out.wav'), self.path('page.html')
        result = run(source, output, *options, '--report', page)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(page, encoding='utf-8') as f:
            text = f.read()
        self.check_well_formed(text)
        return text

    def check_well_formed(self, text, charts=True):
        # The whole page is XML as written: every element closed, every
        # attribute quoted, the SVG in its namespace.
        self.assertTrue(text.startswith('<!DOCTYPE html>\n'))
        root = ElementTree.fromstring(text.split('\n', 1)[1])
        svgs = root.findall('.//{http://www.w3.org/2000/svg}svg')
        self.assertEqual(len(svgs) > 0, charts)
        page = Page(text)
        self.assertEqual(page.scripts, 0)
        for forbidden in ('<script', 'http://', 'https://', '<link', '<img', '@import', 'url('):
            self.assertNotIn(forbidden, text.replace('http://www.w3.org/2000/svg', ''))

    def browser_page(self, text):
        """The page as Chromium loads it: its DOM and a screenshot."""
        if CHROMIUM is None:
            self.skipTest('no Chromium: pass --chromium or set ASWF_CHROMIUM')
        page = self.path('view.html')
        with open(page, 'w', encoding='utf-8') as f:
            f.write(text)
        url = 'file://' + page
        dom = subprocess.run(chromium_command(self.path('profile-dom'), '--dump-dom', url),
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                             timeout=120)
        self.assertEqual(dom.returncode, 0)
        shot = self.path('shot.png')
        subprocess.run(chromium_command(self.path('profile-shot'), '--screenshot=' + shot,
                                        '--window-size=%d,%d' % SCREEN, '--hide-scrollbars', url),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120,
                       check=True)
        width, height, step, rows = png_pixels(shot)
        self.assertEqual((width, height), SCREEN)
        colours, ink = set(), 0
        for row in rows[::4]:
            for x in range(0, len(row), 4 * step):
                pixel = row[x:x + 3]
                colours.add(pixel)
                ink += max(pixel) < 200  # text, axes and traces; the page is light
        self.assertGreater(len(colours), 20, 'the screenshot is nearly uniform')
        self.assertGreater(ink / (len(rows[::4]) * len(rows[0]) / (4 * step)), 0.01,
                           'the screenshot has almost nothing drawn')
        return Page(dom.stdout)

    def check_figures(self, page, panel, expected):
        """expected: {attribute: (value, tolerance)}"""
        self.assertIn(panel, page.panels)
        self.assertTrue(page.panels[panel]['caption'].strip(), panel + ' has no caption')
        for name, (value, tolerance) in expected.items():
            with self.subTest(panel=panel, figure=name):
                self.assertIn(name, page.panels[panel]['data'])
                self.assertLessEqual(abs(page.figure(panel, name) - value), tolerance,
                                     '%s %s: %s' % (panel, name, page.figure(panel, name)))


class KnownSignals(Case):
    """Each known signal through the setting it shows, checked in the page
    as written and as Chromium loads it."""

    def test_pulsed_sine_through_key_and_tempo(self):
        signal = pulsed_sine()
        text = self.render_with_report(signal, signal, '--semitones', '3', '--tempo', '1.25')
        for page in (Page(text), self.browser_page(text)):
            self.assertEqual(sorted(page.panels), ['key-tempo', 'spectrum', 'waveform'])
            self.check_figures(page, 'waveform', {
                'input-peak-db': (20 * math.log10(0.5), 0.05),
                'input-seconds': (3.0, 1e-3),
                'output-seconds': (2.4, 1e-3),          # 3 s at tempo 1.25
                'output-peak-db': (20 * math.log10(0.5), 1.5)})
            self.check_figures(page, 'spectrum', {
                'input-peak-hz': (440.0, 0.5),
                'output-peak-hz': (440.0 * 2 ** 0.25, 2.0),
                'level-change-db': (0.0, 1.0)})
            self.check_figures(page, 'key-tempo', {
                'asked-semitones': (3.0, 1e-3),
                'measured-semitones': (3.0, 0.1),
                'asked-tempo': (1.25, 1e-4),
                'measured-tempo': (1.25, 0.02)})
            self.assertIn('measured +3.0', page.panels['key-tempo']['caption'])

    def test_voice_over_sides_through_the_vocal_stage(self):
        # Mid is the voice alone and sides the instruments alone, so cancel
        # must take the mid far down and leave the sides, extract the reverse.
        left, right = voice_over_sides()
        for mode, mid, side in (('cancel', (40.0, None), (0.0, 1.0)),
                                ('extract', (0.0, 1.0), (40.0, None))):
            with self.subTest(mode=mode):
                text = self.render_with_report(left, right, '--vocal', mode)
                page = self.browser_page(text) if mode == 'cancel' else Page(text)
                self.assertEqual(sorted(page.panels),
                                 ['spectrum', 'vocal', 'vocal-spectrogram', 'waveform'])
                # The centre of the input is the voice: cancel darkens its
                # rows in the output's picture, extract leaves them.
                before, after = centre_levels(text, 210.0, 230.0)
                if mode == 'cancel':
                    self.assertLess(after, before - 100, (before, after))
                else:
                    self.assertLess(abs(after - before), 8, (before, after))
                for name, (value, tolerance) in (('mid-attenuation-db', mid),
                                                 ('side-attenuation-db', side)):
                    measured = page.figure('vocal', name)
                    if tolerance is None:
                        self.assertGreaterEqual(measured, value, name)
                    else:
                        self.assertLessEqual(abs(measured - value), tolerance, name)
                self.assertIn('150\u201314000 Hz', page.panels['vocal']['caption'])

    def test_noise_through_a_six_decibel_band(self):
        signal = noise()
        text = self.render_with_report(signal, noise(seed=11), '--eq', '1000:+6dB:8',
                                       '--eq', '8000:-6dB:8')
        for page in (Page(text), self.browser_page(text)):
            self.assertEqual(sorted(page.panels), ['equaliser', 'spectrum', 'waveform'])
            self.assertEqual(len(page.rows), 2)
            for row, asked in zip(page.rows, (6.0, -6.0)):
                with self.subTest(band=row['frequency-hz']):
                    self.assertEqual(row['asked-db'], asked)
                    # Bands three octaves apart barely overlap: each renders its gain.
                    self.assertLessEqual(abs(row['rendered-db'] - asked), 0.1)
                    # The spectra of three seconds of noise scatter by a few tenths.
                    self.assertLessEqual(abs(row['spectra-db'] - asked), 0.7)
            self.assertLessEqual(page.figure('equaliser', 'spectra-agreement-db'), 0.7)


    def test_steady_tones_give_the_key_to_a_cent(self):
        # One component holds the power of a steady tone: the ratio of its
        # frequencies gives the key change to a small part of a cent.
        for hz, semitones, tempo in ((440.0, 2, 1), (220.0, -3, 1.1), (1000.0, 5, 0.8),
                                     (110.0, 1, 1), (3000.0, -7, 1.25)):
            with self.subTest(hz=hz, semitones=semitones, tempo=tempo):
                signal = [0.5 * math.sin(2 * math.pi * hz * i / RATE) for i in range(2 * RATE)]
                text = self.render_with_report(signal, signal, '--semitones', str(semitones),
                                               '--tempo', str(tempo))
                page = Page(text)
                self.check_figures(page, 'key-tempo', {
                    'measured-semitones': (semitones, 0.01),
                    'key-resolution-semitones': (0.01, 0)})
                self.assertIn('(to 0.01 semitone, one cent: the frequency ratio of the strongest '
                              'component', page.panels['key-tempo']['caption'])

    def test_key_and_tempo_with_the_voice_cancelled(self):
        # Measured against the input with its voice cancelled too, as the
        # output was made from it: against the input itself, whose voice
        # the output lacks, the best shift is another one altogether.
        left, right = loud_voice_over_plucks()
        for semitones, tempo in ((-2, 1), (3, 1), (-2, 1.25)):
            with self.subTest(semitones=semitones, tempo=tempo):
                text = self.render_with_report(left, right, '--vocal', 'cancel', '--semitones',
                                               str(semitones), '--tempo', str(tempo))
                page = Page(text)
                self.check_figures(page, 'key-tempo', {
                    'measured-semitones': (semitones, 0.05),
                    'measured-tempo': (tempo, 0.01)})
                self.assertTrue('Both measured against the input rendered through the vocal '
                                'stage in force and no key or tempo change' in text,
                                'the page does not say what the output was measured against')


PROBE = """<!DOCTYPE html><html><body><iframe id="page" src="%s"></iframe><script>
// Loads the report beside it, then each of its players and pictures, as a
// listener and a reader would, and writes what came of each into the DOM.
// Chromium's virtual time runs ahead while the page waits, but not while
// its script computes: the spinning leaves the media threads real time.
function spin() { let x = 0; for (let i = 0; i < 3e7; ++i) x += i; return x; }
async function settle(promise) {
  let done = false, value;
  promise.then(v => { done = true; value = v; });
  for (let k = 0; k < 600 && !done; ++k) { spin(); await new Promise(r => setTimeout(r, 10)); }
  return done ? value : 'timeout';
}
const frame = document.getElementById('page');
frame.onload = async () => {
  const page = frame.contentDocument, results = [];
  for (const audio of page.querySelectorAll('audio')) {
    results.push(await settle(new Promise(done => {
      audio.onloadedmetadata = () => done('audio ' + audio.duration.toFixed(3));
      audio.onerror = () => done('audio error ' + (audio.error && audio.error.code));
      audio.preload = 'metadata';
      audio.load();
    })));
  }
  for (const image of page.querySelectorAll('#vocal-spectrogram image')) {
    results.push(await settle(new Promise(done => {
      const picture = new Image();
      picture.onload = () => done('image ' + picture.naturalWidth + 'x' + picture.naturalHeight);
      picture.onerror = () => done('image error');
      picture.src = image.getAttribute('href');
    })));
  }
  document.body.setAttribute('data-results', results.join(';'));
};
</script></body></html>
"""


class InTheBrowser(Case):
    """The page's players and pictures, loaded by Chromium."""

    def test_players_play_the_files_and_the_pictures_decode(self):
        if CHROMIUM is None:
            self.skipTest('no Chromium: pass --chromium or set ASWF_CHROMIUM')
        # The page in a folder of its own: the players' links are relative.
        left, right = voice_over_sides(seconds=1.0)
        source = write_stereo(self.path('in.wav'), left, right)
        output = self.path('out.flac' if has_bridge() else 'out.wav')
        os.mkdir(self.path('pages'))
        page = self.path('pages/karaoke.html')
        result = run(source, output, '--vocal', 'cancel', '--tempo', '0.8', '--report', page)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(page, encoding='utf-8') as f:
            text = f.read()
        self.check_well_formed(text)
        sources = [part.split('"', 1)[0] for part in text.split('<audio ')[1:]
                   for part in [part[part.index(' src="') + 6:]]]
        self.assertEqual(sources, ['../in.wav', '../' + os.path.basename(output)])
        frames = int(Page(text).figure('vocal-spectrogram', 'input-frames'))
        probe = self.path('pages/probe.html')
        with open(probe, 'w', encoding='utf-8') as f:
            f.write(PROBE % 'karaoke.html')
        dom = subprocess.run(chromium_command(self.path('profile'), '--allow-file-access-from-files',
                                              '--virtual-time-budget=120000', '--dump-dom',
                                              'file://' + probe),
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                             timeout=120)
        self.assertEqual(dom.returncode, 0)
        results = dom.stdout.split('data-results="', 1)[1].split('"', 1)[0].split(';')
        self.assertEqual(results[:2], ['audio 1.000', 'audio 1.250'])
        self.assertEqual(results[2], 'image %dx120' % frames)
        self.assertRegex(results[3], r'^image \d+x120$')


class Behaviour(Case):
    """What the report does around the render."""

    def setUp(self):
        super().setUp()
        # The equaliser's impulse file goes to the temporary folder.
        self.temporaries_here()

    def test_report_leaves_the_output_as_it_would_be_without(self):
        signal = pulsed_sine(seconds=1.0)
        source = write_stereo(self.path('in.wav'), signal, signal)
        options = ['--vocal', 'cancel', '--eq', '500:+3dB:4', '--tempo', '0.9']
        self.assertEqual(run(source, self.path('plain.wav'), *options).returncode, 0)
        self.assertEqual(run(source, self.path('reported.wav'), *options,
                             '--report', self.path('page.html')).returncode, 0)
        with open(self.path('plain.wav'), 'rb') as a, open(self.path('reported.wav'), 'rb') as b:
            self.assertEqual(a.read(), b.read())
        self.assertEqual(sorted(os.listdir(self.dir)),
                         ['in.wav', 'page.html', 'plain.wav', 'reported.wav'])

    def test_the_page_names_the_engine_that_rendered(self):
        signal = pulsed_sine(seconds=0.5)
        for options, engine in (([], 'high'), (['--quality', 'exact'], 'exact')):
            with self.subTest(engine=engine):
                text = self.render_with_report(signal, signal, '--tempo', '0.9', *options)
                self.assertIn('id="engine" data-engine="%s"' % engine, text)
                self.assertIn('engine ' + engine, text)  # the settings line too

    def test_the_page_names_the_formant_mode_and_what_it_did(self):
        signal = pulsed_sine(seconds=0.5)
        for options, mode, words in (
                ([], 'move', 'move: the formants move with the key'),
                (['--formant', 'keep'], 'keep', 'keep: the spectral envelope stays in place'),
                (['--formant', 'keep', '--quality', 'exact'], 'keep',
                 'keep, asked for: the exact engine moves them with the key')):
            with self.subTest(options):
                text = self.render_with_report(signal, signal, '--pitch', '2', *options)
                self.assertIn('id="formant" data-formant="%s">%s' % (mode, words), text)
                # The settings line names it where it is not the default.
                self.assertEqual('formant keep, engine' in text, mode == 'keep')

    def test_start_and_duration_compare_the_stretch_rendered(self):
        # The second half of the input is silent: a report of the first
        # second must find the input as loud as the output.
        signal = pulsed_sine(seconds=1.0) + [0.0] * RATE
        text = self.render_with_report(signal, signal, '--duration', '1', '--tempo', '2')
        page = Page(text)
        self.assertAlmostEqual(page.figure('waveform', 'input-seconds'), 1.0, places=3)
        self.assertAlmostEqual(page.figure('waveform', 'output-seconds'), 0.5, places=3)
        self.assertLessEqual(abs(page.figure('waveform', 'input-rms-db') -
                                 page.figure('waveform', 'output-rms-db')), 1.0)

    def test_every_input_coding_reads_back_at_its_level(self):
        # A sine of amplitude 0.5 in each coding the library takes: the
        # report's own reader must find its peak where it is.
        frames = 8000
        samples = [0.5 * math.sin(2 * math.pi * 441.0 * i / RATE) for i in range(frames)]
        for name, tag, width, pack in (
                ('8-bit', 1, 1, lambda x: bytes([int(round(128 + 127 * x))])),
                ('24-bit', 1, 3, lambda x: struct.pack('<i', int(round(x * 8388607)))[:3]),
                ('32-bit', 1, 4, lambda x: struct.pack('<i', int(round(x * 2147483647)))),
                ('float', 3, 4, lambda x: struct.pack('<f', x)),
                ('double', 3, 8, lambda x: struct.pack('<d', x))):
            with self.subTest(coding=name):
                data = b''.join(pack(x) + pack(-x) for x in samples)
                fmt = struct.pack('<HHIIHH', tag, 2, RATE, RATE * 2 * width, 2 * width, 8 * width)
                source = self.path(name + '.wav')
                with open(source, 'wb') as f:
                    f.write(b'RIFF' + struct.pack('<I', 4 + 8 + len(fmt) + 8 + len(data)) + b'WAVE')
                    f.write(b'fmt ' + struct.pack('<I', len(fmt)) + fmt)
                    f.write(b'data' + struct.pack('<I', len(data)) + data)
                page_path = self.path(name + '.html')
                result = run(source, self.path(name + '-out.wav'), '--report', page_path)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(page_path, encoding='utf-8') as f:
                    page = Page(f.read())
                tolerance = 0.1 if width == 1 else 0.01
                self.check_figures(page, 'waveform', {
                    'input-peak-db': (20 * math.log10(0.5), tolerance),
                    'output-peak-db': (20 * math.log10(0.5), tolerance + 0.01)})
                self.check_figures(page, 'spectrum', {'input-peak-hz': (441.0, 0.5)})

    def test_an_input_with_many_chunks_before_its_data(self):
        # Chunks of odd sizes (each with its pad byte) before the data, so
        # that chunk headers straddle every edge of the reader's buffer.
        samples = [0.5 * math.sin(2 * math.pi * 441.0 * i / RATE) for i in range(RATE)]
        data = b''.join(struct.pack('<hh', int(x * 32767), int(x * 32767)) for x in samples)
        chunks = b''.join(b'junk' + struct.pack('<I', n) + bytes(n + (n & 1))
                          for n in [i % 37 for i in range(40000)])
        fmt = struct.pack('<HHIIHH', 1, 2, RATE, RATE * 4, 4, 16)
        body = b'fmt ' + struct.pack('<I', 16) + fmt + chunks + b'data' + \
            struct.pack('<I', len(data)) + data
        source = self.path('chunks.wav')
        with open(source, 'wb') as f:
            f.write(b'RIFF' + struct.pack('<I', 4 + len(body)) + b'WAVE' + body)
        page_path = self.path('page.html')
        result = run(source, self.path('out.wav'), '--tempo', '1.25', '--report', page_path)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(page_path, encoding='utf-8') as f:
            page = Page(f.read())
        self.check_figures(page, 'waveform', {'input-seconds': (1.0, 1e-3),
                                              'input-peak-db': (20 * math.log10(0.5), 0.01)})
        self.check_figures(page, 'spectrum', {'input-peak-hz': (441.0, 0.5)})

    def test_clipping_is_counted_and_placed_on_the_waveform(self):
        # Loud only in the middle of three seconds: at four times the
        # volume it clips there, and only there, as the renderer counted.
        signal = [(0.5 if RATE <= i < 2 * RATE else 0.05) * math.sin(2 * math.pi * 441 * i / RATE)
                  for i in range(3 * RATE)]
        source = write_stereo(self.path('in.wav'), signal, signal)
        page_path = self.path('page.html')
        result = run(source, self.path('out.wav'), '--volume', '4', '--report', page_path)
        self.assertEqual(result.returncode, 0, result.stderr)
        counted = int(result.stderr.split('clipped ', 1)[1].split(' ', 1)[0])
        with open(page_path, encoding='utf-8') as f:
            text = f.read()
        self.check_well_formed(text)
        page = Page(text)
        self.assertEqual(page.figure('waveform', 'clipped-samples'), counted)
        self.assertIn('Clipped: %d samples' % counted, page.panels['waveform']['caption'])
        marks = [element for element in ElementTree.fromstring(text.split('\n', 1)[1]).iter()
                 if element.get('class') == 'clip']
        self.assertTrue(marks)
        self.assertEqual(sum(int(mark.get('data-samples')) for mark in marks), counted)
        # The plot spans 870 columns from x = 70 over the three seconds.
        for mark in marks:
            seconds = (float(mark.get('x1')) - 70) / 870 * 3
            self.assertTrue(0.95 <= seconds <= 2.05, seconds)
        quiet = run(source, self.path('out.wav'), '--report', page_path)
        self.assertEqual(quiet.returncode, 0, quiet.stderr)
        with open(page_path, encoding='utf-8') as f:
            self.assertNotIn('class="clip"', f.read())

    def test_each_panel_says_what_else_is_in_its_figures(self):
        # The vocal stage comes before the equaliser, the equaliser after
        # it: each panel names the other, and the equaliser's compares the
        # spectra only outside the vocal stage's band.
        left, right = voice_over_sides(seconds=1.0)
        # A tone at 80 Hz, below the stage's band, which it passes as it is.
        bass = [0.1 * math.sin(2 * math.pi * 80 * i / RATE) for i in range(len(left))]
        left = [x + b for x, b in zip(left, bass)]
        right = [x + b for x, b in zip(right, bass)]
        for bands, compared in ((['--eq', '1000:+6dB'], False),
                                (['--eq', '80:+6dB', '--eq', '1000:+6dB'], True)):
            with self.subTest(bands=bands):
                text = self.render_with_report(left, right, '--vocal', 'cancel', *bands,
                                               '--volume', '0.5')
                page = Page(text)
                vocal = text[text.index('id="vocal"'):]
                vocal = vocal[:vocal.index('</section>')]
                self.assertIn('Also in these figures: the equaliser (%d band%s), which comes '
                              'after the vocal stage; the volume (\u22126.0 dB).'
                              % (len(bands) // 2, 's' if len(bands) > 2 else ''), vocal)
                eq = text[text.index('id="equaliser"'):]
                eq = eq[:eq.index('</section>')]
                self.assertIn('Also in these figures: the vocal stage (cancel over '
                              '150\u201314000 Hz), which comes before the equaliser; the volume',
                              eq)
                self.assertEqual('spectra-agreement-db' in page.panels['equaliser']['data'],
                                 compared)
                self.assertIn("outside the vocal stage's band" if compared else
                              'not compared with the long-term spectra, which the vocal stage',
                              page.panels['equaliser']['caption'])

    def test_figures_that_round_to_zero_carry_no_sign(self):
        # A level or key that did not change measures a hair either side of
        # zero; the page shows it as 0.0, and the cost row gives the two
        # times without a share that reads as a claim about either.
        left = pulsed_sine(seconds=1.0, hz=440.0)
        right = pulsed_sine(seconds=1.0, hz=660.0)
        for options in (['--tempo', '0.9'], ['--vocal', 'cancel']):
            with self.subTest(options=options):
                text = self.render_with_report(left, right, *options)
                shown = re.sub(r'<[^>]*>', ' ', text[text.index('<body'):])
                self.assertEqual(re.findall(r'[\u2212-]0(?:\.0+)?(?![\d.])', shown), [])
                self.assertRegex(shown, r'(?<![\u2212+-])0\.00? (?:dB|st)')
                cost = re.search(r'id="cost"[^>]*>([^<]*)<', text).group(1)
                self.assertRegex(cost, r'^analysis \d+\.\d\d s, render \d+\.\d\d s$')

    def test_mono_files_are_not_described_as_two_channels(self):
        signal = pulsed_sine(seconds=1.0)
        source = self.path('mono.wav')
        render_support.write_codes16(source, [int(32767 * x) for x in signal])
        page_path = self.path('page.html')
        result = run(source, self.path('out.wav'), '--tempo', '1.25', '--report', page_path)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(page_path, encoding='utf-8') as f:
            text = f.read()
        self.assertNotIn('both channels', text)
        self.assertIn('its one channel', text)
        # Print's signs, not a hyphen and the letter x.
        self.assertIn('\u00d71.250', Page(text).panels['key-tempo']['caption'])
        self.assertIn('\u2212', Page(text).panels['waveform']['caption'])

    def test_mono_input_and_short_input(self):
        source = self.path('mono.wav')
        render_support.write_codes16(source, list(range(0, 10000, 100)), rate=8000)
        page_path = self.path('page.html')
        result = run(source, self.path('out.wav'), '--vocal', 'cancel', '--semitones', '2',
                     '--eq', '1000:+6dB', '--report', page_path, '--quiet')
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(page_path, encoding='utf-8') as f:
            text = f.read()
        self.check_well_formed(text)
        page = Page(text)
        self.assertIn('mono', page.panels['vocal']['caption'])
        self.assertIn('not measured', page.panels['key-tempo']['caption'])

    def test_a_mono_output_or_a_matrix_in_the_vocal_figures(self):
        # Written as mono, the output has no sides whatever the vocal stage
        # did: the panel compares the centre only and says why.
        left, right = voice_over_sides(seconds=1.0)
        text = self.render_with_report(left, right, '--vocal', 'extract', '--channels', '1')
        vocal = Page(text).panels['vocal']
        self.assertIn('mid-attenuation-db', vocal['data'])
        self.assertNotIn('side-attenuation-db', vocal['data'])
        self.assertIn('the output is mono', vocal['caption'])
        self.assertNotIn('sides 100 dB', vocal['caption'])
        # A matrix comes after the vocal stage: left on both sides leaves no
        # sides either, and the panel says that its figures include it.
        text = self.render_with_report(left, right, '--vocal', 'cancel', '--mix', 'left')
        section = text[text.index('id="vocal"'):]
        self.assertIn('Also in these figures: the channel matrix (--mix left), which comes '
                      'after the vocal stage', section[:section.index('</section>')])

    def test_a_bandwidth_in_octaves_is_rendered_with_the_library_q(self):
        # The usual formulas' Q for one octave at 1 kHz and 44.1 kHz is
        # 0.5 / sinh(ln2 / 2 * w0 / sin w0) = 1.4093 (w0 = 2 pi 1000 / 44100);
        # the library's is 4 sqrt(A) times that, A = 10^(6/20): 7.9626.
        text = self.render_with_report(noise(seconds=1.0), noise(seconds=1.0, seed=3),
                                       '--eq', '1000:+6dB:1oct')
        [row] = Page(text).rows
        self.assertAlmostEqual(row['q'], 7.9626, places=3)
        self.assertLessEqual(abs(row['rendered-db'] - 6.0), 0.1)

    def test_other_formats_are_read_back_through_the_bridge(self):
        # Outputs in every other format are decoded for the page, and an
        # extensible 24-bit input is measured from its decoded form; no
        # temporary stays, and each output is what it is without a page.
        if not has_bridge():
            self.skipTest('aswf-render built without libsndfile')
        signal = pulsed_sine(seconds=1.0)
        sources = {'wav': write_stereo(self.path('in.wav'), signal, signal),
                   'extensible': write_extensible24(self.path('in24.wav'), signal, signal)}
        for source, extension in (('extensible', 'flac'), ('wav', 'flac'), ('wav', 'aiff'),
                                  ('wav', 'w64'), ('extensible', 'caf')):
            with self.subTest(input=source, output=extension):
                plain, output = self.path('plain.' + extension), self.path('out.' + extension)
                page_path = self.path(extension + '.html')
                self.assertEqual(run(sources[source], plain, '--tempo', '1.25').returncode, 0)
                result = run(sources[source], output, '--tempo', '1.25', '--report', page_path)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, '')
                with open(plain, 'rb') as a, open(output, 'rb') as b:
                    self.assertEqual(a.read(), b.read())
                with open(page_path, encoding='utf-8') as f:
                    text = f.read()
                self.check_well_formed(text)
                page = Page(text)
                self.check_figures(page, 'waveform', {
                    'input-peak-db': (20 * math.log10(0.5), 0.01),
                    'input-seconds': (1.0, 1e-3),
                    'output-seconds': (0.8, 1e-3)})
                self.check_figures(page, 'key-tempo', {'measured-tempo': (1.25, 0.02)})
                self.assertIn('out.' + extension, text)
                self.assertIn('from ' + {'flac': 'FLAC', 'aiff': 'AIFF', 'w64': 'W64',
                                         'caf': 'CAF'}[extension], text)
                self.assertEqual('from WAVEX' in text, source == 'extensible')
                os.remove(plain)
        self.assertEqual(sorted(os.listdir(self.dir)),
                         sorted(['in.wav', 'in24.wav', 'out.flac', 'out.aiff', 'out.w64',
                                 'out.caf', 'flac.html', 'aiff.html', 'w64.html', 'caf.html']))

    def test_standard_streams(self):
        # Standard input is measured from its copy; standard output leaves
        # no file to measure: one warning, no page, the same WAVE data.
        signal = pulsed_sine(seconds=1.0)
        source = write_stereo(self.path('in.wav'), signal, signal)
        with open(source, 'rb') as f:
            wav = f.read()
        page_path = self.path('stdin.html')
        piped = subprocess.run([BINARY, '-', self.path('out.wav'), '--tempo', '0.8',
                                '--report', page_path], input=wav, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=300)
        self.assertEqual(piped.returncode, 0, piped.stderr)
        with open(page_path, encoding='utf-8') as f:
            page = Page(f.read())
        self.check_figures(page, 'waveform', {'input-seconds': (1.0, 1e-3),
                                              'output-seconds': (1.25, 1e-3)})
        self.assertIn('<td>standard input</td>', open(page_path, encoding='utf-8').read())
        result = subprocess.run([BINARY, source, '-', '--tempo', '0.8', '--report',
                                 self.path('stdout.html')], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr)
        warnings = result.stderr.decode().splitlines()
        self.assertEqual(len(warnings), 1, warnings)
        self.assertIn('no report for standard output', warnings[0])
        self.assertFalse(os.path.exists(self.path('stdout.html')))
        with open(self.path('out.wav'), 'rb') as f:
            self.assertEqual(result.stdout, f.read())
        self.assertEqual(sorted(os.listdir(self.dir)), ['in.wav', 'out.wav', 'stdin.html'])

    def test_command_line_errors(self):
        source = write_stereo(self.path('in.wav'), [0.0] * 100, [0.0] * 100)
        cases = [
            (['--out-dir', self.path('o'), source, '--report', self.path('p.html')], 2),
            (['--demo', self.path('d'), '--report-dir', self.path('r')], 2),
            # A page inside a regular file cannot be written; the render stands.
            ([source, self.path('out.wav'), '--report', os.path.join(source, 'p.html')], 6),
            # Nor one that would replace the files it describes.
            ([source, self.path('out.wav'), '--report', self.path('out.wav')], 7),
            ([source, self.path('out.wav'), '--report', source], 7),
        ]
        for args, status in cases:
            with self.subTest(args=args[-2:]):
                result = run(*args)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn('aswf-render', result.stderr)
        self.assertEqual(read_frames(self.path('out.wav')), 100)
        self.assertEqual(read_frames(source), 100)
        # A page renamed over a named pipe or a device would replace it.
        pipe = self.path('pipe.html')
        os.mkfifo(pipe)
        result = run(source, self.path('out.wav'), '--report', pipe)
        self.assertEqual(result.returncode, 6, result.stderr)
        self.assertIn('cannot write the report %s: it is not a regular file' % pipe, result.stderr)
        self.assertTrue(stat.S_ISFIFO(os.stat(pipe).st_mode))
        self.assertEqual([n for n in os.listdir(self.dir) if n.endswith('.part')], [])

    def test_batch_writes_a_page_per_file_and_an_index(self):
        signal = pulsed_sine(seconds=1.0)
        inputs = [write_stereo(self.path(name), signal, signal) for name in ('a.wav', 'b.wav')]
        reports = self.path('reports')
        result = run('--out-dir', self.path('out'), '-j', '2', '--tempo', '1.5',
                     '--report-dir', reports, *inputs)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(os.listdir(reports)), ['a.wav.html', 'b.wav.html', 'index.html'])
        with open(os.path.join(reports, 'index.html'), encoding='utf-8') as f:
            index = f.read()
        self.check_well_formed(index, charts=False)
        self.assertEqual(Page(index).links, ['a.wav.html', 'b.wav.html'])
        self.assertIn('tempo \u00d71.5', index)
        for name in ('a.wav.html', 'b.wav.html'):
            with open(os.path.join(reports, name), encoding='utf-8') as f:
                page = Page(f.read())
            self.assertLessEqual(abs(page.figure('key-tempo', 'measured-tempo') - 1.5), 0.05)

    def test_index_links_reach_pages_whatever_their_names(self):
        # '#' and '?' would end a link's path, '%' starts an escape.
        signal = pulsed_sine(seconds=0.5)
        names = ['Track #1.wav', 'mix? 100%.wav']
        inputs = [write_stereo(self.path(name), signal, signal) for name in names]
        reports = self.path('reports')
        result = run('--out-dir', self.path('out'), '--report-dir', reports, *inputs)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(reports, 'index.html'), encoding='utf-8') as f:
            links = Page(f.read()).links
        self.assertEqual(len(links), 2)
        for name, link in zip(names, links):
            parts = urllib.parse.urlsplit(link)
            self.assertEqual((parts.scheme, parts.query, parts.fragment), ('', '', ''), link)
            self.assertEqual(urllib.parse.unquote(parts.path), name + '.html')
            self.assertTrue(os.path.isfile(os.path.join(reports, name + '.html')))

    def test_names_that_are_no_utf8_make_pages_that_still_parse(self):
        # A Latin-1 name (the byte 0xE9 alone) in a page that declares UTF-8
        # shows as U+FFFD, and its link still reaches the page.
        signal = pulsed_sine(seconds=0.5)
        name = os.path.join(os.fsencode(self.dir), b'caf\xe9 <1>.wav')
        shutil.copy(write_stereo(self.path('in.wav'), signal, signal), name)
        reports = self.path('reports')
        result = subprocess.run([BINARY, '--out-dir', self.path('out'), '--report-dir', reports,
                                 name], capture_output=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr)
        pages = sorted(os.listdir(os.fsencode(reports)))
        self.assertEqual(pages, [b'caf\xe9 <1>.wav.html', b'index.html'])
        for page in pages:
            with open(os.path.join(os.fsencode(reports), page), 'rb') as f:
                text = f.read().decode('utf-8')  # strict: every byte is UTF-8
            self.check_well_formed(text, charts=page != b'index.html')
            self.assertIn('caf\ufffd &lt;1&gt;.wav', text)
        with open(os.path.join(reports, 'index.html'), encoding='utf-8') as f:
            [link] = Page(f.read()).links
        self.assertEqual(urllib.parse.unquote_to_bytes(link), b'caf\xe9 <1>.wav.html')

    def test_demo_lines_give_the_figures_of_its_pages(self):
        # Each line of the demo prints what its page measured, to the digits
        # and in the words of the page's caption.
        folder = self.path('demo')
        result = run('--demo', folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        db = r'([-+]?\d+\.\d) dB'
        lines = [
            ('karaoke.wav', 'vocal', r'vocal cancel: centre %s, sides %s' % (db, db),
             ('centre-db', 'sides-db')),
            ('key-up.wav', 'key-tempo', r'key ([-+]?\d\.\d+) st, tempo x(\d\.\d+)',
             ('measured-semitones', 'measured-tempo')),
            ('tempo-up.wav', 'key-tempo', r'key ([-+]?\d\.\d+) st, tempo x(\d\.\d+)',
             ('measured-semitones', 'measured-tempo')),
            ('eq-bass.wav', 'equaliser', r'eq rendered: 60 Hz ([-+]\d+\.\d) dB \(asked \+6\.0 dB\), '
             r'120 Hz ([-+]\d+\.\d) dB \(asked \+4\.0 dB\); the long-term spectra agree within '
             r'(\d+\.\d) dB', ('rendered-db 60', 'rendered-db 120', 'spectra-agreement-db'))]
        if has_bridge():
            lines.append(('karaoke-from-24bit.wav', 'vocal', lines[0][2], lines[0][3]))
        for output, panel, pattern, names in lines:
            with self.subTest(output):
                [line] = [line for line in result.stdout.splitlines()
                          if os.path.join(folder, output) + ': ' in line]
                printed = re.search(pattern, line)
                self.assertIsNotNone(printed, line)
                with open(os.path.join(folder, output[:-4] + '.html'), encoding='utf-8') as f:
                    page = Page(f.read())
                caption = page.panels[panel]['caption'].replace('\u2212', '-').replace('\u00d7', 'x')
                bands = {'rendered-db %g' % row['frequency-hz']: row['rendered-db']
                         for row in page.rows}
                for text, name in zip(printed.groups(), names):
                    value = bands[name] if name in bands else page.figure(panel, name)
                    shown = len(text.split('.')[1])
                    self.assertLessEqual(abs(float(text) - value), 0.5 * 10 ** -shown + 1e-4,
                                         '%s: printed %s, the page %s' % (name, text, value))
                    self.assertIn(text, caption)

    def test_demo_writes_a_page_per_render_and_an_index(self):
        folder = self.path('demo')
        result = run('--demo', folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(os.path.join(folder, 'index.html'), result.stdout)
        with open(os.path.join(folder, 'index.html'), encoding='utf-8') as f:
            index = Page(f.read())
        panels = {'karaoke.html': 'vocal', 'key-up.html': 'key-tempo',
                  'tempo-up.html': 'key-tempo', 'eq-bass.html': 'equaliser'}
        if has_bridge():
            # The FLAC written and read back, and the extensible 24-bit input.
            panels.update({'demo-mix-flac.html': 'waveform', 'demo-mix-from-flac.html': 'waveform',
                           'karaoke-from-24bit.html': 'vocal'})
        self.assertEqual(index.links, list(panels))
        for name, panel in panels.items():
            with open(os.path.join(folder, name), encoding='utf-8') as f:
                text = f.read()
            self.check_well_formed(text)
            self.assertIn(panel, Page(text).panels)


if __name__ == '__main__':
    BINARY = os.path.abspath(sys.argv[1])
    names = sys.argv[2:]
    if names[:1] == ['--chromium']:
        CHROMIUM = names[1] or None
        names = names[2:]
    CHROMIUM = CHROMIUM or os.environ.get('ASWF_CHROMIUM') or shutil.which('chromium')
    loader = unittest.TestLoader()
    module = sys.modules[__name__]
    suite = loader.loadTestsFromNames(names, module) if names else \
        loader.loadTestsFromModule(module)
    outcome = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if outcome.wasSuccessful() else 1)
