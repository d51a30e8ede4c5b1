/*
 * Turns a string of arbitrary bytes into a generated WAV image and a run of Aswf calls, and checks
 * each call against a small model of what it must return. RunScriptInput draws the wave first,
 * writes it to the memory file and leaves the remaining bytes to RunScript, where Step decodes one
 * call at a time. The Session carries the handle, the modelled settings and the work budget from
 * call to call, and Render uses them to decide whether the output can be predicted. The first
 * failure text ends the script; Finish closes the handle and adds the recent calls.
 */
#include "call_script.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <limits>
#include <memory>

#include "render_checks.h"

namespace aswf::fuzz {

ByteSource MakeByteSource(const uint8_t* data, size_t size) { return ByteSource{data, size, 0}; }

bool IsExhausted(const ByteSource& source) { return source.next >= source.size; }

// Past the end this gives 0 and leaves the position alone, so no decoder has to handle short
// input. A value cut off in the middle is completed with zero bytes, and a selector read there
// picks its first case.
uint8_t TakeByte(ByteSource& source) {
    return source.next < source.size ? source.data[source.next++] : 0;
}

// The first byte is the lowest: 01 02 00 00 gives 0x0201, or 513.
uint32_t TakeU32(ByteSource& source) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(TakeByte(source)) << (8 * i);
    return value;
}

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

uint16_t TakeU16(ByteSource& source) {
    // The low byte gets its own statement because the operands of | may be evaluated in either
    // order, and two reads in one expression could then swap the bytes.
    const uint8_t lo = TakeByte(source);
    return static_cast<uint16_t>(lo | TakeByte(source) << 8);
}

uint64_t TakeU64(ByteSource& source) {
    const uint64_t lo = TakeU32(source);
    return lo | uint64_t{TakeU32(source)} << 32;
}

// The rest ordinary magnitudes, ratios around 1 and arbitrary bit patterns.
double TakeDouble(ByteSource& source) {
    // Kinds 0 to 29 pick one of these. They include both ends of the pitch range that Step expects
    // to be accepted, 0.25 and 4, each with a neighbour just outside it, and the first whole
    // numbers beyond either end of int32.
    constexpr double kEdges[] = {0.0,
                                 -0.0,
                                 1.0,
                                 -1.0,
                                 0.5,
                                 2.0,
                                 0.25,
                                 4.0,
                                 0.2499999,
                                 4.0000001,
                                 kNaN,
                                 -kNaN,
                                 kInf,
                                 -kInf,
                                 std::numeric_limits<double>::max(),
                                 -std::numeric_limits<double>::max(),
                                 std::numeric_limits<double>::min(),
                                 std::numeric_limits<double>::denorm_min(),
                                 1e-300,
                                 1e300,
                                 2147483648.0,
                                 -2147483649.0,
                                 1e10,
                                 22050.0,
                                 1e6,
                                 1000.0,
                                 -1000.0,
                                 100.0,
                                 0.01,
                                 3.141592653589793};
    constexpr auto kEdgeCount = sizeof kEdges / sizeof kEdges[0];
    const uint8_t kind = TakeByte(source);
    if (kind < kEdgeCount) return kEdges[kind];
    // Kinds 30 to 149 read a signed 16.16 fixed-point number, from -32768 to just under 32768: raw
    // 98304 gives 1.5.
    if (kind < 150) return static_cast<int32_t>(TakeU32(source)) / 65536.0;
    // Kinds 150 to 219 stay between 0.125 and 8.125, where ratios are likely to be accepted or
    // only just refused.
    if (kind < 220) return 0.125 + TakeU16(source) / 65535.0 * 8.0;
    // Kinds 220 to 255 take eight bytes as the bits of a double, which also reaches NaN payloads
    // and subnormals that no arithmetic above produces.
    const uint64_t bits = TakeU64(source);
    double value;
    static_assert(sizeof value == sizeof bits);
    __builtin_memcpy(&value, &bits, sizeof value);
    return value;
}

// Kinds 0 to 8 give an edge value, 9 to 127 a signed byte from -128 to 127, and the rest a full
// 32-bit value. Modes and flags are thus mostly small, yet any int32 can occur.
int32_t TakeInt(ByteSource& source) {
    constexpr int32_t kEdges[] = {0,
                                  1,
                                  2,
                                  -1,
                                  16,
                                  8,
                                  3,
                                  std::numeric_limits<int32_t>::min(),
                                  std::numeric_limits<int32_t>::max()};
    const uint8_t kind = TakeByte(source);
    if (kind < sizeof kEdges / sizeof kEdges[0]) return kEdges[kind];
    if (kind < 128) return static_cast<int8_t>(TakeByte(source));
    return static_cast<int32_t>(TakeU32(source));
}

// The text is built from the same values that go into the arrays, so a failure message shows
// exactly what was passed. Each band reads frequency, gain and Q in separate statements, which
// fixes the order in which they use up the input.
EqCall TakeEqCall(ByteSource& source) {
    EqCall eq{};
    eq.enable = TakeInt(source);
    eq.text = "AswfSetEQPrm(" + Number(eq.enable) + ",";
    for (int k = 0; k < 10; ++k) {
        eq.frequencies[k] = TakeDouble(source);
        eq.gains[k] = TakeDouble(source);
        eq.qs[k] = TakeDouble(source);
        eq.text += " {" + Number(eq.frequencies[k]) + ", " + Number(eq.gains[k]) + ", " +
                   Number(eq.qs[k]) + "}";
    }
    eq.text += ")";
    return eq;
}

namespace {

// Negative codes arrive converted to uint64_t, so cutting them to the low bytes keeps their two's
// complement form: -2 in three bytes is FE FF FF. A count of 0 writes nothing, which MakeWave
// relies on for a format chunk without extension.
void PutLE(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutChunkHeader(std::vector<uint8_t>& out, const char id[4], uint32_t size) {
    out.insert(out.end(), id, id + 4);
    PutLE(out, size, 4);
}

// The header states the size without the pad byte that RIFF puts after an odd chunk. Size 3
// therefore writes 8 header bytes and 4 body bytes, and a reader that forgets the pad loses its
// place.
void PutJunkChunk(std::vector<uint8_t>& out, uint32_t size) {
    PutChunkHeader(out, "junk", size);
    out.insert(out.end(), size + (size & 1u), 0x5A);
}

// One sample in [-1, 1] (or, for kSpecials, anything a float file may hold).
double MakeSample(Content content, uint64_t& random, int64_t frame, int channel, double step) {
    switch (content) {
        case Content::kSilence:
            return 0.0;
        case Content::kSine:
            // The channel number shifts the phase by one radian, so the two sides of a stereo file
            // differ and a swap of channels shows.
            return std::sin(step * static_cast<double>(frame) + channel);
        case Content::kNoise:
        case Content::kCentred:
            // The top 53 bits scaled by 2^-52 lie in [0, 2), so the result lies in [-1, 1) and
            // every step is exact in a double.
            return static_cast<double>(NextRandom(random) >> 11) * 0x1p-52 - 1.0;
        case Content::kExtremes:
            return (frame + channel) % 2 == 0 ? 1.0 : -1.0;
        case Content::kImpulses:
            return NextRandom(random) % 61 == 0 ? 1.0 : 0.0;
        case Content::kSpecials: {
            constexpr double kValues[] = {kNaN, kInf, -kInf, 1e308, -1e308, 5e-324, -0.0, 70000.0};
            const uint64_t pick = NextRandom(random);
            // Three draws in four are ordinary noise, so the special values sit among normal
            // samples. The low two bits make this choice and the bits from 8 up pick the value,
            // which keeps the two choices apart.
            if (pick % 4 != 0) return static_cast<double>(pick >> 11) * 0x1p-52 - 1.0;
            return kValues[(pick >> 8) % (sizeof kValues / sizeof kValues[0])];
        }
    }
    return 0.0;
}

// The scale is symmetric: at 16 bits, 1.0 gives 32767 and -1.0 gives -32767, so -32768 is never
// produced. NaN is replaced by 0 before the clamp because fmin returns its other operand for a
// NaN, which would turn it into full scale. Infinities end at the nearer limit.
int64_t IntegerCode(double sample, int bits) {
    const double top = std::ldexp(1.0, bits - 1) - 1.0;
    const double clamped = std::fmax(-1.0, std::fmin(1.0, std::isnan(sample) ? 0.0 : sample));
    return static_cast<int64_t>(std::round(clamped * top));
}

}  // namespace

// Any bytes give a usable choice, since each field is reduced to its range; rateCount must not be
// 0. The order of the reads is part of the input format: moving one changes what every saved input
// means. Frames run from 0 to maxFrames, and 0 is kept on purpose as the empty file.
WaveChoice TakeWaveChoice(ByteSource& source, const int32_t* rates, size_t rateCount,
                          int32_t maxFrames) {
    constexpr WaveChoice::Coding kCodings[] = {{1, 8}, {1, 16}, {1, 24}, {1, 32}, {3, 32}, {3, 64}};
    WaveChoice c{};
    c.coding = kCodings[TakeByte(source) % 6];
    c.channels = 1 + (TakeByte(source) & 1);
    c.rate = rates[TakeByte(source) % rateCount];
    c.frames = TakeU16(source) % (maxFrames + 1);
    c.layout = TakeByte(source);
    c.content = static_cast<Content>(TakeByte(source) % 7);
    c.seed = TakeU32(source);
    // The sine advances by 1/256 of a turn up to a whole turn per frame. Byte 0 gives a period of
    // 256 frames, byte 127 one of 2 frames, and byte 255 nearly the same value in each frame.
    c.step = 2.0 * 3.141592653589793 * (1 + TakeByte(source)) / 256.0;
    return c;
}

ScriptWave MakeScriptWave(ByteSource& source) {
    // From rates too low to hold one stretch block up to the largest vocal block.
    constexpr int32_t kRates[] = {1,     3,     24,    25,    100,   999,   8000,  11025,
                                  15999, 16000, 22050, 32000, 44100, 48000, 64000, 128000};
    return MakeWave(TakeWaveChoice(source, kRates, sizeof kRates / sizeof kRates[0], 3000));
}

// Builds the file image and, beside it, what the library must report about it. Both come from the
// same variables, so a change to the bytes written needs the matching change in valid, frameCount
// or codes, or correct output will be called a failure.
ScriptWave MakeWave(const WaveChoice& choice) {
    const WaveChoice::Coding coding = choice.coding;
    const int32_t channels = choice.channels;
    const int32_t rate = choice.rate;
    const int32_t frames = choice.frames;
    const uint8_t layout = choice.layout;
    const Content content = choice.content;
    uint64_t random = choice.seed;
    const double step = choice.step;

    const bool refused = (layout & 0x80) != 0;
    const bool claimsMore = (layout & 0x08) != 0;
    // When the header claims too much, the three bits of 0x70 set by how much: 1 to 113 frames,
    // for example 33 for layout 0x28. Two of these bits otherwise ask for extra junk chunks, so
    // those chunks are left out in this case.
    const uint32_t claimedExtra = claimsMore ? 1u + (layout & 0x70) : 0u;
    const uint32_t bytesPerSample = static_cast<uint32_t>(coding.bits) / 8;
    const uint32_t bytesPerFrame = bytesPerSample * static_cast<uint32_t>(channels);
    // A trailing partial frame is never counted; it cannot be combined with
    // a claim past the end, whose missing frames must read as silence.
    const uint32_t partial = !claimsMore && (layout & 0x04) != 0 ? bytesPerFrame - 1 : 0;

    ScriptWave wave{};
    // Empty files and three-channel files are the ones that AswfInit must answer with
    // ASWF_ERR_FORMAT.
    wave.valid = frames > 0 && !refused;
    wave.formatTag = coding.tag;
    wave.sampleRate = rate;
    wave.bitsPerSample = coding.bits;
    wave.channels = channels;
    // Claimed frames count as part of the length although their bytes are absent. An empty file
    // makes no such claim, and its data size is written as 0 to match.
    wave.frameCount = frames > 0 ? frames + static_cast<int32_t>(claimedExtra) : 0;
    // Only 8-bit and 16-bit integer files can come back code for code in an 8-bit or 16-bit
    // render. For other codings codes stays empty, and Render takes that as nothing to compare.
    const bool keepCodes = coding.tag == 1 && coding.bits <= 16;

    const uint32_t dataBytes = static_cast<uint32_t>(frames) * bytesPerFrame + partial;
    std::vector<uint8_t>& out = wave.bytes;
    // The headers, junk chunks and padding come to at most 85 bytes, so 96 spare bytes avoid a
    // second allocation.
    out.reserve(dataBytes + 96);
    if (keepCodes) wave.codes.reserve((static_cast<size_t>(frames) + claimedExtra) * channels);
    // The four zeros are the RIFF size, filled in at the end when the length is known.
    out.insert(out.end(), {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
    if ((layout & 0x02) != 0) PutJunkChunk(out, 3);
    const uint32_t extension = (layout & 0x01) != 0 ? 2 : 0;
    PutChunkHeader(out, "fmt ", 16 + extension);
    PutLE(out, static_cast<uint32_t>(coding.tag), 2);
    // A refused file has three channels: everything else about it is sound.
    PutLE(out, static_cast<uint32_t>(refused ? 3 : channels), 2);
    PutLE(out, static_cast<uint32_t>(rate), 4);
    PutLE(out, static_cast<uint32_t>(rate) * bytesPerFrame, 4);
    PutLE(out, bytesPerFrame, 2);
    PutLE(out, static_cast<uint32_t>(coding.bits), 2);
    PutLE(out, 0, static_cast<int>(extension));
    if ((layout & 0x10) != 0 && !claimsMore) PutJunkChunk(out, 1);

    // The size includes the partial frame, whose bytes are written, and the claimed frames, whose
    // bytes are not. 100 frames of 16-bit stereo with layout 0x08 declare 404 bytes and hold 400.
    PutChunkHeader(out, "data", frames > 0 ? dataBytes + claimedExtra * bytesPerFrame : 0);
    for (int64_t f = 0; f < frames; ++f) {
        // A centred file has one noise sample in both channels.
        const double shared = MakeSample(content, random, f, 0, step);
        for (int c = 0; c < channels; ++c) {
            double sample = content == Content::kCentred || c == 0
                                ? shared
                                : MakeSample(content, random, f, c, step);
            // The replacement comes after the sample has been drawn, so the random sequence does
            // not move and all other samples equal those of the same choice without it.
            if (f == choice.poisonFrame && c == choice.poisonChannel) sample = choice.poisonValue;
            if (coding.tag == 3 && coding.bits == 32) {
                const auto single = static_cast<float>(sample);
                uint32_t word;
                __builtin_memcpy(&word, &single, sizeof word);
                PutLE(out, word, 4);
            } else if (coding.tag == 3) {
                uint64_t word;
                __builtin_memcpy(&word, &sample, sizeof word);
                PutLE(out, word, 8);
            } else {
                const int64_t code = IntegerCode(sample, coding.bits);
                // WAV stores 8-bit samples unsigned with silence at 128. A sample of 0.5 scales to
                // 63.5, rounds to 64 and is stored as 192; codes keeps this stored form, not the
                // signed one.
                const int64_t stored = coding.bits == 8 ? code + 128 : code;
                PutLE(out, static_cast<uint64_t>(stored), static_cast<int>(bytesPerSample));
                if (keepCodes) wave.codes.push_back(static_cast<int32_t>(stored));
            }
        }
    }
    for (uint32_t i = 0; i < partial; ++i) out.push_back(static_cast<uint8_t>(NextRandom(random)));
    // The claimed frames must read as silence, so the expected codes are extended by silent ones
    // to the full frameCount. Render can then index any frame below that count.
    if (keepCodes) {
        const int32_t silence = coding.bits == 8 ? 128 : 0;
        wave.codes.insert(wave.codes.end(), claimedExtra * static_cast<uint32_t>(channels),
                          silence);
    }
    // A chunk after the data is never read as samples.
    if ((layout & 0x40) != 0 && !claimsMore) {
        // An odd data chunk needs its pad byte before the next header. Everything before the data
        // has even length, so the parity of the whole image is that of the data.
        if (out.size() % 2 != 0) out.push_back(0);
        PutJunkChunk(out, 7);
    }
    // The RIFF size leaves out its own field and the id before it, 8 bytes together. It describes
    // the bytes really present, even when the data chunk claims more.
    const auto riffSize = static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(riffSize >> (8 * i));
    return wave;
}

namespace {

constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
// Frames of work a script may cost in all (see FrameCost). A few blocks of
// every stage reach every state a script can set up (the file has at most
// 3000 frames); more only repeats them at the cost of the runs that would
// find the next.
constexpr int64_t kScriptFrames = 1 << 14;
constexpr int kScriptReopens = 3;

// The settings a script has made, as far as they decide whether a render
// must give the file's own codes back.
struct Settings {
    // These defaults must equal those of a fresh handle, because Reopen returns to them without
    // making any setting call.
    double speed = 1.0;
    double pitch = 1.0;
    double volume = 1.0;
    int32_t vcutMode = 0;
    int32_t eqEnabled = 0;
    // True while the channel matrix is exactly 1, 0, 0, 1.
    bool identity = true;
    bool high = false;  // the engine
};

// The comparisons are exact, so a NaN setting is never neutral. For a mono file the vocal mode and
// the channel matrix are taken to have no effect. The engine is left out: both must return the
// file's codes when nothing else is set.
bool IsNeutral(const Settings& s, int32_t channels) {
    const bool mono = channels == 1;
    return s.speed == 1.0 && s.pitch == 1.0 && s.volume == 1.0 && s.eqEnabled == 0 &&
           (s.vcutMode == 0 || mono) && (s.identity || mono);
}

struct Session {
    std::string path;
    const ScriptWave* wave;
    AswfHandle handle;
    Settings settings;
    int64_t nextPosition;           // where the last render ended
    int64_t framesLeft;             // render budget, so that no script runs long
    int reopensLeft;                // likewise: an open commits the whole window
    std::deque<std::string> trace;  // the last calls, for the failure message
};

// Callers note a call before making it, so the failing call is the last one in the trace. Twelve
// entries are kept.
void Note(Session& s, std::string call) {
    s.trace.push_back(std::move(call));
    if (s.trace.size() > 12) s.trace.pop_front();
}

std::string WithTrace(const Session& s, const std::string& failure) {
    std::string text = failure + "\n  after:";
    for (const std::string& call : s.trace) text += "\n    " + call;
    return text;
}

// What one output frame may cost, in frames of work. The pitch stage reads
// pitch stretched frames for each. A stretch block (1/25 s of output) that
// lands somewhere new has the vocal stage compute a whole block of its own
// around its input, however few frames it needs: at a rate of a few hertz
// that is over a thousand frames of work per output frame, and a script
// of such renders ran for thirteen seconds.
int64_t FrameCost(const Session& s) {
    return WorkPerFrame(s.settings.speed, s.settings.pitch, s.settings.vcutMode, s.settings.high,
                        s.wave->channels, s.wave->sampleRate);
}

// Most cases aim at places where a reader can go wrong: around the end of the file, at both ends
// of int32, before frame 0, exactly where the last render stopped, or up to 63 frames off that.
// With 100 frames and small at -5, case 1 gives 95. The sums are made in 64 bits and clamped at
// the end, so none of them wraps.
int32_t TakePosition(Session& s, ByteSource& source) {
    const int64_t frames = s.wave->frameCount;
    const int64_t small = static_cast<int16_t>(TakeU16(source));
    int64_t position = 0;
    switch (TakeByte(source) % 8) {
        case 0:
            position = small;
            break;
        case 1:
            position = frames + small % 512;
            break;
        case 2:
            position = kInt32Max - (small & 0x1FFF);
            break;
        case 3:
            position = kInt32Min + (small & 0x1FFF);
            break;
        case 4:
            return static_cast<int32_t>(TakeU32(source));
        case 5:
            position = s.nextPosition;
            break;
        case 6:
            position = -(small & 0x3FF);
            break;
        default:
            position = s.nextPosition + small % 64;
            break;
    }
    return static_cast<int32_t>(std::clamp<int64_t>(position, kInt32Min, kInt32Max));
}

// Kinds below 18 ask for nothing: zero, a negative count down to -255, or the int32 minimum. The
// next ones ask for 1 to 64 frames and the rest for 0 to 4096.
int32_t TakeCount(ByteSource& source) {
    const uint8_t kind = TakeByte(source);
    if (kind < 8) return 0;
    if (kind < 16) return -static_cast<int32_t>(TakeByte(source));
    if (kind < 18) return kInt32Min;
    if (kind < 100) return 1 + TakeByte(source) % 64;
    return TakeU16(source) % 4097;
}

int32_t TakeBits(ByteSource& source) {
    const uint8_t kind = TakeByte(source);
    if (kind < 96) return 16;
    if (kind < 192) return 8;
    return TakeInt(source);
}

int32_t TakeChannels(ByteSource& source) {
    const uint8_t kind = TakeByte(source);
    if (kind < 96) return 2;
    if (kind < 192) return 1;
    return TakeInt(source);
}

std::string Render(Session& s, ByteSource& source) {
    // Braces fix the order of evaluation from left to right, so position, count, bits and channels
    // use up the input in this order. Ordinary call parentheses would not promise that.
    Request r{TakePosition(s, source), TakeCount(source), TakeBits(source), TakeChannels(source)};
    const int64_t cost = FrameCost(s);
    if (r.count > 0) {
        // The count is cut to what the budget still pays for, but not below 1. With 100 frames
        // left at a cost of 3, at most 33 are rendered and 99 charged. The one-frame minimum may
        // push the budget below zero, which ends the loop in RunScript.
        r.count = static_cast<int32_t>(
            std::min<int64_t>(r.count, std::max<int64_t>(1, s.framesLeft / cost)));
    }
    Note(s, Describe(r));
    std::vector<int32_t> codes;
    if (std::string failure = RenderGuarded(s.handle, r, &codes); !failure.empty()) return failure;
    if (r.count > 0) {
        // Summed in 64 bits, since a render close to the int32 maximum can end beyond it;
        // TakePosition clamps the value when it is used again.
        s.nextPosition = int64_t{r.position} + r.count;
        s.framesLeft -= r.count * cost;
    }
    const ScriptWave& wave = *s.wave;
    if (!wave.valid) return CheckAllSilence(r, codes);
    if (!IsNeutral(s.settings, wave.channels) || wave.codes.empty()) return "";
    // Neutral: the file's own codes, in the coding they came in.
    const bool wide = r.bits == 16;
    // The codes are compared only at the file's own depth. An 8-bit file in a 16-bit render, or
    // the reverse, passes through a conversion that this model does not predict.
    if (wide != (wave.bitsPerSample == 16)) return "";
    return CheckCodes(r, codes, [&](int64_t frame, int channel, int32_t* want) {
        *want = SilenceCode(r.bits);
        // Frames outside the file and channels it does not have are expected to hold the silence
        // code, so a neutral render may start before frame 0 or run past the end.
        if (frame < 0 || frame >= wave.frameCount || channel >= wave.channels) return true;
        *want = wave.codes[static_cast<size_t>(frame * wave.channels + channel)];
        return true;
    });
}

// A handle is required even when the file is refused, and its format must then read as all zeros.
// Step also uses this for a plain format check, passing in the result an open would have given.
std::string CheckOpened(Session& s, int32_t result) {
    const ScriptWave& wave = *s.wave;
    if (s.handle == nullptr) return "AswfInit stored no handle";
    const int32_t expected = wave.valid ? ASWF_OK : ASWF_ERR_FORMAT;
    if (result != expected) {
        return "AswfInit returned " + Number(result) + ", expected " + Number(expected);
    }
    Format format;
    if (std::string failure = GetFormatChecked(s.handle, &format); !failure.empty()) return failure;
    const Format want = wave.valid ? Format{wave.formatTag, wave.sampleRate, wave.bitsPerSample,
                                            wave.channels, wave.frameCount}
                                   : Format{0, 0, 0, 0, 0};
    if (!SameFormat(format, want)) {
        return "AswfGetFormat gave " + FormatText(format) + ", expected " + FormatText(want);
    }
    return "";
}

std::string Reopen(Session& s) {
    Note(s, "AswfExit, AswfInit");
    if (const int32_t result = AswfExit(s.handle); result != ASWF_OK) {
        return "AswfExit returned " + Number(result);
    }
    // Cleared so that CheckOpened notices if AswfInit stores nothing, instead of finding the old
    // pointer. The render budget, the reopen count and the trace carry on, so reopening buys a
    // script no extra work.
    s.handle = nullptr;
    s.settings = Settings{};
    s.nextPosition = 0;
    return CheckOpened(s, AswfInit(&s.handle, s.path.c_str()));
}

std::string Expect(int32_t result, int32_t expected, const std::string& call) {
    if (result == expected) return "";
    return call + " returned " + Number(result) + ", expected " + Number(expected);
}

// Decodes and makes one call. Values 11 to 15 fall to the default, so five selectors in sixteen
// render. Each setting case also updates the model, and leaving that out would make Render expect
// the wrong codes later.
std::string Step(Session& s, ByteSource& source) {
    const AswfHandle h = s.handle;
    switch (TakeByte(source) % 16) {
        case 0: {
            const double ll = TakeDouble(source), lr = TakeDouble(source);
            const double rl = TakeDouble(source), rr = TakeDouble(source);
            const std::string call = "AswfSetCh(" + Number(ll) + ", " + Number(lr) + ", " +
                                     Number(rl) + ", " + Number(rr) + ")";
            Note(s, call);
            s.settings.identity = ll == 1.0 && lr == 0.0 && rl == 0.0 && rr == 1.0;
            return Expect(AswfSetCh(h, ll, lr, rl, rr), ASWF_OK, call);
        }
        case 1: {
            const EqCall eq = TakeEqCall(source);
            Note(s, eq.text);
            s.settings.eqEnabled = eq.enable;
            return Expect(AswfSetEQPrm(h, eq.enable, eq.frequencies, eq.gains, eq.qs), ASWF_OK,
                          eq.text);
        }
        case 2: {
            const double ratio = TakeDouble(source);
            const std::string call = "AswfSetPitch(" + Number(ratio) + ")";
            Note(s, call);
            // A NaN fails both comparisons and so counts as out of range. A refused ratio leaves
            // the model as it was, which requires that the library keeps its previous pitch too.
            const bool inRange = ratio >= 0.25 && ratio <= 4.0;
            if (inRange && s.wave->valid) s.settings.pitch = ratio;
            return Expect(AswfSetPitch(h, ratio), inRange ? ASWF_OK : ASWF_ERR_PITCH, call);
        }
        case 3: {
            const double ratio = TakeDouble(source);
            const std::string call = "AswfSetSpeed(" + Number(ratio) + ")";
            Note(s, call);
            // Every ratio is recorded, even NaN or a negative one, because the call must return
            // ASWF_OK for all of them. Anything other than 1.0 stops the comparison with the
            // file's codes.
            s.settings.speed = ratio;
            return Expect(AswfSetSpeed(h, ratio), ASWF_OK, call);
        }
        case 4: {
            const int32_t mode = TakeInt(source);
            const double low = TakeDouble(source), high = TakeDouble(source);
            const double limit = TakeDouble(source);
            const std::string call = "AswfSetVcut(" + Number(mode) + ", " + Number(low) + ", " +
                                     Number(high) + ", " + Number(limit) + ")";
            Note(s, call);
            s.settings.vcutMode = mode;
            return Expect(AswfSetVcut(h, mode, low, high, limit), ASWF_OK, call);
        }
        case 5: {
            const double gain = TakeDouble(source);
            const std::string call = "AswfSetVolume(" + Number(gain) + ")";
            Note(s, call);
            s.settings.volume = gain;
            return Expect(AswfSetVolume(h, gain), ASWF_OK, call);
        }
        case 6:
            Note(s, "AswfClrSts()");
            return Expect(AswfClrSts(h), ASWF_OK, "AswfClrSts()");
        case 7: {
            Note(s, "AswfGetFormat");
            return CheckOpened(s, s.wave->valid ? ASWF_OK : ASWF_ERR_FORMAT);
        }
        case 8: {
            // A null buffer must give ASWF_OK for any position and count. It neither moves
            // nextPosition nor uses up the budget, so the next continuing render still follows the
            // last real one.
            const int32_t position = TakePosition(s, source), count = TakeCount(source);
            const std::string call = "AswfGetData(null buffer, position " + Number(position) +
                                     ", count " + Number(count) + ")";
            Note(s, call);
            return Expect(AswfGetData(h, nullptr, position, count, 16, 2), ASWF_OK, call);
        }
        case 9:
            // Rare: a fresh handle on the same file starts from the defaults.
            // A few per script: at 128 kHz of 64-bit stereo each open fills
            // a 20 MB window, and a script of reopens ran for seconds.
            if (TakeByte(source) < 16 && s.reopensLeft > 0) {
                --s.reopensLeft;
                return Reopen(s);
            }
            return "";
        case 10: {
            // Either engine, now and then a refused mode.
            const uint8_t kind = TakeByte(source);
            const int32_t mode = kind < 120   ? ASWF_QUALITY_HIGH
                                 : kind < 240 ? ASWF_QUALITY_EXACT
                                              : TakeInt(source);
            const std::string call = "AswfSetQuality(" + Number(mode) + ")";
            Note(s, call);
            const bool known = mode == ASWF_QUALITY_EXACT || mode == ASWF_QUALITY_HIGH;
            // A refused mode must leave the engine unchanged, so the model keeps its old value.
            if (known) s.settings.high = mode == ASWF_QUALITY_HIGH;
            return Expect(AswfSetQuality(h, mode), known ? ASWF_OK : ASWF_ERR_ARG, call);
        }
        default:
            return Render(s, source);
    }
}

// Closes the handle after success and failure alike. An earlier failure is kept over one from
// AswfExit, as it is nearer the cause.
std::string Finish(Session& s, std::string failure) {
    if (s.handle != nullptr) {
        const int32_t result = AswfExit(s.handle);
        if (failure.empty() && result != ASWF_OK) failure = "AswfExit returned " + Number(result);
    }
    return failure.empty() ? failure : WithTrace(s, failure);
}

}  // namespace

// The rounded-up pitch, times the vocal blocks that go into 1/25 s when speed and vocal mode are
// both active on stereo. At 44100 Hz with the exact engine and pitch 2.5 this is 3 * (4096 / 1764)
// = 6. Below 25 Hz the divisor would be 0 and is raised to 1, so at 1 Hz a frame costs at least
// 1024.
int64_t WorkPerFrame(double speed, double pitch, int32_t vcutMode, bool high, int32_t channels,
                     int32_t sampleRate) {
    int64_t perFrame = static_cast<int64_t>(std::ceil(std::max(1.0, pitch)));
    if (speed != 1.0 && vcutMode != 0 && channels == 2) {
        perFrame *= std::max<int64_t>(
            1, VocalBlockFrames(sampleRate, high) / std::max<int64_t>(1, sampleRate / 25));
    }
    return perFrame;
}

// The block doubles at each rate limit, and a rate equal to a limit takes the larger size. The
// high-quality engine has four times as much: 16384 instead of 4096 at 44100 Hz.
int64_t VocalBlockFrames(int32_t sampleRate, bool high) {
    const int64_t block = sampleRate < 16000    ? 1024
                          : sampleRate < 32000  ? 2048
                          : sampleRate < 64000  ? 4096
                          : sampleRate < 128000 ? 8192
                                                : 16384;
    return block * (high ? 4 : 1);
}

std::string RunScript(const std::string& path, const ScriptWave& wave, ByteSource& source,
                      int maxCalls) {
    // The values follow the order of the fields in Session, so a new field must be added in both
    // places. Only a pointer to the wave is kept, and the wave has to outlive the run.
    Session s{path, &wave, nullptr, Settings{}, 0, kScriptFrames, kScriptReopens, {}};
    Note(s, "AswfInit");
    std::string failure = CheckOpened(s, AswfInit(&s.handle, path.c_str()));
    for (int call = 0; failure.empty() && call < maxCalls && s.framesLeft > 0; ++call) {
        // Without this stop, used-up input would read as zeros and repeat case 0 until maxCalls.
        if (IsExhausted(source)) break;
        failure = Step(s, source);
    }
    return Finish(s, failure);
}

std::string RunScriptInput(MemoryFile& file, const uint8_t* data, size_t size) {
    ByteSource source = MakeByteSource(data, size);
    const ScriptWave wave = MakeScriptWave(source);
    // If the file cannot be written there is nothing to test, so the input counts as passed.
    if (!file.Write(wave.bytes.data(), wave.bytes.size())) return "";
    return RunScript(file.Path(), wave, source, 256);
}

// A splitmix64 generator whose whole state is the caller's variable, so the same seed gives the
// same file again. The state moves by an odd constant and passes through all 64-bit values before
// repeating, so seed 0 works like any other.
uint64_t NextRandom(uint64_t& state) {
    state += 0x9E3779B97F4A7C15ULL;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

}  // namespace aswf::fuzz
