// The per-file record behind a handle, and the frame type every stage shares.
// One member per stage of the chain, in the order a render pulls through
// them (see chain/render.h). Every stage has one shape: its settings are
// what the setters store; a stage with two engines holds `exact` and `high`,
// each with its buffers and its cursor; buffers are sized once at open, by
// the stage's OpenX, and never change size (zeroed storage, core/zeroed.h,
// which costs only what the stage uses); a cursor is what a reset clears;
// and the stage's reset flag is consumed at its read entry.
#pragma once

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/zeroed.h"

namespace aswf {

// One frame of the internal signal. Buffers of n frames are also arrays of
// 2n doubles, left then right; a mono stream keeps its right members at 0.0.
struct StereoFrame {
    double left;
    double right;
};
static_assert(sizeof(StereoFrame) == 2 * sizeof(double), "frames must pack as double pairs");

// The high-quality engine takes a NaN or infinite sample as silence where
// it enters a stage that spreads or searches its input, so that the sample
// stays a dropout of its own instead of steering the blocks after it or
// ringing through a filter.
inline void SilenceNonFinite(StereoFrame* frames, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        if (!std::isfinite(frames[i].left)) frames[i].left = 0.0;
        if (!std::isfinite(frames[i].right)) frames[i].right = 0.0;
    }
}

// The longest path the file is reopened by, terminator included: Windows'
// narrow file functions take MAX_PATH; elsewhere whatever the system opens.
#if defined(_WIN32)
constexpr size_t kPathCapacity = 260;
#else
constexpr size_t kPathCapacity = PATH_MAX;
#endif

// Up to ten seconds of raw sample bytes, in source frames. The window covers
// frames [start, start + frames) of the data; the file's bytes for the
// first `filled` of them are held, and the rest are silence: the file ends
// there before its data chunk does. Sized for the data's frames, to at most
// ten seconds: a short file holds no more than itself.
struct SourceWindow {
    ZeroedBuffer<uint8_t> bytes;
    int32_t start;
    int32_t frames;
    int32_t filled;
};

// What the header walk found, fixed once open, and the window.
struct SourceState {
    std::string path;  // shorter than kPathCapacity
    int32_t formatTag;
    int32_t sampleRate;
    int32_t bitsPerSample;
    int32_t channels;
    int32_t dataOffset;
    int32_t frameCount;
    SourceWindow window;
};

struct VocalSettings {
    int32_t mode;  // 0 off, 1 cancel, any other value extract
    double lowHz;
    double highHz;
    double phaseLimit;  // radians
};

// hopIndex when no hop is held: no position's hop can have this number.
constexpr int32_t kNoHop = INT32_MIN;

struct VocalCursor {
    int32_t hopIndex = kNoHop;
};

// The exact engine's vocal stage (vocal/vocal_exact.cpp): blocks of
// blockSize that overlap by half.
struct VocalExactBuffers {
    ZeroedBuffer<double> blockL;  // one block, through the mask in place
    ZeroedBuffer<double> blockR;
    ZeroedBuffer<double> overlapL;  // the last block, whose second half the next hop adds
    ZeroedBuffer<double> overlapR;
    ZeroedBuffer<StereoFrame> hopOut;  // the held hop's output
    // The window and FFT twiddles, made by the same recurrences as the
    // reference forms, the FFT's bit-reversal indices, the spectra of one
    // block, and the source frames of one block.
    ZeroedBuffer<double> tables;
    ZeroedBuffer<int32_t> indices;
    ZeroedBuffer<double> scratch;
    ZeroedBuffer<StereoFrame> source;
};

struct VocalExact {
    VocalExactBuffers buffers;
    VocalCursor cursor;
};

// The high-quality engine's vocal stage (vocal/vocal_high.cpp): blocks of
// four times blockSize that overlap by three quarters.
struct VocalHighBuffers {
    ZeroedBuffer<double> tables;       // windows and twiddles (MakeEstimateTables)
    ZeroedBuffer<double> scratch;      // the transform's arrays and one block's spectra
    ZeroedBuffer<StereoFrame> source;  // one block of source frames
    ZeroedBuffer<double> blockL;       // ... split, and processed in place
    ZeroedBuffer<double> blockR;
    // The partial sums of the three hops after the one held (three
    // quarters of a block), and room for the block being added.
    ZeroedBuffer<StereoFrame> overlap;
    ZeroedBuffer<StereoFrame> hopOut;  // the held hop's output, a quarter block
};

struct VocalHigh {
    int32_t blockSize;  // 4 * VocalState::blockSize
    VocalHighBuffers buffers;
    VocalCursor cursor;
    uint64_t blocks;  // blocks processed, for checks of the scheduling
};

// Both engines share the settings and the reset flag and nothing else; a
// reset, and so a change of engine, forgets both engines' hops.
struct VocalState {
    VocalSettings settings;
    int32_t blockSize;  // from the sample rate, at open
    VocalExact exact;
    VocalHigh high;
    bool reset;
};

// left = ll * L + rl * R, right = lr * L + rr * R.
struct ChannelMatrix {
    double ll;
    double lr;
    double rl;
    double rr;
};

struct MixState {
    ChannelMatrix matrix;
};

// formant: 0 lets the spectral envelope move with the key, 1 keeps it in
// place (the high engine's tonal stretch; the exact engine ignores it).
struct StretchSettings {
    double speed;
    int32_t formant;
};

// What both engines of the stretch stage build into: the block being
// served, in stretched positions, and the tail it leaves for the next.
struct StretchSharedBuffers {
    ZeroedBuffer<StereoFrame> tail;   // the natural continuation of the last block
    ZeroedBuffer<StereoFrame> block;  // the current block, in stretched positions
};

struct StretchSharedCursor {
    int32_t tailFrames;
    int32_t blockStart;  // stretched position
    int32_t blockFrames;
    // The last frame of the block before the current one, held only while
    // the current block continues that block on the grid. With a pitch
    // below 1 the pitch stage's next request starts one frame back; serving
    // that frame from here keeps the block grid, and so the output,
    // independent of how the host cuts its requests.
    StereoFrame seamFrame;
    bool seamHeld;
};

struct StretchShared {
    StretchSharedBuffers buffers;
    StretchSharedCursor cursor;
};

// The exact engine's part (stretch/stretch_exact.cpp): the source frames
// the block was made from, which the next block reuses where they overlap.
struct StretchExactBuffers {
    ZeroedBuffer<StereoFrame> input;
};

struct StretchExactCursor {
    int32_t inputStart;  // source position
    int32_t inputFrames;
};

struct StretchExact {
    StretchExactBuffers buffers;
    StretchExactCursor cursor;
};

// The high-quality engine's part (stretch/stretch_high.cpp), a phase
// vocoder: the source around the frames being built, with the energy of
// each 0.5 ms cell of it, in which attacks are looked for; the attacks
// found; the tables and spectra of one frame and the last; and the sum of
// the frames that overlap the next hop of output. Sized at open for every
// setting the engine takes.
struct StretchHighBuffers {
    ZeroedBuffer<StereoFrame> source;  // from cursor.sourceStart on
    ZeroedBuffer<double> cells;        // cells[j] covers source[j * cellFrames] on
    ZeroedBuffer<double> level;        // per grid point of the rated window
    ZeroedBuffer<double> rise;
    ZeroedBuffer<uint8_t> onset;
    ZeroedBuffer<int64_t> attacks;  // source positions of the attacks that anchor
    ZeroedBuffer<int64_t> after;    // ... and how far past each the map runs at speed 1
    ZeroedBuffer<double> strength;  // scratch: the level of each candidate
    ZeroedBuffer<double> tables;    // windows and twiddles (MakeTonalTables)
    ZeroedBuffer<double> scratch;   // one transform's arrays
    // Spectra of bins = frame / 2 + 1 complex values: this frame's, the
    // last frame's (analysis), a lag frame's, the last synthesis, and the
    // power, peaks and envelope of one frame.
    ZeroedBuffer<double> spectra;
    ZeroedBuffer<int32_t> peaks;
    ZeroedBuffer<StereoFrame> frame;    // a silent frame to analyse, or one synthesised
    ZeroedBuffer<StereoFrame> overlap;  // stretched frames from the next hop on
};

struct StretchHighCursor {
    int64_t sourceStart;   // source position of buffers.source[0], a whole cell
    int32_t sourceFrames;  // frames held there; 0 when nothing is
    // The frame the next hop adds (frames are hop apart, frame j centred at
    // stretched position j * hop), when the overlap and the last frame's
    // spectra continue the frames before it.
    int64_t nextFrame;
    bool framesHeld;
    int64_t lastFrame;     // the frame whose spectra are the last frame's
    int64_t lastAnalysis;  // ... and the source position of its centre
    // The attacks in buffers.attacks serve frames [attacksFrom, attacksTo]
    // at attacksSpeed: all that anchor the time map of those frames.
    bool attacksHeld;
    int64_t attacksFrom;
    int64_t attacksTo;
    double attacksSpeed;
    int32_t attackCount;
};

struct StretchHigh {
    StretchHighBuffers buffers;
    StretchHighCursor cursor;
    uint64_t frames;  // frames analysed, for checks of the scheduling
};

// A reset clears every cursor of the stage (stretch/stretch.h: ResetStretch).
struct StretchState {
    StretchSettings settings;
    StretchShared shared;
    StretchExact exact;
    StretchHigh high;
    bool reset;
};

struct PitchSettings {
    double ratio;  // ASWF_PITCH_MIN ... ASWF_PITCH_MAX, as the setter admits
};

// A request's temporaries, kept in the record from one request to the
// next: a request allocates nothing once the handle has served one of its
// size, as a real-time host needs. They grow for a longer request, up to
// kKeptFrames, and never shrink; a request that needs more takes its own
// for the request alone.
constexpr size_t kKeptFrames = size_t{1} << 20;

struct RequestFrames {
    std::vector<StereoFrame> kept;
    std::vector<StereoFrame> once;  // beyond kKeptFrames, emptied after use
};

struct PitchExactWork {
    RequestFrames stretched;  // the stretched frames a request spans
};

struct PitchExact {
    PitchExactWork work;
};

// The high-quality engine's pitch stage (pitch/pitch_high.cpp), sized at
// open for the widest filter and the longest pass. The table is the
// band-limited resampler's for table.ratio (0: none yet), kept until the
// ratio changes; its window, the costly part, is kept while the taps stay
// the same. history holds the stretched frames just before the furthest the
// stage has read, as many as the widest filter has taps: the filter reaches
// back before each request's first instant, and serving those frames from
// here, rather than asking the stretch stage to step back into a block it
// has left, keeps the block grid, and so the output, independent of how the
// host cuts its requests (pitch/pitch_high.h has the rule).
struct PitchHighBuffers {
    ZeroedBuffer<double> table;
    ZeroedBuffer<double> window;  // the table's Kaiser window, for table.windowTaps
    ZeroedBuffer<double> grid;    // the table's scratch
    ZeroedBuffer<StereoFrame> history;
    // A pass's span of stretched frames, then the same as one array per
    // channel, the form the kernels read.
    ZeroedBuffer<StereoFrame> span;
    ZeroedBuffer<double> left;
    ZeroedBuffer<double> right;
};

struct PitchHighTable {
    double ratio;
    int32_t taps;
    int32_t windowTaps;
};

// Dropped with the stretch stage's reset, when that stage takes it.
struct PitchHighCursor {
    int64_t historyStart;  // stretched position of history[0]
    int32_t historyFrames;
};

struct PitchHigh {
    PitchHighBuffers buffers;
    PitchHighTable table;
    PitchHighCursor cursor;
};

// The high engine's history is dropped by the stage's own reset, raised
// with every other stage's, and whenever the stretch stage starts afresh.
struct PitchState {
    PitchSettings settings;
    PitchExact exact;
    PitchHigh high;
    bool reset;
};

struct EqHistory {
    double x1, x2, y1, y2;
};

struct EqBand {
    double gainDb;  // 0 means the band is off
    double b0, b1, b2;
    double a0, a1, a2;     // a0 kept as designed, not normalised
    EqHistory history[2];  // 0 left, 1 right
};

constexpr int kEqBandCount = 10;

// The histories live with their bands: a reset clears them, the designs stay.
struct EqState {
    int32_t enabled;
    EqBand bands[kEqBandCount];
    bool reset;
};

struct OutputSettings {
    double volume;
};

struct OutputWork {
    RequestFrames rendered;  // a request's frames before their conversion
};

struct OutputState {
    OutputSettings settings;
    OutputWork work;
};

// Which engine the vocal, stretch and pitch stages run. The exact engine is
// the zero of a value-initialised record, so a new handle starts on it.
enum class Quality : int32_t { kExact = 0, kHigh = 1 };

// Created value-initialised; a record whose open failed stays so. Every
// setting that is not zero by default is set at open.
struct AswfStream {
    Quality quality;
    SourceState source;
    VocalState vocal;
    MixState mix;
    StretchState stretch;
    PitchState pitch;
    EqState eq;
    OutputState output;
};

// Open records always have a positive sample rate; failed ones never do.
inline bool IsOpen(const AswfStream& stream) { return stream.source.sampleRate > 0; }

}  // namespace aswf
