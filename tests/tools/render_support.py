"""What the renderer's test scripts share: deterministic WAVE inputs, the
check for leftover temporaries, and a test case with a folder of its own.
The scripts run as files, so this one is found beside them."""
import os
import struct
import tempfile
import unittest
import unittest.mock
import wave

# A renderer built for another processor runs under an emulator, several
# times slower; its CMake test names the factor by which the limits that
# catch a hung render are stretched.
SLOWDOWN = float(os.environ.get('ASWF_TEST_SLOWDOWN', '1'))


def seconds(limit):
    """A time limit for a renderer run, stretched under an emulator."""
    return limit * SLOWDOWN


def write_wav(path, frames, channels=2, width=2, rate=44100, seed=1):
    """Deterministic noise-like codes, each channel different. Every byte
    value occurs, 0x0A and 0x0D included, so a text-mode stream would show."""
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
    return write_codes(path, bytes(data), channels, width, rate)


def write_codes(path, data, channels=2, width=2, rate=44100):
    """A plain PCM WAVE file holding the interleaved little-endian codes in data."""
    with wave.open(str(path), 'wb') as w:
        w.setnchannels(channels)
        w.setsampwidth(width)
        w.setframerate(rate)
        w.writeframes(data)
    return path


def write_codes16(path, codes, channels=1, rate=44100):
    """A 16-bit WAVE file of the interleaved integer codes."""
    return write_codes(path, struct.pack('<%dh' % len(codes), *codes), channels, 2, rate)


def leftovers(folder):
    """The renderer's temporaries (".NAME.XXXXXXXX.part") in folder."""
    return sorted(name for name in os.listdir(folder) if name.endswith('.part'))


class Case(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.addCleanup(self.tmp.cleanup)

    def path(self, name):
        return os.path.join(self.dir, name)

    def temporaries_here(self):
        """Points the renderer's temporary folder (TMPDIR) at the test's
        own, for what has no output to lie beside (standard output, the
        report's impulse file), so that the folder's listing shows any
        temporary that stays."""
        environment = unittest.mock.patch.dict(os.environ, {'TMPDIR': self.dir})
        environment.start()
        self.addCleanup(environment.stop)
