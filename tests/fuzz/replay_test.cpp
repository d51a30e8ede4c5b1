// The fuzz harnesses' scripts and file probes, run from seeded pseudo-random
// bytes for a bounded number of rounds, and every input of the committed
// corpora (fuzz/corpus/header, fuzz/corpus/script and fuzz/corpus/cut)
// through the very function its harness runs, so that whatever a campaign
// found stays a test.
// A failure names its seed or file; ASWF_REPLAY_SEED=<seed> replays that one
// round alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "call_script.h"
#include "cut_check.h"
#include "header_check.h"
#include "memory_file.h"
#include "wav_builder.h"

namespace aswf::test {
namespace {

// The first draw chooses the size, from the minimum up to and including the maximum, and each byte
// then takes the top eight bits of a further draw. The same seed therefore gives the same bytes.
// The maximum must not be below the minimum.
std::vector<uint8_t> RandomBytes(uint64_t seed, size_t minSize, size_t maxSize) {
    uint64_t state = seed;
    std::vector<uint8_t> bytes(minSize + fuzz::NextRandom(state) % (maxSize - minSize + 1));
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(fuzz::NextRandom(state) >> 56);
    return bytes;
}

// The seeds of one shard, or the one seed the environment asks for.
std::vector<uint64_t> SeedsFor(uint64_t first, uint64_t count) {
    // A seed outside this range returns an empty list, so the other shards run no rounds and pass.
    // Seed 250, for example, runs only in the shard that covers 240 to 359. Text that is not a
    // number reads as 0 and selects seed 0.
    if (const char* only = std::getenv("ASWF_REPLAY_SEED")) {
        const uint64_t seed = std::strtoull(only, nullptr, 10);
        if (seed >= first && seed < first + count) return {seed};
        return {};
    }
    std::vector<uint64_t> seeds;
    for (uint64_t i = 0; i < count; ++i) seeds.push_back(first + i);
    return seeds;
}

std::string RunSeed(fuzz::MemoryFile& file, uint64_t seed) {
    const std::vector<uint8_t> bytes = RandomBytes(seed, 32, 600);
    fuzz::ByteSource source = fuzz::MakeByteSource(bytes.data(), bytes.size());
    // The wave is made from the front of the bytes and the script reads on from there through the
    // same source. Swapping the two steps would change what every seed means.
    const fuzz::ScriptWave wave = fuzz::MakeScriptWave(source);
    if (!file.Write(wave.bytes.data(), wave.bytes.size())) return "cannot write the memory file";
    return fuzz::RunScript(file.Path(), wave, source, 48);
}

// An empty result means success, as in the other helpers here. The check receives the bytes
// besides the path, so it can compare what was opened with what was written.
std::string CheckBytes(fuzz::MemoryFile& file, const std::vector<uint8_t>& bytes) {
    if (!file.Write(bytes.data(), bytes.size())) return "cannot write the memory file";
    return fuzz::CheckWaveFile(file.Path(), bytes.data(), bytes.size());
}

// Shards, so that the rounds spread over the test runner's jobs.
constexpr uint64_t kScriptRounds = 120;

class ScriptReplay : public ::testing::TestWithParam<uint64_t> {};

TEST_P(ScriptReplay, EveryPromiseHolds) {
    fuzz::MemoryFile file;
    // Shard n covers seeds n * 120 to n * 120 + 119, so shard 3 ends at 479. The first failure
    // ends the shard.
    for (const uint64_t seed : SeedsFor(GetParam() * kScriptRounds, kScriptRounds)) {
        const std::string failure = RunSeed(file, seed);
        ASSERT_TRUE(failure.empty())
            << "seed " << seed << " (ASWF_REPLAY_SEED=" << seed << "): " << failure;
    }
}

// The end of the range is excluded, which gives shards 0 to 3 and seeds 0 to 479 without gaps or
// overlaps.
INSTANTIATE_TEST_SUITE_P(Shards, ScriptReplay, ::testing::Range<uint64_t>(0, 4));

// The cut harness from seeded bytes: any bytes choose a file and a script.
constexpr uint64_t kCutRounds = 100;

class CutReplay : public ::testing::TestWithParam<uint64_t> {};

TEST_P(CutReplay, CutsAndHandlesGiveTheSameCodes) {
    fuzz::CutFiles files;
    for (const uint64_t seed : SeedsFor(50000 + GetParam() * kCutRounds, kCutRounds)) {
        const std::vector<uint8_t> bytes = RandomBytes(seed, 16, 400);
        const std::string failure = fuzz::RunCutInput(files, bytes.data(), bytes.size());
        ASSERT_TRUE(failure.empty())
            << "seed " << seed << " (ASWF_REPLAY_SEED=" << seed << "): " << failure;
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, CutReplay, ::testing::Range<uint64_t>(0, 4));

std::vector<uint8_t> Zeros(size_t n) { return std::vector<uint8_t>(n, 0); }

// Headers that the walk must refuse, or accept and then render safely.
TEST(HeaderReplay, MalformedHeadersOpenSafelyOrNotAtAll) {
    const WavFormat stereo16{1, 2, 8000, 16};
    // RawChunk takes the size the header claims separately from the bytes that follow, so the two
    // can disagree: the cut-short format chunk claims 16 bytes and has 6. The partial frame has 15
    // bytes where two 64-bit channels need 16.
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
    fuzz::MemoryFile file;
    for (const auto& c : cases) {
        const std::string failure = CheckBytes(file, c.file);
        EXPECT_TRUE(failure.empty()) << c.name << ": " << failure;
    }
}

// A canonical header with seeded bytes changed; the rate's high bytes stay,
// so that no round allocates a window of gigabytes.
TEST(HeaderReplay, MutatedHeadersOpenSafelyOrNotAtAll) {
    const std::vector<uint8_t> base =
        WavImage().Fmt({1, 2, 8000, 16}).Data(Zeros(64)).Chunk("tail", Zeros(5)).Bytes();
    fuzz::MemoryFile memory;
    // Seeds 1000 to 1299 do not overlap those of the script shards, so a replayed seed selects a
    // round in one of the two tests only.
    for (const uint64_t seed : SeedsFor(1000, 300)) {
        uint64_t state = seed;
        std::vector<uint8_t> file = base;
        const int changes = 1 + static_cast<int>(fuzz::NextRandom(state) % 4);
        for (int i = 0; i < changes; ++i) {
            const uint64_t r = fuzz::NextRandom(state);
            // The first 44 bytes are the headers up to the start of the data, so positions 0 to 47
            // also reach the first four data bytes. The position comes from the low end of the
            // draw and the new value from its top byte.
            const size_t at = static_cast<size_t>(r % 48);
            // The sample rate occupies bytes 24 to 27, lowest first. Keeping the upper two at 0
            // limits that field to 65535. A skipped position still uses up its change, so a round
            // may alter fewer bytes than it drew.
            if (at == 26 || at == 27) continue;
            file[at] = static_cast<uint8_t>(r >> 56);
        }
        // About one round in four is also cut to a length from 0 to one byte less than the full
        // file, which can end it inside a header.
        if (fuzz::NextRandom(state) % 4 == 0)
            file.resize(static_cast<size_t>(fuzz::NextRandom(state) % file.size()));
        const std::string failure = CheckBytes(memory, file);
        ASSERT_TRUE(failure.empty())
            << "seed " << seed << " (ASWF_REPLAY_SEED=" << seed << "): " << failure;
    }
}

// The files of one corpus, in name order; a missing or empty folder fails
// rather than passing on nothing.
std::vector<std::filesystem::path> CorpusFiles(const std::string& harness) {
    const std::filesystem::path dir = std::filesystem::path(ASWF_FUZZ_CORPUS_DIR) / harness;
    std::vector<std::filesystem::path> files;
    // With an error code the iterator does not throw on a missing folder but yields no entries.
    // The caller must therefore check for an empty list.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    // Directory iteration has no specified order, and sorting makes each run visit the files in
    // the same sequence.
    std::sort(files.begin(), files.end());
    return files;
}

// Binary mode keeps line-end bytes as they are, and the stream buffer iterator does not skip white
// space. A file that cannot be opened reads as empty.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Inputs of the cut corpus for faults of the library, made by hand (known-*
// were found before the harness, found-* by its first campaign), each a
// test of its own so that a failure names the fault. Until the library's
// fixes are in, these fail.
struct KnownFault {
    const char* test;
    const char* file;
};

constexpr KnownFault kKnownFaults[] = {
    // Exact engine, 44.1 kHz stereo: requests of 441 frames differ from
    // one request from frame 3528 on.
    {"ExactSpeed0_5Pitch2_7", "known-exact-speed0.5-pitch2.7-cuts441"},
    {"ExactSpeed0_08Pitch3_95", "known-exact-speed0.08-pitch3.95-cuts441"},
    // Exact engine, the file played backwards at negative positions:
    // requests of 7 frames differ from one request.
    {"ExactSpeedMinus1Pitch0_5", "known-exact-speed-1-pitch0.5-cuts7"},
    // High engine: [0, 4000) in one request or in 3900 + 100, then both
    // seek back to 3700; the renders after the seek differ.
    {"HighSpeed0_8Pitch0_5SeekBack", "known-high-speed0.8-pitch0.5-seek-back"},
    {"High8kMonoPitch0_25SeekBack", "known-high-8k-mono-pitch0.25-seek-back"},
    // High engine, 8 kHz stereo float at speed 0.8: one NaN sample changes
    // the output to the end of the file.
    {"HighNanSpreads", "known-high-nan-spreads"},
    // Exact engine with the stretch bypassed (speed 1), pitch 0.5: frame -3
    // is silence in one request over [-10, 10) and the file's start in
    // requests of one frame.
    {"ExactSpeed1Pitch0_5BeforeZero", "found-exact-speed1-pitch0.5-before-0-cuts1"},
    // Exact engine, speed 2, pitch 1.5: after [0, 844), a jump to -1000,
    // where the stretch block in hand plays on; one request and requests
    // of one frame differ from the second frame.
    {"ExactSpeed2Pitch1_5JumpBeforeZero", "found-exact-speed2-pitch1.5-jump-before-0-cuts1"},
};

void PrintTo(const KnownFault& k, std::ostream* out) { *out << k.file; }

bool IsKnownFault(const std::filesystem::path& path) {
    return std::any_of(std::begin(kKnownFaults), std::end(kKnownFaults),
                       [&](const KnownFault& k) { return path.filename() == k.file; });
}

class CorpusReplay : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusReplay, EveryInputKeepsEveryPromise) {
    const std::string harness = GetParam();
    const std::vector<std::filesystem::path> files = CorpusFiles(harness);
    ASSERT_FALSE(files.empty()) << "no corpus in " << ASWF_FUZZ_CORPUS_DIR << "/" << harness;
    fuzz::MemoryFile file;
    ASSERT_FALSE(file.Path().empty()) << "no memory file";
    fuzz::CutFiles cutFiles;
    for (const auto& path : files) {
        if (harness == "cut" && IsKnownFault(path)) continue;
        const std::vector<uint8_t> bytes = ReadBytes(path);
        const std::string failure =
            harness == "header"   ? fuzz::RunHeaderInput(file, bytes.data(), bytes.size())
            : harness == "script" ? fuzz::RunScriptInput(file, bytes.data(), bytes.size())
                                  : fuzz::RunCutInput(cutFiles, bytes.data(), bytes.size());
        EXPECT_TRUE(failure.empty()) << path.filename().string() << ": " << failure;
    }
}

INSTANTIATE_TEST_SUITE_P(Harnesses, CorpusReplay, ::testing::Values("header", "script", "cut"),
                         [](const auto& param) { return std::string(param.param); });

class KnownFaultReplay : public ::testing::TestWithParam<KnownFault> {};

TEST_P(KnownFaultReplay, CutsGiveTheSameCodes) {
    const std::filesystem::path path =
        std::filesystem::path(ASWF_FUZZ_CORPUS_DIR) / "cut" / GetParam().file;
    ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path << " is missing";
    const std::vector<uint8_t> bytes = ReadBytes(path);
    fuzz::CutFiles files;
    const std::string failure = fuzz::RunCutInput(files, bytes.data(), bytes.size());
    EXPECT_TRUE(failure.empty()) << GetParam().file << ": " << failure;
}

INSTANTIATE_TEST_SUITE_P(Cut, KnownFaultReplay, ::testing::ValuesIn(kKnownFaults),
                         [](const auto& param) { return std::string(param.param.test); });

}  // namespace
}  // namespace aswf::test
