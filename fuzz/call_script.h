// Hostile use of the public interface, driven by a byte string: the fuzz
// harnesses take the bytes from the fuzzer, the replay test from a seeded
// generator, so both exercise the same calls and check the same promises.
// Every call is checked against what the interface promises for any input
// (result codes, no byte written outside the codes asked for, silence where
// the signal has none); the first broken promise ends the run with a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "aswf.h"
#include "memory_file.h"

namespace aswf::fuzz {

// The script's values, read in order; past the end every read yields zero
// bits, so any byte string is a complete script.
struct ByteSource {
    const uint8_t* data;
    size_t size;
    size_t next;
};

ByteSource MakeByteSource(const uint8_t* data, size_t size);
bool IsExhausted(const ByteSource& source);
uint8_t TakeByte(ByteSource& source);
uint16_t TakeU16(ByteSource& source);
uint32_t TakeU32(ByteSource& source);
uint64_t TakeU64(ByteSource& source);
// Mostly values at the edges of what the stages take (0, 1, 0.25, 4 and
// just beyond, NaN, infinities, extremes); kinds from 220 on are any bit
// pattern, so that a hand-made input can name an exact value.
double TakeDouble(ByteSource& source);
// Small values and the extremes of int32.
int32_t TakeInt(ByteSource& source);

// An AswfSetEQPrm call's arguments, read in the order both harnesses read
// them, and the call as the failure messages show it.
struct EqCall {
    int32_t enable;
    double frequencies[10];
    double gains[10];
    double qs[10];
    std::string text;
};
EqCall TakeEqCall(ByteSource& source);

// splitmix64: a seed gives the same values on every platform.
uint64_t NextRandom(uint64_t& state);

// A small valid file, or on request one the library must refuse, whose
// coding, rate, length, chunk layout and contents come from the source.
// codes holds the file's interleaved integer codes, with the silence code for
// frames the data chunk claims but the file lacks, when the file is 8- or
// 16-bit integer PCM (the codings a neutral render gives back exactly).
struct ScriptWave {
    std::vector<uint8_t> bytes;
    bool valid;
    int32_t formatTag;
    int32_t sampleRate;
    int32_t bitsPerSample;
    int32_t channels;
    int32_t frameCount;
    std::vector<int32_t> codes;
};

ScriptWave MakeScriptWave(ByteSource& source);

enum class Content { kSilence, kSine, kNoise, kExtremes, kCentred, kImpulses, kSpecials };

// What MakeScriptWave reads from its bytes, so that another harness can
// choose the file its own way. A float file may carry one chosen value
// (NaN, an infinity) at one sample in place of what the content gives.
struct WaveChoice {
    struct Coding {
        int32_t tag, bits;
    };
    Coding coding;
    int32_t channels;
    int32_t rate;
    int32_t frames;
    uint8_t layout;  // junk chunks, a refused file, a claim past the end
    Content content;
    uint32_t seed;
    double step;
    int64_t poisonFrame = -1;
    int poisonChannel = 0;
    double poisonValue = 0.0;
};

// The coding, channels, rate (from rates), length (up to maxFrames), layout
// and contents, in the order MakeScriptWave reads them.
WaveChoice TakeWaveChoice(ByteSource& source, const int32_t* rates, size_t rateCount,
                          int32_t maxFrames);
ScriptWave MakeWave(const WaveChoice& choice);

// What one output frame costs in frames of work under these settings: the
// pitch's stretched frames and, while the vocal stage runs under a stretch,
// a vocal block for each stretch block it may start.
// The frames of one vocal block (see AswfSetVcut), four times as many with
// the high engine.
int64_t VocalBlockFrames(int32_t sampleRate, bool high);
int64_t WorkPerFrame(double speed, double pitch, int32_t vcutMode, bool high, int32_t channels,
                     int32_t sampleRate);

// Opens path, checks the handle against wave and runs up to maxCalls calls
// read from source on it. Returns "" when every promise held.
std::string RunScript(const std::string& path, const ScriptWave& wave, ByteSource& source,
                      int maxCalls);

// One run of the script harness: the file the first bytes choose, then up
// to 256 calls. A file that cannot be written is no failure ("" then too).
std::string RunScriptInput(MemoryFile& file, const uint8_t* data, size_t size);

}  // namespace aswf::fuzz
