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

// The high-quality engine's vocal stage (quality ASWF_QUALITY_HIGH, see
// vocal/vocal_high.h). Sized from blockSize at open (PrepareVocalHigh), so
// that computing a block allocates nothing; the exact engine's fields are
// left alone, and a change of engine resets both.
struct VocalHigh {
    std::vector<double> tables;       // windows and twiddles (MakeEstimateTables)
    std::vector<int32_t> indices;     // the transform's bit reversal
    std::vector<double> scratch;      // the transform's arrays and one block's spectra
    std::vector<StereoFrame> source;  // one block of source frames
    std::vector<double> blockL;       // ... split, and processed in place
    std::vector<double> blockR;
    // overlap holds the partial sums of the three hops after the one held,
    // three quarters of a block, and room for the block being added.
    std::vector<StereoFrame> overlap;
    std::vector<StereoFrame> hopOut;  // blockSize / 4 frames
    int32_t blockSize;                // the engine's own: 4 * the stream's blockSize
    int32_t hopIndex;                 // kNoHop when none is held
    uint64_t blocks;                  // blocks processed, for checks of the scheduling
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

    VocalHigh vocalHigh;
};

// Open records always have a positive sample rate; failed ones are all zero.
inline bool IsOpen(const AswfStream& stream) { return stream.sampleRate > 0; }

}  // namespace aswf
