// A second look at an input, by the renderer itself: the library says only
// that a file is unusable, and a user wants to know why. Also finds the
// data chunk that claims more than the file holds, which the library
// counts in its frames and would render as silence past the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace aswf_render {

struct WaveProbe {
    bool riffWave = false;
    std::string looksLike;  // for other files: "MP3", "FLAC", ... or ""
    bool hasFmt = false;
    bool hasData = false;
    int formatTag = 0;
    int channels = 0;
    int sampleRate = 0;
    int bits = 0;
    uint64_t dataOffset = 0;
    uint32_t dataSize = 0;
    uint64_t fileSize = 0;
};

WaveProbe ProbeWave(const std::string& path);

// Why the library does not read it, in words: "MS ADPCM (format 0x0002) is
// compressed: decode it first, e.g. with sox", "6 channels: only mono and
// stereo", "not a RIFF/WAVE file (it looks like MP3)".
// bridged: whether libsndfile was there to try it.
std::string RefusalReason(const WaveProbe& probe, bool bridged);

// The whole frames of the data chunk that the file holds, when it claims
// more than that: a writer cut short, or one that wrote to a pipe and could
// not go back to fill in the size (sox leaves 0x7FFFF000 there).
std::optional<long long> HeldFrames(const WaveProbe& probe);

// "6 channels: only mono and stereo; ..." for any source.
std::string ChannelRefusal(int channels);

}  // namespace aswf_render
