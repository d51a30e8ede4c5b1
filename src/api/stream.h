// The per-file record behind a handle, and the frame type every stage shares.
#pragma once

#include <cstdint>
#include <vector>

namespace aswf {

// One frame of the internal signal. Buffers of n frames are also arrays of
// 2n doubles, left then right; a mono stream keeps its right members at 0.0.
struct StereoFrame {
    double left;
    double right;
};
static_assert(sizeof(StereoFrame) == 2 * sizeof(double), "frames must pack as double pairs");

struct EqHistory {
    double x1, x2, y1, y2;
};

struct EqBand {
    double gainDb;  // 0 means the band is off
    double b0, b1, b2;
    double a0, a1, a2;     // a0 kept as designed, not normalised
    EqHistory history[2];  // 0 left, 1 right
};

// The high-quality pitch stage's state (tempo/pitch_high.cpp). The table is
// the band-limited resampler's, made for tableRatio (0: none yet) and kept
// until the pitch changes. history holds the stretched frames
// [historyStart, historyStart + historyFrames) last read, up to the furthest
// read so far: the filter reaches back before each request's first instant,
// and serving those frames from here, not by asking the stretch stage to
// step back into a block it has left, keeps its block grid, and so the
// output, independent of how the host cuts its requests.
struct HighPitchState {
    std::vector<double> table;
    double tableRatio;
    int32_t tableTaps;
    std::vector<StereoFrame> history;
    int64_t historyStart;
    int32_t historyFrames;
};

constexpr int kEqBandCount = 10;
constexpr int kPathCapacity = 260;

// Created value-initialised (all zero); a record whose open failed stays so.
// The owned arrays are sized once when the file is opened and never change.
struct AswfStream {
    char path[kPathCapacity];
    int32_t formatTag;
    int32_t sampleRate;
    int32_t bitsPerSample;
    int32_t channels;
    int32_t dataOffset;
    int32_t frameCount;
    std::vector<uint8_t> cache;
    int32_t cacheStart;
    int32_t cacheFrames;

    int32_t vcutMode;
    int32_t blockSize;
    double vcutLowHz;
    double vcutHighHz;
    double vcutPhaseLimit;
    std::vector<double> blockL;
    std::vector<double> blockR;
    std::vector<double> overlapL;
    std::vector<double> overlapR;
    std::vector<StereoFrame> hopOut;
    int32_t hopIndex;

    double mixLL;
    double mixLR;
    double mixRL;
    double mixRR;

    double speed;
    std::vector<StereoFrame> tail;
    int32_t tailFrames;
    std::vector<StereoFrame> stretchOut;
    int32_t stretchOutStart;
    int32_t stretchOutFrames;
    std::vector<StereoFrame> stretchIn;
    int32_t stretchInStart;
    int32_t stretchInFrames;
    // The last frame of the block before the current one, held (seamHeld 1)
    // only while the current block continues that block on the grid. With a
    // pitch below 1 the pitch stage's next request starts one frame back;
    // serving that frame from here keeps the block grid, and so the output,
    // independent of how the host cuts its requests.
    StereoFrame seamFrame;
    int32_t seamHeld;

    double pitch;
    int32_t eqEnabled;
    double volume;
    EqBand eqBands[kEqBandCount];

    // ASWF_QUALITY_EXACT (0, the value-initialised default) or
    // ASWF_QUALITY_HIGH: which engine the vocal, stretch and pitch stages run.
    int32_t quality;
    HighPitchState highPitch;

    int32_t resetVocal;
    int32_t resetEq;
    int32_t resetStretch;

    // Vocal stage working set, sized from blockSize at open
    // (PrepareVocalWork), so that computing a hop allocates nothing: the
    // window and FFT twiddles, made by the same recurrences as the per-call
    // forms, the FFT's bit-reversal indices, the spectra of one block, and the
    // source frames of one block. vocalBlocks counts the blocks processed,
    // for checks of the hop accounting.
    std::vector<double> vocalTables;
    std::vector<int32_t> vocalIndices;
    std::vector<double> vocalScratch;
    std::vector<StereoFrame> vocalSource;
    uint64_t vocalBlocks;
};

// Open records always have a positive sample rate; failed ones are all zero.
inline bool IsOpen(const AswfStream& stream) { return stream.sampleRate > 0; }

}  // namespace aswf
