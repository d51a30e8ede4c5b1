// The fuzz harnesses' scripts and file probes, run from seeded pseudo-random
// bytes for a bounded number of rounds. A failure names its seed;
// ASWF_REPLAY_SEED=<seed> replays that one round alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "call_script.h"
#include "wav_builder.h"

namespace aswf::test {
namespace {

std::vector<uint8_t> RandomBytes(uint64_t seed, size_t minSize, size_t maxSize) {
    uint64_t state = seed;
    std::vector<uint8_t> bytes(minSize + fuzz::NextRandom(state) % (maxSize - minSize + 1));
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(fuzz::NextRandom(state) >> 56);
    return bytes;
}

// The seeds of one shard, or the one seed the environment asks for.
std::vector<uint64_t> SeedsFor(uint64_t first, uint64_t count) {
    if (const char* only = std::getenv("ASWF_REPLAY_SEED")) {
        const uint64_t seed = std::strtoull(only, nullptr, 10);
        if (seed >= first && seed < first + count) return {seed};
        return {};
    }
    std::vector<uint64_t> seeds;
    for (uint64_t i = 0; i < count; ++i) seeds.push_back(first + i);
    return seeds;
}

std::string RunSeed(const TempDir& dir, uint64_t seed) {
    const std::vector<uint8_t> bytes = RandomBytes(seed, 32, 600);
    fuzz::ByteSource source = fuzz::MakeByteSource(bytes.data(), bytes.size());
    const fuzz::ScriptWave wave = fuzz::MakeScriptWave(source);
    const std::string path = dir.Write("script.wav", wave.bytes);
    return fuzz::RunScript(path, wave, source, 48);
}

// Shards, so that the rounds spread over the test runner's jobs.
constexpr uint64_t kScriptRounds = 120;

class ScriptReplay : public ::testing::TestWithParam<uint64_t> {};

TEST_P(ScriptReplay, EveryPromiseHolds) {
    TempDir dir;
    for (const uint64_t seed : SeedsFor(GetParam() * kScriptRounds, kScriptRounds)) {
        const std::string failure = RunSeed(dir, seed);
        ASSERT_TRUE(failure.empty())
            << "seed " << seed << " (ASWF_REPLAY_SEED=" << seed << "): " << failure;
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, ScriptReplay, ::testing::Range<uint64_t>(0, 4));

std::vector<uint8_t> Zeros(size_t n) { return std::vector<uint8_t>(n, 0); }

// Headers that the walk must refuse, or accept and then render safely.
TEST(HeaderReplay, MalformedHeadersOpenSafelyOrNotAtAll) {
    const WavFormat stereo16{1, 2, 8000, 16};
    const struct {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"empty", {}},
        {"RIFF only", {'R', 'I', 'F', 'F'}},
        {"fmt cut short", WavImage().RawChunk("fmt ", 16, Zeros(6)).Bytes()},
        {"fmt of 15 bytes", WavImage().RawChunk("fmt ", 15, Zeros(16)).Data(Zeros(8)).Bytes()},
        {"fmt after data", WavImage().Data(Zeros(8)).Fmt(stereo16).Bytes()},
        {"chunk of 0xFFFFFFFF bytes",
         WavImage().Fmt(stereo16).RawChunk("junk", 0xFFFFFFFFu, {}).Bytes()},
        {"data claims 2^31 - 1 bytes",
         WavImage().Fmt(stereo16).RawChunk("data", 0x7FFFFFFFu, Zeros(8)).Bytes()},
        {"data claims 0x80000000 bytes",
         WavImage().Fmt(stereo16).RawChunk("data", 0x80000000u, Zeros(8)).Bytes()},
        {"one byte of 16-bit stereo data",
         WavImage().Fmt(stereo16).RawChunk("data", 1, {7}).Bytes()},
        {"a partial frame only",
         WavImage().Fmt({3, 2, 8000, 64}).RawChunk("data", 15, Zeros(15)).Bytes()},
        {"sample rate 1", WavImage().Fmt({1, 1, 1, 8}).Data({0, 255, 0, 255}).Bytes()},
        {"sample rate 1 MHz", WavImage().Fmt({1, 2, 1000000, 16}).Data(Zeros(4000)).Bytes()},
        {"sample rate 2^31 - 1", WavImage().Fmt({1, 1, 2147483647, 8}).Data(Zeros(4)).Bytes()},
        {"bits 65535", WavImage().Fmt({1, 2, 8000, 65535}).Data(Zeros(8)).Bytes()},
        {"channels 0", WavImage().Fmt({1, 0, 8000, 16}).Data(Zeros(8)).Bytes()},
        {"float NaNs at full width",
         WavImage().Fmt({3, 2, 8000, 64}).Data(std::vector<uint8_t>(64, 0xFF)).Bytes()},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string failure = fuzz::ProbeFile(dir.Write("h.wav", c.file));
        EXPECT_TRUE(failure.empty()) << c.name << ": " << failure;
    }
}

// A canonical header with seeded bytes changed; the rate's high bytes stay,
// so that no round allocates a window of gigabytes.
TEST(HeaderReplay, MutatedHeadersOpenSafelyOrNotAtAll) {
    const std::vector<uint8_t> base =
        WavImage().Fmt({1, 2, 8000, 16}).Data(Zeros(64)).Chunk("tail", Zeros(5)).Bytes();
    TempDir dir;
    for (const uint64_t seed : SeedsFor(1000, 300)) {
        uint64_t state = seed;
        std::vector<uint8_t> file = base;
        const int changes = 1 + static_cast<int>(fuzz::NextRandom(state) % 4);
        for (int i = 0; i < changes; ++i) {
            const uint64_t r = fuzz::NextRandom(state);
            const size_t at = static_cast<size_t>(r % 48);
            if (at == 26 || at == 27) continue;
            file[at] = static_cast<uint8_t>(r >> 56);
        }
        if (fuzz::NextRandom(state) % 4 == 0)
            file.resize(static_cast<size_t>(fuzz::NextRandom(state) % file.size()));
        const std::string failure = fuzz::ProbeFile(dir.Write("m.wav", file));
        ASSERT_TRUE(failure.empty())
            << "seed " << seed << " (ASWF_REPLAY_SEED=" << seed << "): " << failure;
    }
}

}  // namespace
}  // namespace aswf::test
