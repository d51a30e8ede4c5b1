// How long one small request takes, as a real-time host meets it: a
// five-minute 44.1 kHz stereo file played front to back in requests of
// 128, 256 and 512 frames with every stage on (key -2, tempo 0.9, vocal
// cancel, ten bands), in each engine. Prints the median, the 99th and
// 99.9th percentiles and the maximum time per request, and what the
// slowest requests did: reloaded the window, computed vocal hops, built
// stretch blocks; and the request after a change of key.
//
// Each play runs three times on fresh handles and each request counts with
// its fastest time: what the machine adds (a preemption, another program's
// cache traffic) differs between passes, what the request costs does not.
//
// Usage: aswf_latency_bench [seconds]   (default 300)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_signal.h"
#include "chain/open.h"
#include "chain/render.h"
#include "core/stream.h"
#include "eq/equaliser.h"
#include "wav_builder.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPasses = 3;

// The programme's first minute, repeated to the length asked for.
bool WriteFile(const std::string& path, int32_t seconds) {
    const int32_t rate = aswf::bench::kBenchRate;
    const aswf::test::WavFormat format{1, 2, rate, 16};
    const int32_t minute = std::min(seconds, 60);
    const std::vector<uint8_t> once =
        aswf::test::MakeWav(format, aswf::bench::MusicLikeSignal(rate, minute * rate));
    constexpr size_t kHeader = 44;
    const size_t dataBytes = (once.size() - kHeader) * static_cast<size_t>(seconds) / minute;
    std::vector<uint8_t> bytes(once.begin(), once.begin() + kHeader);
    const auto put32 = [&bytes](size_t at, size_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    put32(4, 36 + dataBytes);
    put32(40, dataBytes);
    while (bytes.size() < kHeader + dataBytes) {
        const size_t take = std::min(once.size() - kHeader, kHeader + dataBytes - bytes.size());
        bytes.insert(bytes.end(), once.begin() + kHeader, once.begin() + kHeader + take);
    }
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

void SetEveryStage(aswf::AswfStream& stream, aswf::Quality quality) {
    stream.quality = quality;
    const double pitch = 0.8908987181403393;  // -2 semitones
    stream.pitch.settings.ratio = pitch;
    stream.stretch.settings.speed = 0.9 / pitch;  // tempo 0.9
    stream.vocal.settings = aswf::VocalSettings{1, 150.0, 14000.0, 0.3490658503988659};
    double frequencies[10], gains[10], qs[10];
    for (int k = 0; k < 10; ++k) {
        frequencies[k] = 31.25 * (1 << k);  // 31 Hz to 16 kHz, an octave apart
        gains[k] = k % 2 == 0 ? 3.0 : -2.0;
        qs[k] = 4.0;
    }
    aswf::SetEqBands(stream, 1, frequencies, gains, qs);
    stream.output.settings.volume = 0.8;
}

// What a request did besides filtering and resampling.
struct Work {
    bool reload = false;
    int32_t hops = 0;
    bool block = false;
};

struct Request {
    double ms = 1e30;
    Work work;
};

std::vector<Request> Play(const std::string& path, aswf::Quality quality, int32_t frames) {
    std::vector<Request> requests;
    std::vector<int16_t> codes(2 * static_cast<size_t>(frames));
    for (int pass = 0; pass < kPasses; ++pass) {
        auto stream = std::make_unique<aswf::AswfStream>();
        if (aswf::OpenStream(*stream, path.c_str()) != aswf::OpenResult::kOpened) {
            std::fprintf(stderr, "cannot open %s\n", path.c_str());
            std::exit(1);
        }
        SetEveryStage(*stream, quality);
        const auto total = static_cast<int32_t>(stream->source.frameCount / 0.9);
        const auto count = static_cast<size_t>(total / frames);
        requests.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const int32_t windowStart = stream->source.window.start;
            const int32_t windowFrames = stream->source.window.frames;
            const int32_t hop = stream->vocal.exact.cursor.hopIndex;
            const uint64_t highBlocks = stream->vocal.high.blocks;
            const int32_t blockStart = stream->stretch.shared.cursor.blockStart;
            const auto began = Clock::now();
            aswf::GetData(*stream, codes.data(), static_cast<int32_t>(i) * frames, frames, 16, 2);
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - began).count();
            Request& request = requests[i];
            request.ms = std::min(request.ms, ms);
            request.work.reload = stream->source.window.start != windowStart ||
                                  stream->source.window.frames != windowFrames;
            // The exact engine numbers its hops (kNoHop, none held, counts as
            // a jump to it); the high-quality one counts its blocks.
            request.work.hops =
                quality == aswf::Quality::kHigh
                    ? static_cast<int32_t>(stream->vocal.high.blocks - highBlocks)
                    : static_cast<int32_t>(std::clamp<int64_t>(
                          int64_t{stream->vocal.exact.cursor.hopIndex} - hop, 0, 1000));
            request.work.block = stream->stretch.shared.cursor.blockStart != blockStart;
        }
    }
    return requests;
}

double Percentile(std::vector<double> sorted, double fraction) {
    const auto at = static_cast<size_t>(fraction * static_cast<double>(sorted.size() - 1));
    return sorted[at];
}

// What the requests at or above a time have in common.
std::string Describe(const std::vector<Request>& requests, double fromMs) {
    size_t slow = 0, reloads = 0, hops = 0, blocks = 0;
    for (const Request& r : requests) {
        if (r.ms < fromMs) continue;
        ++slow;
        reloads += r.work.reload;
        hops += r.work.hops > 0;
        blocks += r.work.block;
    }
    char text[160];
    std::snprintf(text, sizeof text, "%zu: %zu window reloads, %zu vocal hops, %zu stretch blocks",
                  slow, reloads, hops, blocks);
    return text;
}

// The request after a change of key, in 256-frame requests with every
// stage on: the pitch stage of the high-quality engine tables its filter
// for the new ratio there (and its window for a new count of taps).
void KeyChanges(const std::string& path, aswf::Quality quality) {
    std::vector<double> first;  // per change, its fastest time
    std::vector<int16_t> codes(2 * 256);
    for (int pass = 0; pass < kPasses; ++pass) {
        auto stream = std::make_unique<aswf::AswfStream>();
        if (aswf::OpenStream(*stream, path.c_str()) != aswf::OpenResult::kOpened) std::exit(1);
        SetEveryStage(*stream, quality);
        int32_t position = 0;
        for (int32_t i = 0; i < 100; ++i, position += 256) {
            aswf::GetData(*stream, codes.data(), position, 256, 16, 2);
        }
        // Up a semitone at a time from -4 to +4, then down again.
        for (int32_t change = 0; change < 16; ++change) {
            const int32_t semitones = change < 8 ? change - 4 : 12 - change;
            const double pitch = std::exp2(semitones / 12.0);
            stream->pitch.settings.ratio = pitch;
            stream->stretch.settings.speed = 0.9 / pitch;
            const auto began = Clock::now();
            aswf::GetData(*stream, codes.data(), position, 256, 16, 2);
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - began).count();
            position += 256;
            if (pass == 0) {
                first.push_back(ms);
            } else {
                first[static_cast<size_t>(change)] =
                    std::min(first[static_cast<size_t>(change)], ms);
            }
            for (int32_t i = 0; i < 20; ++i, position += 256) {
                aswf::GetData(*stream, codes.data(), position, 256, 16, 2);
            }
        }
    }
    std::sort(first.begin(), first.end());
    std::printf(
        "%-6s key changes -4 .. +4 .. -3 semitones: the request after each, median %.3f, "
        "maximum %.3f ms\n",
        quality == aswf::Quality::kExact ? "exact" : "high", Percentile(first, 0.5), first.back());
}

}  // namespace

int main(int argc, char** argv) {
    const int32_t seconds = argc > 1 ? std::atoi(argv[1]) : 300;
    if (seconds < 1 || seconds > 3600) {
        std::fprintf(stderr, "usage: aswf_latency_bench [seconds, 1 to 3600]\n");
        return 2;
    }
    aswf::test::TempDir dir;
    const std::string path = dir.Path("programme.wav");
    if (!WriteFile(path, seconds)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf(
        "%d s of 44.1 kHz stereo, key -2, tempo 0.9, vocal cancel, ten bands; "
        "ms per request, fastest of %d passes\n",
        seconds, kPasses);
    std::printf("%-6s %6s %8s %8s %8s %8s   the slowest 0.1 %% (count: what they did)\n", "engine",
                "frames", "median", "p99", "p99.9", "max");
    for (const aswf::Quality quality : {aswf::Quality::kExact, aswf::Quality::kHigh}) {
        for (const int32_t frames : {128, 256, 512}) {
            const std::vector<Request> requests = Play(path, quality, frames);
            std::vector<double> ms;
            for (const Request& r : requests) ms.push_back(r.ms);
            std::sort(ms.begin(), ms.end());
            const double p999 = Percentile(ms, 0.999);
            std::printf("%-6s %6d %8.3f %8.3f %8.3f %8.3f   %s\n",
                        quality == aswf::Quality::kExact ? "exact" : "high", frames,
                        Percentile(ms, 0.5), Percentile(ms, 0.99), p999, ms.back(),
                        Describe(requests, p999).c_str());
            // The slowest request of each kind, the first one (which loads
            // the first window and hop from nothing) apart: a vocal hop
            // with or without a window reload, and a request with neither.
            double withReload = 0.0, hopOnly = 0.0, neither = 0.0;
            for (size_t i = 1; i < requests.size(); ++i) {
                const Request& r = requests[i];
                if (r.work.reload) {
                    withReload = std::max(withReload, r.ms);
                } else if (r.work.hops > 0) {
                    hopOnly = std::max(hopOnly, r.ms);
                } else {
                    neither = std::max(neither, r.ms);
                }
            }
            std::printf(
                "%15s slowest with a window reload %.3f, with vocal hops and no reload "
                "%.3f, with neither %.3f; the first request %.3f\n",
                "", withReload, hopOnly, neither, requests[0].ms);
        }
    }
    for (const aswf::Quality quality : {aswf::Quality::kExact, aswf::Quality::kHigh}) {
        KeyChanges(path, quality);
    }
    return 0;
}
