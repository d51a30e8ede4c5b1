/*
 * Scenarios shared by the Windows host and the Linux driver; see
 * scenarios.h. Inputs are built with integer arithmetic only, so both
 * platforms write byte-identical files; every double handed to the library
 * is a literal, so both pass the same bits.
 *
 * To add a scenario or change how far the two platforms may disagree, edit
 * kScenarios at the end of this file.
 */
#include "scenarios.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* ---- inputs -------------------------------------------------------------- */

typedef struct InputFile {
    const char* name;
    uint16_t formatTag; /* 1 integer PCM, 3 IEEE float */
    uint16_t channels;
    int32_t sampleRate;
    uint16_t bitsPerSample;
    /* Frames are counted per channel, so a file holds frames * channels samples. For stereo16.wav
       that is 66150 * 2 samples of 2 bytes, 264600 bytes of data. */
    int32_t frames;
} InputFile;

/* These values index kInputs, so their order must match the rows there. kInputCount has to stay
   last, because it sizes the table and ends the loops over it. */
enum { kStereo16, kMono8, kStereo24, kMono32, kFloat32, kFloat64, kInputCount };

/* Scenarios hard-code positions and lengths that assume these frame counts, such as the jump to
   frame 30000 in stereo16.wav. Shortening an input turns such renders into silence, and changing
   any row changes the recorded codes. */
static const InputFile kInputs[kInputCount] = {
    {"stereo16.wav", 1, 2, 44100, 16, 66150}, {"mono8.wav", 1, 1, 22050, 8, 22050},
    {"stereo24.wav", 1, 2, 48000, 24, 12000}, {"mono32.wav", 1, 1, 32000, 32, 8000},
    {"float32.wav", 3, 2, 44100, 32, 8820},   {"float64.wav", 3, 1, 96000, 64, 9600},
};

/* Written by WriteHostInputs, but kept out of kInputs because Open expects success and a known
   format from each row there. */
static const char kNotWave[] = "notwave.wav";
/* Nothing here creates this file. InitCodes relies on its absence to get ASWF_ERR_OPEN. */
static const char kMissing[] = "missing.wav";

/* Symmetric triangle of the given even period, peak amplitude. */
static int32_t Triangle(int32_t i, int32_t period, int32_t amplitude) {
    /* The result rises from -amplitude at phase 0 to +amplitude at half and falls back again. With
       period 100, i = 0 gives t = 0 and -amplitude, i = 25 gives 2 * 25 - 50 = 0, and i = 50 gives
       +amplitude. i must not be negative, since % keeps the sign in C and t would leave the range
       0 .. half. */
    const int32_t half = period / 2;
    const int32_t phase = i % period;
    const int32_t t = phase < half ? phase : period - phase;
    /* The product is formed in 64 bits, so amplitude times half cannot overflow before the
       division brings it back into range. The division truncates toward zero. */
    return (int32_t)((int64_t)amplitude * (2 * t - half) / half);
}

/* A hash of (i, channel): reproducible noise without carried state. */
static int32_t Noise(int32_t i, int32_t channel, int32_t amplitude) {
    /* Unsigned arithmetic wraps modulo 2^32 by definition, so each platform gets the same bits.
       Using channel + 1 makes channel 0 contribute a nonzero term too. */
    uint32_t x = (uint32_t)i * 2654435761u ^ (uint32_t)(channel + 1) * 40503u;
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    /* The remainder lies in 0 .. 2 * amplitude, so the result covers -amplitude .. amplitude
       inclusive. With amplitude 60, x % 121 gives 0 .. 120 and the result is -60 .. 60. */
    return (int32_t)(x % (uint32_t)(2 * amplitude + 1)) - amplitude;
}

/* Sample of channel ch at frame i, on a 24-bit scale (full scale 2^23). A
 * centre voice common to both channels, a different side part in each, a
 * little independent noise, and a swell so that the stretch stage sees the
 * level change. Peaks stay below full scale. */
static int32_t Sample24(int32_t i, int32_t ch) {
    /* The bound on the peak is 2600000 + 1200000 + 1500000 + 200000 = 5500000, below 8388608.
       Code16, Code8 and the 24-bit writer do not clip, so raised amplitudes must keep that sum
       under full scale. */
    const int32_t centre = Triangle(i, 100, 2600000) + Triangle(i, 346, 1200000);
    const int32_t side = ch == 0 ? Triangle(i, 146, 1500000) : Triangle(i + 37, 62, 1300000);
    /* At i = 0 the triangle is -16 and the swell 0, so the file starts with noise alone. It
       reaches 32, full level, at i = 4000 and is back at 0 by i = 8000. */
    const int32_t swell = 16 + Triangle(i, 8000, 16); /* 0 .. 32 */
    return (int32_t)((int64_t)(centre + side) * swell / 32) + Noise(i, ch, 200000);
}

/* Adding 2^23 first makes the value non-negative, so the shift is a plain floor division and no
   negative number is shifted. For v24 = -1, 8388607 >> 8 is 32767 and the code is -1, whereas v24
   = 255 gives 0. */
static int32_t Code16(int32_t v24) { return ((v24 + 8388608) >> 8) - 32768; }
/* Eight-bit WAVE codes are unsigned with silence at 128: v24 = 0 gives 8388608 >> 16 = 128, and
   v24 = -1 gives 127. */
static int32_t Code8(int32_t v24) { return (v24 + 8388608) >> 16; }

/* Stores the low bytes of v, least significant first, whatever the host's own byte order. Negative
   samples arrive cast to uint32_t, so their two's complement pattern is cut to the width asked
   for: -2 in 3 bytes is FE FF FF. bytes must be at most 4, or the shift would reach the width of
   v. */
static void PutLe(uint8_t* p, uint32_t v, int bytes) {
    int k;
    for (k = 0; k < bytes; ++k) p[k] = (uint8_t)((v >> (8 * k)) & 0xFFu);
}

/* snprintf writes at most capacity bytes including the terminator, so out always ends in a null.
   The forward slash works with fopen on Windows as well as on Linux. */
void HostPath(char* out, int capacity, const char* dir, const char* name) {
    snprintf(out, (size_t)capacity, "%s/%s", dir, name);
}

/* Returns 0 on success and 1 on failure, so that callers can add the results up as a count of
   files. */
static int WriteFile(const char* dir, const char* name, const uint8_t* bytes, size_t size) {
    char path[1024];
    FILE* f;
    size_t written;
    HostPath(path, (int)sizeof path, dir, name);
    /* Binary mode matters: in text mode the Windows runtime would expand each 0x0A byte to two
       bytes and the files would no longer be identical across platforms. */
    f = fopen(path, "wb");
    if (f == NULL) {
        fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    written = fwrite(bytes, 1, size, f);
    /* fclose comes first in the condition so that the file is closed even after a short write. Its
       result counts because buffered data may fail to reach the disk only at that point. */
    return fclose(f) != 0 || written != size;
}

/* Builds the whole file in memory, a 44-byte header followed by the interleaved samples, and
   writes it in one call. Returns 0 or 1 like WriteFile, with 1 also when memory runs out. */
static int WriteInput(const char* dir, const InputFile* in) {
    const int32_t bytesPerSample = in->bitsPerSample / 8;
    const size_t dataBytes = (size_t)in->frames * in->channels * (size_t)bytesPerSample;
    uint8_t* image = (uint8_t*)calloc(44 + dataBytes, 1);
    uint8_t* p;
    int32_t i, ch;
    int result;
    if (image == NULL) return 1;
    memcpy(image, "RIFF", 4);
    /* The RIFF size leaves out the first 8 bytes of the file, so it is 44 - 8 = 36 plus the data.
       For stereo16.wav that is 264636 in a file of 264644 bytes. */
    PutLe(image + 4, (uint32_t)(36 + dataBytes), 4);
    memcpy(image + 8, "WAVEfmt ", 8);
    /* The plain 16-byte format chunk is used for the float files too, which keeps the samples at
       offset 44 in each input. */
    PutLe(image + 16, 16, 4);
    PutLe(image + 20, in->formatTag, 2);
    PutLe(image + 22, in->channels, 2);
    PutLe(image + 24, (uint32_t)in->sampleRate, 4);
    /* Bytes per second, followed by bytes per frame. For stereo16.wav they are 44100 * 2 * 2 =
       176400 and 4. */
    PutLe(image + 28, (uint32_t)(in->sampleRate * in->channels * bytesPerSample), 4);
    PutLe(image + 32, (uint32_t)(in->channels * bytesPerSample), 2);
    PutLe(image + 34, in->bitsPerSample, 2);
    memcpy(image + 36, "data", 4);
    PutLe(image + 40, (uint32_t)dataBytes, 4);
    p = image + 44;
    for (i = 0; i < in->frames; ++i) {
        for (ch = 0; ch < in->channels; ++ch) {
            const int32_t v = Sample24(i, ch);
            /* The format tag is tested before the widths, because 32 bits occurs both as float and
               as integer PCM and the two need different bytes. */
            if (in->formatTag == 3 && in->bitsPerSample == 32) {
                /* 24 significant bits over a power of two: exact in float. */
                const float f = (float)v / 8388608.0f;
                uint32_t bits;
                /* Copying the bytes gives the bit pattern without breaking the aliasing rules, as
                   a pointer cast would. */
                memcpy(&bits, &f, 4);
                PutLe(p, bits, 4);
            } else if (in->formatTag == 3) {
                const double d = (double)v / 8388608.0;
                uint32_t words[2];
                /* The low word is written first, which gives a little-endian double only because
                   the host itself stores the low half in words[0]. */
                memcpy(words, &d, 8);
                PutLe(p, words[0], 4);
                PutLe(p + 4, words[1], 4);
            } else if (in->bitsPerSample == 8) {
                p[0] = (uint8_t)Code8(v);
            } else if (in->bitsPerSample == 16) {
                PutLe(p, (uint32_t)Code16(v), 2);
            } else if (in->bitsPerSample == 24) {
                /* The sample is already on a 24-bit scale, so its low three bytes are the stored
                   code. */
                PutLe(p, (uint32_t)v, 3);
            } else {
                /* Shifting by 8 moves full scale from 2^23 to 2^31. The cast comes first because
                   left-shifting a negative signed value is undefined in C. */
                PutLe(p, (uint32_t)v << 8, 4);
            }
            /* Advances by one sample of one channel, so the channels of a frame end up next to
               each other. */
            p += bytesPerSample;
        }
    }
    result = WriteFile(dir, in->name, image, 44 + dataBytes);
    free(image);
    return result;
}

/* Must run before RunHostScenarios with the same workDir, since Open expects these files to be
   there. Returns the number of files that could not be made and goes on after a failure.
   hits16.wav is not among them: HighQualityStretch writes it itself. */
int WriteHostInputs(const char* workDir) {
    /* RIFF with a form type other than WAVE. */
    static const uint8_t notWave[12] = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '};
    int failures = 0;
    int k;
    for (k = 0; k < kInputCount; ++k) failures += WriteInput(workDir, &kInputs[k]);
    /* The size field of 4 covers just the form type, so these 12 bytes are a complete RIFF file
       without chunks. It can be opened and read, which makes the format the reason for refusal. */
    failures += WriteFile(workDir, kNotWave, notWave, sizeof notWave);
    return failures;
}

/* ---- recording ----------------------------------------------------------- */

/* Blocks in a .codes file: kind, count, then count values, all int32 LE.
 * Exact blocks (result codes, formats) must agree bit for bit; code blocks
 * (rendered PCM) within the scenario's tolerance. */
enum { kExact = 0, kCodes = 1 };

/* The state a scenario carries through the helpers below. RunHostScenarios fills in a new one for
   each scenario, so failures starts at 0 each time. */
typedef struct Run {
    const HostApi* api;
    const char* workDir;
    const char* scenario;
    /* Opened and closed by RunHostScenarios. Scenarios only append blocks, and the order of their
       calls fixes the order of blocks that MaxDifference walks through. */
    FILE* out;
    /* Counts failed checks. A failure does not end the scenario, so the remaining blocks are still
       written and the two platforms' files keep the same layout. */
    int failures;
} Run;

/* Writes each field through PutLe, so the file holds no padding and does not depend on host byte
   order. A result code of 0 becomes the 12 bytes 0 0 0 0, 1 0 0 0, 0 0 0 0. A count of 0 leaves
   just the 8-byte header. */
static void PutBlock(Run* run, int32_t kind, const int32_t* values, int32_t count) {
    uint8_t word[4];
    int32_t i;
    PutLe(word, (uint32_t)kind, 4);
    fwrite(word, 1, 4, run->out);
    PutLe(word, (uint32_t)count, 4);
    fwrite(word, 1, 4, run->out);
    for (i = 0; i < count; ++i) {
        PutLe(word, (uint32_t)values[i], 4);
        fwrite(word, 1, 4, run->out);
    }
}

static void PutExact(Run* run, int32_t value) { PutBlock(run, kExact, &value, 1); }

/* Reports to stderr and counts, but writes nothing to the codes file, so a failed check alone does
   not change what is compared. */
static void Fail(Run* run, const char* what) {
    fprintf(stderr, "%s: FAILED: %s\n", run->scenario, what);
    ++run->failures;
}

/* For conditions that are checked on this platform only. Use ExpectResult where the value should
   also be compared between platforms. */
static void Expect(Run* run, int ok, const char* what) {
    if (!ok) Fail(run, what);
}

/* A result code: recorded, and checked against the expected one. */
static void ExpectResult(Run* run, int32_t got, int32_t want, const char* what) {
    /* Recorded before the check, and with the value actually returned, so the file gains exactly
       one block whether or not the code is the expected one. */
    PutExact(run, got);
    if (got != want) {
        fprintf(stderr, "%s: %s returned %d, expected %d\n", run->scenario, what, (int)got,
                (int)want);
        ++run->failures;
    }
}

/* Opens an input and checks the format the library reports against the row in kInputs. Each call
   adds the same three exact blocks: the two result codes and the five format values. The handle is
   returned even when a check failed, and the caller closes it. */
static AswfHandle Open(Run* run, int input) {
    const InputFile* in = &kInputs[input];
    char path[1024];
    AswfHandle h = NULL;
    /* None of the expected values is negative, so a field the library leaves untouched keeps -1
       and fails the check below. */
    int32_t format[5] = {-1, -1, -1, -1, -1};
    HostPath(path, (int)sizeof path, run->workDir, in->name);
    ExpectResult(run, run->api->init(&h, path), ASWF_OK, in->name);
    ExpectResult(run,
                 run->api->getFormat(h, &format[0], &format[1], &format[2], &format[3], &format[4]),
                 ASWF_OK, "AswfGetFormat");
    /* Recorded ahead of the check, so a wrong format also shows up in the comparison of the two
       runs. */
    PutBlock(run, kExact, format, 5);
    Expect(run,
           format[0] == in->formatTag && format[1] == in->sampleRate &&
               format[2] == in->bitsPerSample && format[3] == in->channels &&
               format[4] == in->frames,
           "AswfGetFormat reports the file's format");
    return h;
}

static void Close(Run* run, AswfHandle h) { ExpectResult(run, run->api->exit(h), 0, "AswfExit"); }

/* Size of the guard area behind each output buffer and the byte it is filled with. Request counts
   the guard in bytes, RequestFloat in floats, so there it is 256 bytes long. */
enum { kGuard = 64, kPoison = 0xA5 };

/* Renders one request; returns its codes (count * channels of them, caller
 * frees) after checking that the library wrote nothing beyond them. */
static int32_t* Request(Run* run, AswfHandle h, int32_t position, int32_t count, int32_t bits,
                        int32_t channels, int32_t* codeCount) {
    /* Any channel count but 2 is taken as mono, the rule Conversion tests in the library. If the
       two disagreed, the buffer would be sized for the wrong number of codes. */
    const int32_t perFrame = channels == 2 ? 2 : 1;
    /* A count of zero or less yields no codes, yet the library is still called with it. For 100
       frames of 16-bit stereo this gives 200 codes in 400 bytes, and the guard is bytes 400 ..
       463. */
    const int32_t codes = count > 0 ? count * perFrame : 0;
    const size_t width = bits == 16 ? 2 : 1;
    const size_t bytes = (size_t)codes * width;
    uint8_t* buffer = (uint8_t*)malloc(bytes + kGuard);
    /* Room for at least one value, since malloc(0) may return NULL and would then look like a lack
       of memory. */
    int32_t* values = (int32_t*)malloc(sizeof(int32_t) * (size_t)(codes > 0 ? codes : 1));
    size_t k;
    int32_t i;
    if (buffer == NULL || values == NULL) {
        /* free accepts NULL, so this covers either allocation having failed. */
        free(buffer);
        free(values);
        Fail(run, "host out of memory");
        *codeCount = 0;
        return NULL;
    }
    /* The requested part is filled too, not just the guard. A 16-bit code the library fails to
       write then reads as 0xA5A5, that is -23131, on each run instead of leftover heap contents. */
    memset(buffer, kPoison, bytes + kGuard);
    ExpectResult(run, run->api->getData(h, buffer, position, count, bits, channels), 0,
                 "AswfGetData");
    /* One changed byte is enough, and the loop stops there so that an overrun counts as one
       failure rather than up to 64. */
    for (k = bytes; k < bytes + kGuard; ++k) {
        if (buffer[k] != kPoison) {
            Fail(run, "AswfGetData wrote past the requested codes");
            break;
        }
    }
    for (i = 0; i < codes; ++i) {
        if (bits == 16) {
            /* Puts the code together from its bytes and takes off 65536 when the top bit is set,
               so 0xFFFF becomes -1 without a conversion that C leaves to the implementation. */
            const uint32_t word = (uint32_t)buffer[2 * i] | (uint32_t)buffer[2 * i + 1] << 8;
            values[i] = word >= 32768u ? (int32_t)word - 65536 : (int32_t)word;
        } else {
            /* Eight-bit codes stay unsigned, 0 .. 255, so silence is 128 here and 0 in the 16-bit
               branch. */
            values[i] = buffer[i];
        }
    }
    free(buffer);
    *codeCount = codes;
    /* The block is never NULL on this path, even for zero codes, so callers can take NULL to mean
       that the request could not be made. */
    return values;
}

/* Renders one request and records its codes. */
static void Render(Run* run, AswfHandle h, int32_t position, int32_t count, int32_t bits,
                   int32_t channels) {
    int32_t codes;
    int32_t* values = Request(run, h, position, count, bits, channels, &codes);
    /* On NULL no block is written; Request has already counted the failure. */
    if (values != NULL) PutBlock(run, kCodes, values, codes);
    free(values);
}

/* Consecutive requests of chunk frames covering [start, start + total). */
static void RenderRun(Run* run, AswfHandle h, int32_t start, int32_t total, int32_t chunk,
                      int32_t bits, int32_t channels) {
    /* The last request is cut to what is left: 22050 frames in chunks of 4096 make five full
       requests and one of 1570. chunk must be positive, or the loop would not advance. */
    int32_t done;
    for (done = 0; done < total; done += chunk) {
        const int32_t count = total - done < chunk ? total - done : chunk;
        Render(run, h, start + done, count, bits, channels);
    }
}

/* The codes a neutral render must reproduce: the file's own. */
static int32_t FileCode(int input, int32_t frame, int32_t ch, int32_t bits) {
    /* The expected code is computed again from Sample24 instead of being read back from the file.
       bits has to be the file's own width: mono8.wav stores only Code8, so a 16-bit comparison
       would expect low bits the file does not hold. */
    const InputFile* in = &kInputs[input];
    int32_t v;
    /* Frames before the start or past the end, and a right channel the file does not have, are
       silence: 0 in 16-bit codes, 128 in 8-bit codes. */
    if (frame < 0 || frame >= in->frames || ch >= in->channels) return bits == 16 ? 0 : 128;
    v = Sample24(frame, ch);
    return bits == 16 ? Code16(v) : Code8(v);
}

static int SameAsFile(const int32_t* codes, int input, int32_t position, int32_t count,
                      int32_t bits, int32_t channels) {
    /* codes must hold count frames in the layout Request returns, with mono for every channel
       count but 2. position may be negative or run past the end, because FileCode answers for such
       frames too. The first mismatch ends the scan. */
    int32_t i, ch;
    for (i = 0; i < count; ++i) {
        for (ch = 0; ch < (channels == 2 ? 2 : 1); ++ch) {
            const int32_t got = codes[i * (channels == 2 ? 2 : 1) + ch];
            if (got != FileCode(input, position + i, ch, bits)) return 0;
        }
    }
    return 1;
}

/* Renders, records and compares with the file's own codes. */
static void RenderAsFile(Run* run, AswfHandle h, int input, int32_t position, int32_t count,
                         int32_t bits, int32_t channels, const char* what) {
    int32_t n;
    int32_t* codes = Request(run, h, position, count, bits, channels, &n);
    if (codes == NULL) return;
    /* Recorded before the comparison, so the codes reach the file even when they are wrong. */
    PutBlock(run, kCodes, codes, n);
    Expect(run, SameAsFile(codes, input, position, count, bits, channels), what);
    free(codes);
}

/* True for n = 0 as well, so callers test the pointer separately to tell a failed request from a
   match. */
static int AllEqual(const int32_t* codes, int32_t n, int32_t value) {
    int32_t i;
    for (i = 0; i < n; ++i) {
        if (codes[i] != value) return 0;
    }
    return 1;
}

/* ---- scenarios ----------------------------------------------------------- */

static void InitCodes(Run* run) {
    char path[1024];
    AswfHandle h;
    int32_t n;
    int32_t* codes;
    /* volatile forces the division below to happen at run time. Written with constants, 0.0 / 0.0
       could be folded or rejected by the compiler. */
    volatile double zero = 0.0;
    int k;

    ExpectResult(run, run->api->getVersion(), ASWF_VERSION, "GetVersion");

    /* Cleared so that the check after the call proves that init itself stored a handle. */
    h = NULL;
    HostPath(path, (int)sizeof path, run->workDir, kMissing);
    ExpectResult(run, run->api->init(&h, path), ASWF_ERR_OPEN, "AswfInit on a missing file");
    Expect(run, h != NULL, "a failed AswfInit still delivers a handle");
    /* These codes are checked but not recorded; only the result code inside Request goes into the
       file. As Request fills the buffer with 0xA5 beforehand, zeros mean that the library really
       wrote silence. */
    codes = Request(run, h, 0, 100, 16, 2, &n);
    Expect(run, codes != NULL && AllEqual(codes, n, 0), "a failed handle renders silence");
    free(codes);
    Close(run, h);

    h = NULL;
    HostPath(path, (int)sizeof path, run->workDir, kNotWave);
    ExpectResult(run, run->api->init(&h, path), ASWF_ERR_FORMAT, "AswfInit on a RIFF/AVI file");
    Expect(run, h != NULL, "a failed AswfInit still delivers a handle");
    Close(run, h);

    for (k = 0; k < kInputCount; ++k) Close(run, Open(run, k));

    h = Open(run, kStereo16);
    /* The limits 0.25 and 4.0 themselves must be accepted, and values just outside them refused. */
    ExpectResult(run, run->api->setPitch(h, 4.0), 0, "AswfSetPitch(4.0)");
    ExpectResult(run, run->api->setPitch(h, 0.25), 0, "AswfSetPitch(0.25)");
    ExpectResult(run, run->api->setPitch(h, 4.0000001), ASWF_ERR_PITCH, "AswfSetPitch(4.0000001)");
    ExpectResult(run, run->api->setPitch(h, 0.2499999), ASWF_ERR_PITCH, "AswfSetPitch(0.2499999)");
    /* Comparisons with NaN are false, so a range check that only asks whether the value is too
       small or too large would let it through. This pins down that it is refused. */
    ExpectResult(run, run->api->setPitch(h, zero / zero), ASWF_ERR_PITCH, "AswfSetPitch(NaN)");
    Close(run, h);
}

static void DecodeFormats(Run* run) {
    int k;
    for (k = 0; k < kInputCount; ++k) {
        const InputFile* in = &kInputs[k];
        AswfHandle h = Open(run, k);
        /* Only these two inputs are compared with their own codes, since their width is one the
           library can output directly. The other formats need a conversion, so their codes are
           recorded and left to the comparison between platforms. */
        if (k == kStereo16) {
            RenderAsFile(run, h, k, 0, in->frames, 16, 2, "16-bit file renders its own codes");
        } else if (k == kMono8) {
            RenderAsFile(run, h, k, 0, in->frames, 8, 1, "8-bit file renders its own codes");
        }
        /* Each file is rendered twice in chunks, so the second pass begins with a jump back to
           frame 0. */
        RenderRun(run, h, 0, in->frames, 4096, 16, in->channels);
        RenderRun(run, h, 0, in->frames, 4096, 8, 2);
        Close(run, h);
    }
}

static void Neutral(Run* run) {
    const int32_t frames = kInputs[kStereo16].frames;
    AswfHandle h = Open(run, kStereo16);
    int32_t n;
    int32_t* codes;
    int32_t position;
    /* The loop covers the file exactly: 16 chunks of 4096 make 65536 frames and the last chunk has
       614. */
    for (position = 0; position < frames; position += 4096) {
        const int32_t count = frames - position < 4096 ? frames - position : 4096;
        RenderAsFile(run, h, kStereo16, position, count, 16, 2, "neutral chunk");
    }
    /* Frames -1000 .. -1 must be silent and the 2000 after them must be the file's first, so the
       switch from silence to sound is tested inside one request. */
    RenderAsFile(run, h, kStereo16, -1000, 3000, 16, 2, "silence before position 0");
    /* The first 500 frames come from the file and the other 1500 must be silent. */
    RenderAsFile(run, h, kStereo16, frames - 500, 2000, 16, 2, "silence past the end");
    RenderAsFile(run, h, kStereo16, 30000, 5000, 16, 2, "backward jump");
    RenderAsFile(run, h, kStereo16, 17, 1, 16, 2, "single frame");

    /* Nothing is written for empty or negative counts. */
    codes = Request(run, h, 0, 0, 16, 2, &n);
    /* With no codes the buffer is all guard, so Request itself catches any write. There is nothing
       more to compare. */
    free(codes);
    codes = Request(run, h, 0, -5, 8, 2, &n);
    free(codes);
    Close(run, h);
}

static void Conversion(Run* run) {
    /* Entry 0 in this table and the next is the baseline rendered separately, which is why the
       loops start at k = 1. */
    static const int32_t otherBits[] = {8, 24, 0};
    static const int32_t monoCounts[] = {1, 0, 6};
    const int32_t count = 5000;
    AswfHandle h = Open(run, kStereo16);
    int32_t n8, n, k, i;
    int32_t* eight = Request(run, h, 1000, count, 8, 2, &n8);
    int32_t* mono16;
    if (eight == NULL) return;
    PutBlock(run, kCodes, eight, n8);
    for (k = 1; k < 3; ++k) {
        int32_t* other = Request(run, h, 1000, count, otherBits[k], 2, &n);
        /* The counts are compared before memcmp runs, so it never reads beyond the shorter block. */
        Expect(run, other != NULL && n == n8 && memcmp(other, eight, sizeof(int32_t) * n8) == 0,
               "every width but 16 gives 8-bit codes");
        free(other);
    }
    mono16 = Request(run, h, 1000, count, 16, 1, &n);
    if (mono16 != NULL) PutBlock(run, kCodes, mono16, n);
    Expect(run, mono16 != NULL && SameAsFile(mono16, kStereo16, 1000, count, 16, 1),
           "mono output of a stereo file is its left channel");
    for (k = 1; k < 3; ++k) {
        int32_t* other = Request(run, h, 1000, count, 16, monoCounts[k], &n);
        Expect(run,
               other != NULL && mono16 != NULL && memcmp(other, mono16, sizeof(int32_t) * n) == 0,
               "every channel count but 2 gives mono");
        free(other);
    }
    free(mono16);
    free(eight);
    Close(run, h);

    /* A mono file in stereo output: silence on the right. */
    h = Open(run, kMono8);
    eight = Request(run, h, 0, count, 8, 2, &n);
    if (eight != NULL) {
        int ok = 1;
        PutBlock(run, kCodes, eight, n);
        /* Right codes sit at the odd indices of the interleaved output. */
        for (i = 0; i < count; ++i) ok = ok && eight[2 * i + 1] == 128;
        Expect(run, ok, "mono file gives 128 in every right code");
        free(eight);
    }
    Close(run, h);
}

static void Volume(Run* run) {
    /* The gains cover attenuation, clipping, inverted polarity and silence. */
    static const double gains[] = {0.5, 2.5, -1.0, 0.0};
    const int32_t frames = kInputs[kStereo16].frames;
    int k;
    for (k = 0; k < 4; ++k) {
        AswfHandle h = Open(run, kStereo16);
        int32_t n;
        int32_t* codes;
        ExpectResult(run, run->api->setVolume(h, gains[k]), 0, "AswfSetVolume");
        codes = Request(run, h, 0, frames, 16, 2, &n);
        if (codes != NULL) {
            PutBlock(run, kCodes, codes, n);
            /* Comparing doubles with == is exact here, because gains[k] is the very literal it is
               compared with. */
            if (gains[k] == 0.0) Expect(run, AllEqual(codes, n, 0), "volume 0 gives silence");
            if (gains[k] == 2.5) {
                int32_t i, top = 0, bottom = 0;
                for (i = 0; i < n; ++i) {
                    /* Adds 1 for each code at a limit. At gain 2.5 a code of 13108 would become
                       32770, beyond 32767, so louder samples have to stop at the limit instead of
                       wrapping round to the other sign. */
                    top += codes[i] == 32767;
                    bottom += codes[i] == -32768;
                }
                Expect(run, top > 0 && bottom > 0, "volume 2.5 saturates both ways");
            }
            free(codes);
        }
        /* Goes back to frame 20000 and repeats the gain in 8-bit stereo and mono. These codes are
           only recorded, not checked here. */
        Render(run, h, 20000, 3000, 8, 2);
        Render(run, h, 20000, 3000, 8, 1);
        Close(run, h);
    }
}

static void Matrix(Run* run) {
    static const double settings[][4] = {
        {0.5, 0.5, 0.5, 0.5},  /* mono mix in both */
        {0.0, 1.0, 1.0, 0.0},  /* swap */
        {0.7, -0.2, 0.3, 1.1}, /* anything */
    };
    const int32_t frames = kInputs[kStereo16].frames;
    int k;
    AswfHandle h;
    for (k = 0; k < 3; ++k) {
        const double* m = settings[k];
        h = Open(run, kStereo16);
        ExpectResult(run, run->api->setCh(h, m[0], m[1], m[2], m[3]), 0, "AswfSetCh");
        Render(run, h, 0, frames, 16, 2);
        Close(run, h);
    }
    /* The matrix leaves a mono stream alone. */
    h = Open(run, kMono8);
    /* A swap is a telling choice: applied to a mono file, it would replace the left signal with a
       right channel that does not exist, and the comparison below would fail. */
    ExpectResult(run, run->api->setCh(h, 0.0, 1.0, 1.0, 0.0), 0, "AswfSetCh");
    RenderAsFile(run, h, kMono8, 0, kInputs[kMono8].frames, 8, 1, "matrix on a mono file");
    Close(run, h);
}

/* A sequence of contiguous requests of uneven size, as a player makes. */
static void Play(Run* run, AswfHandle h, int32_t start, int32_t total, int32_t bits,
                 int32_t channels) {
    /* A total of 8192 becomes requests of 4096, 1000, 3000, 17 and 79 frames. The sizes restart
       with each call, so equal arguments always produce the same blocks. The short request of 17
       makes the library continue its state over very little output. */
    static const int32_t sizes[] = {4096, 1000, 3000, 17, 4096};
    int32_t done = 0;
    int k = 0;
    while (done < total) {
        const int32_t want = sizes[k++ % 5];
        const int32_t count = total - done < want ? total - done : want;
        Render(run, h, start + done, count, bits, channels);
        done += count;
    }
}

static void Stretch(Run* run) {
    /* Speeds on both sides of 1. At 2.0 the 30000 output frames use up about 60000 source frames,
       still within the 66150 of the file. */
    static const double speeds[] = {1.25, 0.8, 2.0, 0.5};
    int k;
    for (k = 0; k < 4; ++k) {
        AswfHandle h = Open(run, kStereo16);
        ExpectResult(run, run->api->setSpeed(h, speeds[k]), 0, "AswfSetSpeed");
        Play(run, h, 0, 30000, 16, 2);
        Close(run, h);
    }
    {
        AswfHandle h = Open(run, kMono8);
        ExpectResult(run, run->api->setSpeed(h, 1.5), 0, "AswfSetSpeed");
        Play(run, h, 0, 12000, 8, 1);
        Close(run, h);
    }
}

static void Pitch(Run* run) {
    /* The list includes both ends of the accepted range. Speed stays untouched here, so at 4.0 the
       20000 output frames reach past source frame 66150 and the render also covers the end of the
       file. */
    static const double ratios[] = {1.5, 0.75, 4.0, 0.25};
    int k;
    for (k = 0; k < 4; ++k) {
        AswfHandle h = Open(run, kStereo16);
        ExpectResult(run, run->api->setPitch(h, ratios[k]), 0, "AswfSetPitch");
        Play(run, h, 0, 20000, 16, 2);
        /* A refused ratio leaves the previous one in force. */
        ExpectResult(run, run->api->setPitch(h, 5.0), ASWF_ERR_PITCH, "AswfSetPitch(5.0)");
        /* Carries on at frame 20000, where the previous Play stopped. Were the refused 5.0 to take
           effect, on one platform or with different results, these codes would show it in the
           comparison. */
        Play(run, h, 20000, 5000, 16, 2);
        Close(run, h);
    }
    {
        AswfHandle h = Open(run, kStereo24);
        ExpectResult(run, run->api->setPitch(h, 1.3), 0, "AswfSetPitch");
        /* At ratio 1.3 the 9000 frames use about 11700 of the file's 12000 source frames. */
        Play(run, h, 0, 9000, 16, 2);
        Close(run, h);
    }
}

static void TempoAndPitch(Run* run) {
    AswfHandle h = Open(run, kStereo16);
    /* speed * pitch = 1: the pitch alone changes. */
    ExpectResult(run, run->api->setSpeed(h, 0.8), 0, "AswfSetSpeed");
    /* 0.8 * 1.25 = 1, so source and output positions advance together. */
    ExpectResult(run, run->api->setPitch(h, 1.25), 0, "AswfSetPitch");
    Play(run, h, 0, 15000, 16, 2);
    /* Settings changed between requests move the source position. */
    ExpectResult(run, run->api->setSpeed(h, 1.3), 0, "AswfSetSpeed");
    /* The product is now 1.3 * 0.9 = 1.17, so output frame 15000 corresponds to source frame 17550
       instead of 15000. The next request continues in the output but jumps in the source. */
    ExpectResult(run, run->api->setPitch(h, 0.9), 0, "AswfSetPitch");
    Play(run, h, 15000, 15000, 16, 2);
    Close(run, h);
}

static void VocalCancel(Run* run) {
    AswfHandle h = Open(run, kStereo16);
    ExpectResult(run, run->api->setVcut(h, 1, 150.0, 14000.0, 0.3490658503988659), 0,
                 "AswfSetVcut");
    Play(run, h, 0, kInputs[kStereo16].frames, 16, 2);
    /* New settings arrive without a reset, and the following Play also jumps back, so whatever the
       vocal stage keeps from earlier requests is put to the test. */
    ExpectResult(run, run->api->setVcut(h, 1, 300.0, 4000.0, 0.6), 0, "AswfSetVcut");
    Play(run, h, 10000, 20000, 16, 2);
    Close(run, h);

    h = Open(run, kFloat32);
    ExpectResult(run, run->api->setVcut(h, 1, 100.0, 20000.0, 0.2), 0, "AswfSetVcut");
    Play(run, h, 0, kInputs[kFloat32].frames, 16, 2);
    Close(run, h);
}

static void VocalExtract(Run* run) {
    AswfHandle h = Open(run, kStereo16);
    ExpectResult(run, run->api->setVcut(h, 2, 150.0, 14000.0, 0.3490658503988659), 0,
                 "AswfSetVcut");
    Play(run, h, 0, kInputs[kStereo16].frames, 16, 2);
    /* A mode that is neither 1 nor 2 must also be accepted with result 0, and its codes are
       recorded like the others. */
    ExpectResult(run, run->api->setVcut(h, -7, 200.0, 8000.0, 0.5), 0, "AswfSetVcut");
    Play(run, h, 5000, 20000, 8, 2);
    Close(run, h);

    /* Mono streams pass through the vocal stage unchanged. */
    h = Open(run, kMono8);
    ExpectResult(run, run->api->setVcut(h, 2, 150.0, 14000.0, 0.3490658503988659), 0,
                 "AswfSetVcut");
    RenderAsFile(run, h, kMono8, 0, kInputs[kMono8].frames, 8, 1, "vocal stage on a mono file");
    Close(run, h);
}

/* Three parallel arrays, one entry per band, passed together to setEQPrm. Each centre frequency is
   twice the one before. */
static const double kEqHz[10] = {31.25,  62.5,   125.0,  250.0,  500.0,
                                 1000.0, 2000.0, 4000.0, 8000.0, 16000.0};
/* Boosts, cuts and one band at exactly 0 dB, so that each kind goes through the band design. */
static const double kEqDb[10] = {6.0, -3.0, 4.5, 0.0, -6.0, 3.0, 9.0, -12.0, 2.0, 5.0};
static const double kEqQ[10] = {1.4, 0.7, 2.0, 1.0, 4.0, 1.4, 0.5, 8.0, 1.0, 1.4};

static void Equaliser(Run* run) {
    AswfHandle h = Open(run, kStereo16);
    ExpectResult(run, run->api->setEQPrm(h, 1, kEqHz, kEqDb, kEqQ), 0, "AswfSetEQPrm");
    Play(run, h, 0, kInputs[kStereo16].frames, 16, 2);
    /* Switched off, the chain is neutral again. */
    ExpectResult(run, run->api->setEQPrm(h, 0, kEqHz, kEqDb, kEqQ), 0, "AswfSetEQPrm");
    /* The equaliser has just run over the whole file, so any filter state that still reached the
       output would make these codes differ from the file's. */
    RenderAsFile(run, h, kStereo16, 0, 8000, 16, 2, "equaliser switched off");
    Close(run, h);

    /* 16 kHz lies above half of 22050 Hz: that band is off. */
    h = Open(run, kMono8);
    ExpectResult(run, run->api->setEQPrm(h, 1, kEqHz, kEqDb, kEqQ), 0, "AswfSetEQPrm");
    Play(run, h, 0, kInputs[kMono8].frames, 8, 1);
    Close(run, h);

    h = Open(run, kFloat64);
    ExpectResult(run, run->api->setEQPrm(h, 1, kEqHz, kEqDb, kEqQ), 0, "AswfSetEQPrm");
    Play(run, h, 0, kInputs[kFloat64].frames, 16, 1);
    Close(run, h);
}

/* Every stage at once, with jumps and resets between requests. */
static void ResetAndJumps(Run* run) {
    /* The settings stay fixed from here on and only positions and resets vary, so a difference
       between requests comes from the state the stages keep. */
    AswfHandle h = Open(run, kStereo16);
    int32_t first, second;
    int32_t* a;
    int32_t* b;
    ExpectResult(run, run->api->setVcut(h, 1, 150.0, 14000.0, 0.3490658503988659), 0,
                 "AswfSetVcut");
    ExpectResult(run, run->api->setCh(h, 0.9, 0.1, 0.2, 0.8), 0, "AswfSetCh");
    ExpectResult(run, run->api->setSpeed(h, 1.2), 0, "AswfSetSpeed");
    ExpectResult(run, run->api->setPitch(h, 0.9), 0, "AswfSetPitch");
    ExpectResult(run, run->api->setEQPrm(h, 1, kEqHz, kEqDb, kEqQ), 0, "AswfSetEQPrm");
    ExpectResult(run, run->api->setVolume(h, 0.8), 0, "AswfSetVolume");

    Play(run, h, 0, 8192, 16, 2);
    Render(run, h, 2000, 4096, 16, 2);  /* backwards */
    Render(run, h, 40000, 4096, 16, 2); /* forwards */
    /* The first 3000 frames of this request lie before position 0 and the last 1096 after it. */
    Render(run, h, -3000, 4096, 16, 2); /* before the start */
    ExpectResult(run, run->api->clrSts(h), 0, "AswfClrSts");
    Play(run, h, 20000, 6000, 16, 2);

    /* After a reset the same request gives the same codes. */
    ExpectResult(run, run->api->clrSts(h), 0, "AswfClrSts");
    a = Request(run, h, 12000, 3000, 16, 2, &first);
    /* The second reset is what makes the comparison fair: without it the second request would
       start with the state left by the first one. */
    ExpectResult(run, run->api->clrSts(h), 0, "AswfClrSts");
    b = Request(run, h, 12000, 3000, 16, 2, &second);
    /* One of the two is enough, since the check below requires them to be equal. */
    if (a != NULL) PutBlock(run, kCodes, a, first);
    Expect(run,
           a != NULL && b != NULL && first == second && memcmp(a, b, sizeof(int32_t) * first) == 0,
           "a reset makes a request repeatable");
    free(a);
    free(b);
    Close(run, h);
}

/* The engine switch's and the formant mode's result codes, then every
 * stage at once on the high-quality engine, front to back and with jumps: both builds must give
 * that engine the same codes too. */
static void HighQuality(Run* run) {
    AswfHandle h = Open(run, kStereo16);
    /* Both neighbours of the valid range are refused before a valid value is set, and the formant
       mode gets the same treatment. The refusals are recorded as exact blocks. */
    ExpectResult(run, run->api->setQuality(h, 2), ASWF_ERR_ARG, "AswfSetQuality(2)");
    ExpectResult(run, run->api->setQuality(h, -1), ASWF_ERR_ARG, "AswfSetQuality(-1)");
    ExpectResult(run, run->api->setQuality(h, ASWF_QUALITY_HIGH), 0, "AswfSetQuality");
    ExpectResult(run, run->api->setFormant(h, 2), ASWF_ERR_ARG, "AswfSetFormant(2)");
    ExpectResult(run, run->api->setFormant(h, -1), ASWF_ERR_ARG, "AswfSetFormant(-1)");
    ExpectResult(run, run->api->setFormant(h, ASWF_FORMANT_MOVE), 0, "AswfSetFormant");
    ExpectResult(run, run->api->setVcut(h, 1, 150.0, 14000.0, 0.3490658503988659), 0,
                 "AswfSetVcut");
    ExpectResult(run, run->api->setCh(h, 0.9, 0.1, 0.2, 0.8), 0, "AswfSetCh");
    ExpectResult(run, run->api->setSpeed(h, 1.2), 0, "AswfSetSpeed");
    ExpectResult(run, run->api->setPitch(h, 0.9), 0, "AswfSetPitch");
    ExpectResult(run, run->api->setEQPrm(h, 1, kEqHz, kEqDb, kEqQ), 0, "AswfSetEQPrm");
    Play(run, h, 0, 8192, 16, 2);
    Render(run, h, 2000, 4096, 16, 2);
    Render(run, h, 40000, 4096, 16, 2);
    /* Mode, pitch and speed change in the middle of the run with no reset, so the engine has to
       take them over with its earlier state still present. */
    ExpectResult(run, run->api->setVcut(h, 2, 150.0, 14000.0, 0.3490658503988659), 0,
                 "AswfSetVcut");
    ExpectResult(run, run->api->setPitch(h, 1.5), 0, "AswfSetPitch");
    ExpectResult(run, run->api->setSpeed(h, 0.7), 0, "AswfSetSpeed");
    Play(run, h, 10000, 8192, 16, 2);
    Close(run, h);
}

/* The high-quality key change alone, with nothing that calls the C
 * runtime's libm: its filter table is made with + - * / and sqrt only, so
 * both builds must give the same codes. Up and down, with the stretch stage
 * on and bypassed, front to back, across a jump and a reset, and on a mono
 * 8-bit file. */
static void HighQualityPitch(Run* run) {
    /* Each row is {speed, pitch}. In the first two rows the product is 1, which keeps the tempo.
       In the last it is 0.6 * 0.25 = 0.15, so the source advances very slowly. */
    static const double keys[][2] = {
        {0.7491535384383408, 1.3348398541700344}, /* +5 semitones, tempo kept */
        {1.189207115002721, 0.8408964152537145},  /* -3 semitones, tempo kept */
        {1.0, 2.0},                               /* an octave up, stretch bypassed */
        {0.6, 0.25},
    };
    int k;
    for (k = 0; k < 4; ++k) {
        AswfHandle h = Open(run, kStereo16);
        ExpectResult(run, run->api->setQuality(h, ASWF_QUALITY_HIGH), 0, "AswfSetQuality");
        ExpectResult(run, run->api->setSpeed(h, keys[k][0]), 0, "AswfSetSpeed");
        ExpectResult(run, run->api->setPitch(h, keys[k][1]), 0, "AswfSetPitch");
        Play(run, h, 0, 12000, 16, 2);
        Render(run, h, 3000, 2000, 16, 2);
        /* The reset follows a jump back to frame 3000 and comes before a jump to 20000, so the
           codes after it should not depend on what was played earlier. */
        ExpectResult(run, run->api->clrSts(h), 0, "AswfClrSts");
        Play(run, h, 20000, 5000, 16, 2);
        Close(run, h);
    }
    {
        AswfHandle h = Open(run, kMono8);
        ExpectResult(run, run->api->setQuality(h, ASWF_QUALITY_HIGH), 0, "AswfSetQuality");
        ExpectResult(run, run->api->setPitch(h, 1.5), 0, "AswfSetPitch");
        /* 1.5 * 0.6666666666666666 is 1 to within rounding, so the key changes and the tempo does
           not. */
        ExpectResult(run, run->api->setSpeed(h, 0.6666666666666666), 0, "AswfSetSpeed");
        Play(run, h, 0, 9000, 8, 1);
        Close(run, h);
    }
}

/* The high-quality engine's vocal stage alone, cancel and extract, forward,
 * backwards and from before the start: its window, twiddles and weights use
 * + - * / and sqrt only, so both builds must give the same codes. */
static void HighVocal(Run* run) {
    AswfHandle h = Open(run, kStereo16);
    ExpectResult(run, run->api->setQuality(h, ASWF_QUALITY_HIGH), 0, "AswfSetQuality");
    ExpectResult(run, run->api->setVcut(h, 1, 150.0, 14000.0, 0.3490658503988659), 0,
                 "AswfSetVcut");
    Play(run, h, 0, kInputs[kStereo16].frames, 16, 2);
    /* The Play above has reached the end of the file, so this is a jump back by more than half its
       length. */
    Render(run, h, 30000, 4096, 16, 2);
    Render(run, h, -3000, 4096, 16, 2);
    ExpectResult(run, run->api->setVcut(h, 2, 300.0, 4000.0, 0.6), 0, "AswfSetVcut");
    Play(run, h, 10000, 20000, 16, 2);
    Close(run, h);

    h = Open(run, kStereo24);
    ExpectResult(run, run->api->setQuality(h, ASWF_QUALITY_HIGH), 0, "AswfSetQuality");
    ExpectResult(run, run->api->setVcut(h, -7, 100.0, 20000.0, 2.0), 0, "AswfSetVcut");
    Play(run, h, 0, kInputs[kStereo24].frames, 8, 2);
    Close(run, h);

    h = Open(run, kFloat32);
    ExpectResult(run, run->api->setQuality(h, ASWF_QUALITY_HIGH), 0, "AswfSetQuality");
    /* The band reaches past half the sample rate, 22050 Hz for this file, and must still be
       accepted with result 0. */
    ExpectResult(run, run->api->setVcut(h, 1, 0.0, 30000.0, 4.0), 0, "AswfSetVcut");
    Play(run, h, 0, kInputs[kFloat32].frames, 16, 2);
    Close(run, h);

    h = Open(run, kMono8);
    ExpectResult(run, run->api->setQuality(h, ASWF_QUALITY_HIGH), 0, "AswfSetQuality");
    ExpectResult(run, run->api->setVcut(h, 1, 150.0, 14000.0, 0.3490658503988659), 0,
                 "AswfSetVcut");
    RenderAsFile(run, h, kMono8, 0, kInputs[kMono8].frames, 8, 1, "high vocal stage on mono");
    Close(run, h);
}

/* Drum-like hits for the high-quality stretch: bursts of noise that fall
 * off linearly over 90 ms, one every 0.3 s moved by 0 .. 35 ms, over a faint
 * floor; 16-bit codes from integer arithmetic alone. */
enum { kHitRate = 44100, kHitFrames = 88200 };

/* Computes one 16-bit code from i and ch alone. Only the hit of the current 13230-frame slot is
   looked at, which is enough because a hit never leaves its slot: the largest shift of 1400 plus a
   length of 3969 ends at 5369. */
static int32_t HitCode(int32_t i, int32_t ch) {
    const int32_t spacing = 13230, length = 3969;
    const int32_t k = i / spacing;
    /* The factor k * 7 % 5 runs 0, 2, 4, 1, 3 and repeats, so the hits are not evenly spaced. Hit
       1 starts at 13230 + 2 * 350 = 13930 and ends at 17898. */
    const int32_t at = k * spacing + (k * 7 % 5) * 350;
    int32_t v = Noise(i, ch, 60);
    /* ch + 2 selects a noise sequence separate from the faint floor, which uses ch. The weight is
       1 at the first frame and falls linearly. The largest product, 12000 * 3969, fits in 32 bits,
       and the peak of 12060 fits in a 16-bit code. */
    if (i >= at && i < at + length) v += Noise(i, ch + 2, 12000) * (length - (i - at)) / length;
    return v;
}

/* Same header layout as WriteInput, with the values fixed for 16-bit stereo, because the samples
   come from HitCode and not from Sample24. Returns 0 on success and 1 on failure. */
static int WriteHits(const char* dir, const char* name) {
    const size_t dataBytes = (size_t)kHitFrames * 4;
    uint8_t* image = (uint8_t*)calloc(44 + dataBytes, 1);
    int32_t i;
    int result;
    if (image == NULL) return 1;
    memcpy(image, "RIFF", 4);
    PutLe(image + 4, (uint32_t)(36 + dataBytes), 4);
    memcpy(image + 8, "WAVEfmt ", 8);
    PutLe(image + 16, 16, 4);
    PutLe(image + 20, 1, 2);
    PutLe(image + 22, 2, 2);
    PutLe(image + 24, kHitRate, 4);
    PutLe(image + 28, kHitRate * 4, 4);
    PutLe(image + 32, 4, 2);
    PutLe(image + 34, 16, 2);
    memcpy(image + 36, "data", 4);
    PutLe(image + 40, (uint32_t)dataBytes, 4);
    for (i = 0; i < kHitFrames; ++i) {
        PutLe(image + 44 + 4 * i, (uint32_t)HitCode(i, 0), 2);
        /* Offset 46 is the 44-byte header plus the 2 bytes of the left code. */
        PutLe(image + 46 + 4 * i, (uint32_t)HitCode(i, 1), 2);
    }
    result = WriteFile(dir, name, image, 44 + dataBytes);
    free(image);
    return result;
}

/* The high-quality stretch alone: no libm function is involved, so the
 * builds agree code for code. Slower, faster and a key 3 semitones down,
 * each played through, then a jump, a reset and another jump. */
static void HighQualityStretch(Run* run) {
    /* speeds, pitches and lengths are read with the same index, so a new case needs an entry in
       each and a higher loop limit. */
    static const double speeds[] = {0.75, 1.5, 1.189207115002721};
    static const double pitches[] = {1.0, 1.0, 0.8408964152537145};
    /* Output frames needed to play all 88200 source frames, 88200 / (speed * pitch): 117600 at
       0.75, 58800 at 1.5, and 88200 where the product is 1. */
    static const int32_t lengths[] = {117600, 58800, 88200};
    char path[1024];
    int k;
    /* The file is not in kInputs, so this scenario writes it and opens it by path instead of
       through Open. Without it no case can run, hence the early return. */
    if (WriteHits(run->workDir, "hits16.wav") != 0) {
        Fail(run, "cannot write hits16.wav");
        return;
    }
    HostPath(path, (int)sizeof path, run->workDir, "hits16.wav");
    for (k = 0; k < 3; ++k) {
        AswfHandle h = NULL;
        ExpectResult(run, run->api->init(&h, path), ASWF_OK, "hits16.wav");
        ExpectResult(run, run->api->setQuality(h, ASWF_QUALITY_HIGH), 0, "AswfSetQuality");
        ExpectResult(run, run->api->setSpeed(h, speeds[k]), 0, "AswfSetSpeed");
        ExpectResult(run, run->api->setPitch(h, pitches[k]), 0, "AswfSetPitch");
        Play(run, h, 0, lengths[k], 16, 2);
        Render(run, h, 30000, 5000, 16, 2);
        ExpectResult(run, run->api->clrSts(h), 0, "AswfClrSts");
        Render(run, h, 12345, 6000, 16, 2);
        /* Output changes from 16-bit stereo to 8-bit mono together with the jump, while the
           settings stay in force. */
        Render(run, h, 70000, 4096, 8, 1);
        Close(run, h);
    }
}

/* Floats: one request through AswfGetFloat, recorded by the floats' bit
 * patterns after checking that nothing was written beyond them. */
static int32_t* RequestFloat(Run* run, AswfHandle h, int32_t position, int32_t count,
                             int32_t channels, int32_t* valueCount) {
    /* Follows the same rules as Request: every channel count but 2 means mono, and a count of zero
       or less gives no values but still calls the library. */
    const int32_t values = count > 0 ? count * (channels == 2 ? 2 : 1) : 0;
    float* buffer = (float*)malloc(sizeof(float) * (size_t)(values + kGuard));
    int32_t* bits = (int32_t*)malloc(sizeof(int32_t) * (size_t)(values > 0 ? values : 1));
    int32_t i;
    if (buffer == NULL || bits == NULL) {
        free(buffer);
        free(bits);
        Fail(run, "host out of memory");
        *valueCount = 0;
        return NULL;
    }
    memset(buffer, kPoison, sizeof(float) * (size_t)(values + kGuard));
    ExpectResult(run, run->api->getFloat(h, buffer, position, count, channels), 0, "AswfGetFloat");
    for (i = values; i < values + kGuard; ++i) {
        const uint8_t* b = (const uint8_t*)&buffer[i];
        /* The guard is compared byte by byte, because what matters is whether the memory changed,
           not what number it holds. */
        if (b[0] != kPoison || b[1] != kPoison || b[2] != kPoison || b[3] != kPoison) {
            Fail(run, "AswfGetFloat wrote past the requested floats");
            break;
        }
    }
    /* The float patterns are copied into int32_t values unchanged, so PutBlock can store them.
       Under this scenario's tolerance of 0 the platforms must then agree in every bit, and +0.0
       and -0.0 count as different. The caller frees the result. */
    memcpy(bits, buffer, sizeof(int32_t) * (size_t)values);
    free(buffer);
    *valueCount = values;
    return bits;
}

/* The reverse of the copy in RequestFloat, for checks that need the numeric value. */
static float FloatOf(int32_t bits) {
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

/* A float render as a host that writes 24-bit or float files makes it: a
 * neutral one whose floats times 32767 round back to the file's codes, a
 * boost that leaves values beyond full scale where the codes saturate, the
 * stretch and both key changes in uneven requests, a mono file's silent
 * right channel and a null handle's silence. None of it calls libm. */
static void FloatRender(Run* run) {
    static const int32_t sizes[] = {4096, 1000, 3000, 17, 4096};
    const int32_t frames = kInputs[kStereo16].frames;
    AswfHandle h = Open(run, kStereo16);
    int32_t n, i, k, done;
    /* Asks for 100 frames of silence before the file and 100 after it, all in one request. */
    int32_t* bits = RequestFloat(run, h, -100, frames + 200, 2, &n);
    if (bits != NULL) {
        int ok = 1;
        PutBlock(run, kCodes, bits, n);
        for (i = 0; i < n; ++i) {
            const double scaled = (double)FloatOf(bits[i]) * 32767.0;
            /* The cast truncates toward zero, so adding or subtracting one half first rounds to
               the nearest code: -3.0001 becomes -3.5001 and then -3. */
            const int32_t code = (int32_t)(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
            /* Undoes the interleaving and the start at -100: i = 200 is the left channel of file
               frame 0. FileCode expects 0 for the silent frames at either end. */
            ok = ok && code == FileCode(kStereo16, i / 2 - 100, i % 2, 16);
        }
        Expect(run, ok, "neutral floats times 32767 round to the file's codes");
        free(bits);
    }
    Close(run, h);

    /* k is also the quality value, so the loop runs once on each engine. In both cases speed *
       pitch is 1, as in 1.25 * 0.8, so the tempo is kept. */
    for (k = 0; k < 2; ++k) {
        int beyond = 0;
        h = Open(run, kStereo16);
        ExpectResult(run, run->api->setQuality(h, k), 0, "AswfSetQuality");
        ExpectResult(run, run->api->setVolume(h, 4.0), 0, "AswfSetVolume");
        ExpectResult(run, run->api->setSpeed(h, k == 0 ? 1.25 : 0.7491535384383408), 0,
                     "AswfSetSpeed");
        ExpectResult(run, run->api->setPitch(h, k == 0 ? 0.8 : 1.3348398541700344), 0,
                     "AswfSetPitch");
        /* Sizes repeat every 5 requests and every fourth request is mono, so the mono ones fall on
           different sizes: 17, 3000 and 1000 frames within the 13 requests made here. */
        for (done = 0, i = 0; done < 30000; ++i) {
            const int32_t count = sizes[i % 5] < 30000 - done ? sizes[i % 5] : 30000 - done;
            int32_t j;
            bits = RequestFloat(run, h, done, count, i % 4 == 3 ? 1 : 2, &n);
            /* Leaves the loop because done has not advanced and the gap could not be made up. */
            if (bits == NULL) break;
            PutBlock(run, kCodes, bits, n);
            /* 1.0 is full scale, so a value above it shows that the float path does not clip the
               way the PCM codes do. */
            for (j = 0; j < n; ++j) beyond = beyond || FloatOf(bits[j]) > 1.0f;
            free(bits);
            done += count;
        }
        Expect(run, beyond, "volume 4 gives floats beyond full scale");
        Close(run, h);
    }

    h = Open(run, kMono8);
    bits = RequestFloat(run, h, 0, 5000, 2, &n);
    if (bits != NULL) {
        int ok = 1;
        PutBlock(run, kCodes, bits, n);
        /* Compares the bit pattern, so -0.0, which has its sign bit set, would fail. */
        for (i = 0; i < 5000; ++i) ok = ok && bits[2 * i + 1] == 0;
        Expect(run, ok, "a mono file gives +0.0 in every right float");
        free(bits);
    }
    Close(run, h);

    /* The call must return 0 and write all 200 floats. The buffer was filled with 0xA5 bytes, so
       zeros cannot be there by chance. */
    bits = RequestFloat(run, NULL, 0, 100, 2, &n);
    Expect(run, bits != NULL && AllEqual(bits, n, 0), "a null handle renders +0.0");
    free(bits);
}

/* ---- the table ------------------------------------------------------------ */

/* Tolerance, in PCM codes, between the Linux and the Windows build. Zero
 * where only + - * / sqrt and conversions are involved: with SSE2
 * arithmetic both builds compute the same doubles. The vocal stage
 * (cos/sin twiddles and window, atan2 phases) and the equaliser (pow, sin,
 * cos in the band design) depend on the C runtime's libm, which differs from
 * glibc by about one ulp; rounding to a code turns that into at most one code
 * in the equaliser's direct path, and the vocal stage's mask may add one more
 * where a bin's phase difference lies at a weight's edge. The high-quality
 * vocal stage needs none: it calls no libm function. */
enum { kToleranceVocal = 2, kToleranceEq = 1, kToleranceAll = 2 };

/* One row of the table that drives both the run and the comparison. */
typedef struct Scenario {
    /* Also the base name of the codes file, so it must be unique: a second scenario with the same
       name would overwrite the first one's file. */
    const char* name;
    void (*run)(Run*);
    /* Used by CompareHostRuns for code blocks only. Exact blocks have to match whatever stands
       here. */
    int32_t tolerance;
} Scenario;

static const Scenario kScenarios[] = {
    {"init_codes", InitCodes, 0},
    {"decode_formats", DecodeFormats, 0},
    {"neutral", Neutral, 0},
    {"conversion", Conversion, 0},
    {"volume", Volume, 0},
    {"matrix", Matrix, 0},
    {"stretch", Stretch, 0},
    {"pitch", Pitch, 0},
    {"tempo_pitch", TempoAndPitch, 0},
    {"vocal_cancel", VocalCancel, kToleranceVocal},
    {"vocal_extract", VocalExtract, kToleranceVocal},
    {"equaliser", Equaliser, kToleranceEq},
    {"reset_and_jumps", ResetAndJumps, kToleranceAll},
    {"high_quality", HighQuality, kToleranceAll},
    {"high_quality_pitch", HighQualityPitch, 0},
    {"high_vocal", HighVocal, 0},
    {"high_quality_stretch", HighQualityStretch, 0},
    {"float_render", FloatRender, 0},
};

/* Converted to int so that the loops compare it with a signed index. */
enum { kScenarioCount = (int)(sizeof kScenarios / sizeof kScenarios[0]) };

/* Shared by the writer and by LoadCodes, so both sides always agree on the file name. */
static void CodesName(char* out, int capacity, const char* scenario) {
    snprintf(out, (size_t)capacity, "%s.codes", scenario);
}

/* Runs each scenario in table order into its own file in outDir, which must already exist, as
   fopen creates no directories. Returns the sum of all failures, 0 when everything passed, and
   does not stop at a failing scenario. */
int RunHostScenarios(const HostApi* api, const char* workDir, const char* outDir) {
    int failures = 0;
    int k;
    for (k = 0; k < kScenarioCount; ++k) {
        char name[128];
        char path[1024];
        Run run;
        CodesName(name, (int)sizeof name, kScenarios[k].name);
        HostPath(path, (int)sizeof path, outDir, name);
        run.api = api;
        run.workDir = workDir;
        run.scenario = kScenarios[k].name;
        run.failures = 0;
        /* Binary mode for the same reason as the inputs: translated line ends would change the
           size and shift the blocks. */
        run.out = fopen(path, "wb");
        if (run.out == NULL) {
            fprintf(stderr, "cannot write %s\n", path);
            ++failures;
            continue;
        }
        kScenarios[k].run(&run);
        /* Closing flushes the last buffered blocks, so a full disk may show up only here. It
           counts against the scenario before its line is printed. */
        if (fclose(run.out) != 0) ++run.failures;
        printf("%-18s %s\n", kScenarios[k].name, run.failures == 0 ? "ok" : "FAILED");
        failures += run.failures;
    }
    return failures;
}

/* ---- comparison ------------------------------------------------------------ */

typedef struct Codes {
    uint8_t* bytes;
    size_t size;
} Codes;

/* Returns 0 with the whole file in memory, or 1 after a failure. The caller frees bytes in either
   case. */
static int LoadCodes(Codes* codes, const char* dir, const char* scenario) {
    char name[128];
    char path[1024];
    FILE* f;
    long size;
    CodesName(name, (int)sizeof name, scenario);
    HostPath(path, (int)sizeof path, dir, name);
    /* Set before anything can fail, so the caller's free gets NULL or a valid block on every path. */
    codes->bytes = NULL;
    codes->size = 0;
    f = fopen(path, "rb");
    if (f == NULL) {
        fprintf(stderr, "%s: missing %s\n", scenario, path);
        return 1;
    }
    if (fseek(f, 0, SEEK_END) != 0 || (size = ftell(f)) < 0 || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return 1;
    }
    codes->size = (size_t)size;
    /* The extra byte keeps the size above zero, so an empty file does not turn into malloc(0) and
       a possible NULL. */
    codes->bytes = (uint8_t*)malloc(codes->size + 1);
    if (codes->bytes == NULL || fread(codes->bytes, 1, codes->size, f) != codes->size) {
        fclose(f);
        fprintf(stderr, "%s: cannot read %s\n", scenario, path);
        return 1;
    }
    fclose(f);
    return 0;
}

static int32_t GetLe32(const uint8_t* p) {
    const uint32_t u =
        (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    /* Rebuilds negative values by arithmetic that stays in range, as converting a large unsigned
       value directly is left to the implementation. For 0xFFFFFFFF this is 2147483647 - 2147483647
       - 1 = -1. */
    return u >= 0x80000000u ? (int32_t)(u - 0x80000000u) - 0x7FFFFFFF - 1 : (int32_t)u;
}

/* Largest code difference, or -1 when the two runs differ in shape or in an
 * exact value. */
static int64_t MaxDifference(const Codes* a, const Codes* b, const char* scenario,
                             int64_t* valueCount) {
    size_t at = 0;
    int64_t worst = 0;
    *valueCount = 0;
    /* With equal sizes established, the bounds checks on a below hold for b as well. */
    if (a->size != b->size) {
        fprintf(stderr, "%s: %lu bytes against %lu\n", scenario, (unsigned long)a->size,
                (unsigned long)b->size);
        return -1;
    }
    while (at + 8 <= a->size) {
        const int32_t kind = GetLe32(a->bytes + at);
        const int32_t count = GetLe32(a->bytes + at + 4);
        int32_t i;
        /* Both headers must agree and the count must fit in the bytes that are left. Dividing
           those bytes by 4, instead of multiplying the count, cannot overflow. at + 8 <= size from
           the loop condition keeps the subtraction from wrapping. */
        if (kind != GetLe32(b->bytes + at) || count != GetLe32(b->bytes + at + 4) || count < 0 ||
            (size_t)count > (a->size - at - 8) / 4) {
            fprintf(stderr, "%s: blocks differ at byte %lu\n", scenario, (unsigned long)at);
            return -1;
        }
        at += 8;
        for (i = 0; i < count; ++i, at += 4) {
            /* 64-bit values, because two int32 codes can be up to 4294967295 apart. */
            const int64_t x = GetLe32(a->bytes + at);
            const int64_t y = GetLe32(b->bytes + at);
            const int64_t d = x > y ? x - y : y - x;
            /* An exact mismatch ends the comparison at once, since no tolerance applies to it.
               Differences in code blocks only raise the maximum. */
            if (kind == kExact && d != 0) {
                fprintf(stderr, "%s: exact value %lld against %lld\n", scenario, (long long)x,
                        (long long)y);
                return -1;
            }
            if (d > worst) worst = d;
        }
        *valueCount += count;
    }
    /* If 1 to 7 bytes are left over, too few for a block header, the file is incomplete and the
       result is -1. */
    return at == a->size ? worst : -1;
}

/* Expects that RunHostScenarios has filled both directories. Returns the number of scenarios that
   fail, 0 when the two runs agree within their tolerances. */
int CompareHostRuns(const char* referenceDir, const char* otherDir) {
    int bad = 0;
    int k;
    printf("%-18s %10s %8s %9s\n", "scenario", "values", "max diff", "tolerance");
    for (k = 0; k < kScenarioCount; ++k) {
        const Scenario* s = &kScenarios[k];
        Codes a = {NULL, 0};
        Codes b = {NULL, 0};
        int64_t values = 0;
        /* Starts as a mismatch, so a file that cannot be loaded is reported as a failure without a
           separate branch. */
        int64_t worst = -1;
        if (LoadCodes(&a, referenceDir, s->name) == 0 && LoadCodes(&b, otherDir, s->name) == 0) {
            worst = MaxDifference(&a, &b, s->name, &values);
        }
        /* Both start out with NULL bytes, so freeing them is valid even when the first load failed
           and the second was never tried. */
        free(a.bytes);
        free(b.bytes);
        if (worst < 0) {
            printf("%-18s %10s %8s %9d  FAILED (mismatch)\n", s->name, "-", "-", (int)s->tolerance);
            ++bad;
        } else {
            /* The limit is inclusive: with a tolerance of 2, a largest difference of 2 passes and
               3 fails. */
            const int ok = worst <= s->tolerance;
            printf("%-18s %10lld %8lld %9d%s\n", s->name, (long long)values, (long long)worst,
                   (int)s->tolerance, ok ? "" : "  FAILED");
            bad += !ok;
        }
    }
    return bad;
}
