#include "stretch/stretch_high.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/numeric.h"
#include "stretch/alignment.h"
#include "stretch/block_lengths.h"
#include "stretch/onsets.h"
#include "stretch/stretch.h"

// The plan. Each attack found in the source (stretch/onsets.h) opens a zone
// of source that is played once, unfaded and at its natural time: from 3 ms
// before the attack to 45 ms after it, or after the last rise of 6 dB within
// the 90 ms from the zone's start (a drum's second stroke), never more than
// those 90 ms, and ending 10 ms before the next zone. The block that begins
// 5 ms before the zone (its anchor) is copied from the fixed offset that puts
// the attack at stretched position trunc(attack / speed), after a crossfade
// of at most those 5 ms; the blocks after it copy straight on until the zone
// is played. The end of the file is an anchor too, whose zone never ends, so
// that the sound ends at trunc(frames / speed). Between zones, ordinary
// blocks are searched as the exact engine searches, in a seek window centred
// so that what is heard of the block falls where it naturally would, but they
// may not replay a zone already played, nor reach with the tail they leave
// into the next one; the block before an anchor ends exactly there, so that
// every anchor starts a block.
//
// Every decision about a block is a function of its stretched position, the
// settings and the source within a fixed distance of trunc(position *
// speed) (WindowFor): the block's history enters only through the tail it
// fades from. From an anchor on, the output no longer depends on where the
// render began.

namespace aswf {

namespace {

constexpr double kGuardSeconds = 0.003;
constexpr double kFadeSeconds = 0.005;
constexpr double kZoneAfterSeconds = 0.045;
constexpr double kZoneCapSeconds = 0.090;

// The power ratio of an amplitude ratio, the measure of level and rise
// (stretch/onsets.h).
constexpr double PowerRatio(double amplitudeRatio) { return amplitudeRatio * amplitudeRatio; }

// An attack this soon after one at least 6 dB louder (twice the amplitude,
// 6.02 dB) opens no zone of its own: it is part of the louder one (a drum's
// second stroke).
constexpr double kMergeSeconds = 0.050;
constexpr double kMergeLouder = PowerRatio(2.0);
// A rise of 6 dB (the same 6.02) within a zone's longest span keeps it open
// for 45 ms more.
constexpr double kExtendRise = PowerRatio(2.0);
static_assert(kMergeLouder == 4.0 && kExtendRise == 4.0);
constexpr double kGapSeconds = 0.010;
// Attacks this close to the end of the file open no zone: the end's own
// does.
constexpr double kEndSeconds = 0.015;
// Rates up to this have buffers for the engine; above, the exact engine.
constexpr int32_t kMaxRate = 768000;
// The search's first pass takes every (rate / kCoarseSearchRate)-th frame,
// so that it never looks at the source more coarsely than at this rate.
constexpr int32_t kCoarseSearchRate = 22050;

// Lengths in frames at the stream's rate and settings, the same in both
// time bases: a block copies its source one to one.
struct HighSizes {
    int32_t cellFrames;
    int32_t blockFrames;         // an ordinary block: 40 ms of output, at most 40 ms of source
    int32_t longestBlockFrames;  // the block before an anchor takes up to half a block more
    int32_t overlapFrames;       // the tail an ordinary block leaves
    int32_t seekFrames;
    int32_t fadeFrames;  // the crossfade into an anchor's block
    int32_t guardFrames;
    int32_t zoneAfterFrames;
    int32_t zoneCapFrames;
    int32_t mergeFrames;
    int32_t gapFrames;
    int32_t endFrames;
    int32_t coarseStep;  // the search's first pass compares every coarseStep-th frame
};

int32_t FramesOf(int32_t rate, double seconds) {
    return static_cast<int32_t>(static_cast<double>(rate) * seconds);
}

// Block and tail lengths scale with the pitch, as the exact engine's do, up
// to their lengths at pitch 1: the source a block may need stays bounded.
// Above speed 1, a join skips (speed - 1) times a block of source, and a
// gliding tone changes by as much across it: blocks shorter by 1 / (1 +
// (speed - 1) / 2) keep such a tone cleaner than the exact engine's do.
bool HighSizesFor(int32_t rate, double pitch, double speed, HighSizes* sizes) {
    if (!(rate >= kHighStretchMinRate && rate <= kMaxRate)) return false;
    if (!(pitch >= kStretchMinPitch && pitch <= kStretchMaxPitch)) return false;
    const double frameRate = rate;
    sizes->cellFrames = OnsetCellFrames(rate);
    sizes->blockFrames = std::min(static_cast<int32_t>((kSequenceSeconds * frameRate) * pitch),
                                  FramesOf(rate, kSequenceSeconds));
    if (speed > 1.0) {
        sizes->blockFrames = static_cast<int32_t>(static_cast<double>(sizes->blockFrames) /
                                                  (1.0 + 0.5 * (speed - 1.0)));
    }
    sizes->longestBlockFrames = sizes->blockFrames + sizes->blockFrames / 2;
    sizes->overlapFrames = std::min(static_cast<int32_t>((kOverlapSeconds * frameRate) * pitch),
                                    FramesOf(rate, kOverlapSeconds));
    sizes->seekFrames = FramesOf(rate, kSeekSeconds);
    sizes->fadeFrames = FramesOf(rate, kFadeSeconds);
    sizes->guardFrames = FramesOf(rate, kGuardSeconds);
    sizes->zoneAfterFrames = FramesOf(rate, kZoneAfterSeconds);
    sizes->zoneCapFrames = FramesOf(rate, kZoneCapSeconds);
    sizes->mergeFrames = FramesOf(rate, kMergeSeconds);
    sizes->gapFrames = FramesOf(rate, kGapSeconds);
    sizes->endFrames = FramesOf(rate, kEndSeconds);
    sizes->coarseStep = std::max(1, rate / kCoarseSearchRate);
    return sizes->cellFrames >= 1 && sizes->blockFrames >= 1;
}

// Floor and ceiling of a product known to lie well within 64 bits.
int64_t FloorOf(double x) {
    auto t = static_cast<int64_t>(x);
    if (static_cast<double>(t) > x) --t;
    return t;
}

int64_t CeilOf(double x) {
    auto t = static_cast<int64_t>(x);
    if (static_cast<double>(t) < x) ++t;
    return t;
}

// Beyond any position in either time base: the end of a zone that never
// ends, and the distance to an anchor that does not come.
constexpr int64_t kFar = int64_t{1} << 60;

// Natural stretched positions of attacks are converted to 64 bits only
// below this: the conversion is defined, and the sums made with the result
// stay within 64 bits. At the speeds the engine takes they stay far below.
constexpr double kMaxNaturalPos = 4e18;

// The grid points whose attacks can matter to the block at stretchedPos
// (sourcePos = trunc(stretchedPos * speed)), and the cells and frames that
// rating them reads.
struct Window {
    int64_t pointLo, pointHi;    // grid points [pointLo, pointHi)
    int64_t sourceLo, sourceHi;  // source frames, whole cells
};

Window WindowFor(const HighSizes& sizes, int64_t stretchedPos, double speed, int64_t sourcePos) {
    const int64_t attackToZoneEnd = sizes.zoneCapFrames - sizes.guardFrames;
    const int64_t anchorToAttack = sizes.guardFrames + sizes.fadeFrames;
    const int64_t halfSeek = sizes.seekFrames / 2;
    const double position = static_cast<double>(stretchedPos);
    // How far from sourcePos the centre of an ordinary block's seek window
    // may lie.
    const double shift =
        (speed - 1.0) * static_cast<double>(sizes.longestBlockFrames + sizes.overlapFrames) / 2.0;
    const int64_t searchLo = sourcePos + std::min<int64_t>(0, FloorOf(shift)) - halfSeek;
    const int64_t searchHi = sourcePos + std::max<int64_t>(0, CeilOf(shift)) + halfSeek;
    // Back: a zone that may still hold the block, or whose end bounds its
    // search; and the merge test of its attack.
    const int64_t lo = std::min(FloorOf((position - static_cast<double>(attackToZoneEnd)) * speed),
                                searchLo - attackToZoneEnd) -
                       sizes.mergeFrames;
    // Ahead: an anchor within the longest block, the start of a zone that
    // the block and its tail could reach, and the end of the zone that
    // holds the block.
    const int64_t hi =
        std::max(
            {CeilOf((position + static_cast<double>(sizes.longestBlockFrames + anchorToAttack)) *
                    speed),
             searchHi + sizes.longestBlockFrames + sizes.overlapFrames + sizes.guardFrames,
             CeilOf((position + static_cast<double>(anchorToAttack)) * speed) + attackToZoneEnd +
                 sizes.overlapFrames}) +
        1;
    Window window{};
    window.pointLo = FloorDiv(lo, sizes.cellFrames);
    window.pointHi = FloorDiv(hi, sizes.cellFrames) + 1;
    window.sourceLo = (window.pointLo - kOnsetPeakCells - kOnsetPrevCells) * sizes.cellFrames;
    window.sourceHi = (window.pointHi + kOnsetPeakCells + kOnsetNextCells) * sizes.cellFrames;
    return window;
}

// The held source, extended or refilled to cover [lo, hi) (whole cells),
// with the energy of every cell in it. False when it cannot (*read tells
// whether the file served every frame).
bool HoldSource(AswfStream& stream, const HighSizes& sizes, int64_t lo, int64_t hi, bool* read) {
    StretchHighBuffers& buffers = stream.stretch.high.buffers;
    StretchHighCursor& held = stream.stretch.high.cursor;
    const auto capacity = static_cast<int64_t>(buffers.source.size());
    *read = true;
    if (hi - lo > capacity) return false;
    const int64_t cellFrames = sizes.cellFrames;
    if (held.sourceFrames > 0 && lo >= held.sourceStart &&
        lo <= held.sourceStart + held.sourceFrames) {
        if (hi - held.sourceStart > capacity) {
            // Make room: the frames before lo are no longer needed.
            const int64_t shift = lo - held.sourceStart;
            const int64_t kept = held.sourceFrames - shift;
            std::memmove(buffers.source.data(), buffers.source.data() + shift,
                         static_cast<size_t>(kept) * sizeof(StereoFrame));
            std::memmove(buffers.cells.data(), buffers.cells.data() + shift / cellFrames,
                         static_cast<size_t>(kept / cellFrames) * sizeof(double));
            held.sourceStart = lo;
            held.sourceFrames = static_cast<int32_t>(kept);
        }
    } else {
        held.sourceStart = lo;
        held.sourceFrames = 0;
    }
    const int64_t heldEnd = held.sourceStart + held.sourceFrames;
    if (hi > heldEnd) {
        const int64_t fresh = hi - heldEnd;
        StereoFrame* to = buffers.source.data() + held.sourceFrames;
        *read = FetchInput(stream, heldEnd, fresh, to);
        SilenceNonFinite(to, fresh);
        MeasureCells(to, static_cast<int32_t>(fresh / cellFrames), sizes.cellFrames,
                     buffers.cells.data() + held.sourceFrames / cellFrames);
        held.sourceFrames = static_cast<int32_t>(hi - held.sourceStart);
    }
    return true;
}

// The held source of the window, with its grid points rated and its
// attacks picked into stretch.high.buffers; false when the buffers sized at
// open cannot take it. *read as HoldSource's.
bool RateWindow(AswfStream& stream, const HighSizes& sizes, const Window& window, bool* read) {
    StretchHighBuffers& buffers = stream.stretch.high.buffers;
    const int64_t rated = window.pointHi - window.pointLo + 2 * kOnsetPeakCells;
    if (rated > static_cast<int64_t>(buffers.level.size())) return false;
    if (!HoldSource(stream, sizes, window.sourceLo, window.sourceHi, read)) return false;
    const StretchHighCursor& held = stream.stretch.high.cursor;
    const double* cells =
        buffers.cells.data() +
        ((window.pointLo - kOnsetPeakCells) * sizes.cellFrames - held.sourceStart) /
            sizes.cellFrames;
    RateGridPoints(cells, static_cast<int32_t>(rated), sizes.cellFrames, stream.source.channels,
                   buffers.level.data(), buffers.rise.data());
    const auto points = static_cast<int32_t>(window.pointHi - window.pointLo);
    PickOnsets(buffers.level.data() + kOnsetPeakCells, buffers.rise.data() + kOnsetPeakCells,
               points, buffers.onset.data());
    return true;
}

// A zone's anchor: the attack that opens the zone, at its source position
// and at its natural stretched position trunc(attack / speed), and the
// anchor block, 5 ms before the zone, that fades into it. gridPoint
// indexes the plan's arrays (-1 for the end of the file).
struct Anchor {
    int64_t attackSourcePos;
    int64_t attackStretchedPos;
    int64_t anchorStretchedPos;
    int64_t gridPoint;
};

// The rated window of one block: level, rise and onset are indexed by grid
// point - window.pointLo.
struct Plan {
    const HighSizes& sizes;
    double speed;
    Window window;
    const double* level;
    const double* rise;
    const uint8_t* onset;
    int64_t endOfFile;
};

int64_t PointSource(const Plan& p, int64_t i) {
    return (p.window.pointLo + i) * p.sizes.cellFrames;
}

bool AnchorFor(const Plan& p, int64_t attackSourcePos, int64_t gridPoint, Anchor* out) {
    const double natural = static_cast<double>(attackSourcePos) / p.speed;
    if (!(natural > -kMaxNaturalPos && natural < kMaxNaturalPos)) return false;
    out->attackSourcePos = attackSourcePos;
    out->attackStretchedPos = static_cast<int64_t>(natural);
    out->anchorStretchedPos = out->attackStretchedPos - p.sizes.guardFrames - p.sizes.fadeFrames;
    out->gridPoint = gridPoint;
    return true;
}

// Whether the attack at point i opens a zone: it is no later part of a
// louder attack, nor too close to the end of the file.
bool OpensZone(const Plan& p, int64_t i) {
    if (PointSource(p, i) > p.endOfFile - p.sizes.endFrames) return false;
    const int64_t mergePoints = p.sizes.mergeFrames / p.sizes.cellFrames;
    for (int64_t j = i - mergePoints; j < i; ++j) {
        if (p.onset[j] != 0 && p.level[j] >= kMergeLouder * p.level[i]) return false;
    }
    return true;
}

// The first anchor after `after` (nullptr: the first in the window), the
// end of the file's last. False when there is none.
bool NextAnchor(const Plan& p, const Anchor* after, Anchor* next) {
    const int64_t mergePoints = p.sizes.mergeFrames / p.sizes.cellFrames;
    const int64_t points = p.window.pointHi - p.window.pointLo;
    if (after != nullptr && after->gridPoint < 0) return false;
    // The merge test of the first points would look before the window;
    // zones that early cannot matter to the block (see WindowFor).
    for (int64_t i = after != nullptr ? after->gridPoint + 1 : mergePoints; i < points; ++i) {
        if (p.onset[i] == 0 || !OpensZone(p, i)) continue;
        if (PointSource(p, i) >= p.endOfFile) break;
        if (AnchorFor(p, PointSource(p, i), i, next)) return true;
    }
    return AnchorFor(p, p.endOfFile, -1, next);
}

// The anchors around a block: the last at or before it, and the one after.
struct AnchorsAround {
    Anchor last;
    Anchor next;
    bool haveLast;
    bool haveNext;
};

AnchorsAround FindAnchors(const Plan& p, int64_t stretchedPos) {
    AnchorsAround around{};
    around.haveNext = NextAnchor(p, nullptr, &around.next);
    while (around.haveNext && around.next.anchorStretchedPos <= stretchedPos) {
        around.last = around.next;
        around.haveLast = true;
        around.haveNext = NextAnchor(p, &around.last, &around.next);
    }
    return around;
}

// Where the zone of `anchor` ends in the source (exclusive), given the zone
// after it (or none).
int64_t ZoneEnd(const Plan& p, const Anchor& anchor, const Anchor* next) {
    if (anchor.gridPoint < 0) return kFar;  // the end of the file: a zone that never ends
    const int64_t start = anchor.attackSourcePos - p.sizes.guardFrames;
    const int64_t limit = start + p.sizes.zoneCapFrames;
    int64_t end = anchor.attackSourcePos + p.sizes.zoneAfterFrames;
    const int64_t points = p.window.pointHi - p.window.pointLo + kOnsetPeakCells;
    // The attack's own first 5 ms rise as a matter of course.
    for (int64_t i = anchor.gridPoint + kOnsetNextCells; i < points; ++i) {
        const int64_t at = PointSource(p, i);
        if (at >= limit) break;
        if (p.level[i] >= kOnsetFloor && p.rise[i] >= kExtendRise)
            end = std::max(end, at + p.sizes.zoneAfterFrames);
    }
    end = std::min(end, limit);
    if (next != nullptr) {
        end = std::min(end, next->attackSourcePos - p.sizes.guardFrames - p.sizes.gapFrames);
    }
    return end;
}

// The stretched position where the zone's unfaded copy ends.
int64_t CopyEnd(const Plan& p, const Anchor& anchor, const Anchor* next) {
    if (anchor.gridPoint < 0) return kFar;
    int64_t end = anchor.attackStretchedPos + (ZoneEnd(p, anchor, next) - anchor.attackSourcePos);
    if (next != nullptr) end = std::min(end, next->anchorStretchedPos);
    return end;
}

// Where the zone of `next` starts in the source (kFar for none).
int64_t ZoneStart(const HighSizes& sizes, const Anchor* next) {
    return next != nullptr ? next->attackSourcePos - sizes.guardFrames : kFar;
}

// What one block is made of: `frames` source frames from copyFrom (a
// source position), the first fadeFrames of them faded in from the tail
// with the weight step 1 / fadeOver, and the tailFrames after them kept as
// the new tail.
struct BlockChoice {
    int64_t copyFrom;
    int32_t frames;
    int32_t fadeFrames;
    int32_t fadeOver;
    int32_t tailFrames;
};

const StereoFrame* Held(const AswfStream& stream, int64_t sourcePos, int64_t count) {
    const StretchHighCursor& held = stream.stretch.high.cursor;
    if (sourcePos < held.sourceStart || count < 0 ||
        sourcePos + count > held.sourceStart + held.sourceFrames) {
        return nullptr;
    }
    return stream.stretch.high.buffers.source.data() + (sourcePos - held.sourceStart);
}

// The source start in [lo, hi] whose input best continues the tail, over
// compared frames (even); the search itself is CoarseThenFineAlignment.
int64_t Search(AswfStream& stream, const HighSizes& sizes, int64_t lo, int64_t hi,
               int32_t compared) {
    const StereoFrame* tail = stream.stretch.shared.buffers.tail.data();
    const StereoFrame* input = Held(stream, lo, hi - lo + compared);
    ZeroedBuffer<StereoFrame>& coarse = stream.stretch.high.buffers.coarse;
    return lo + CoarseThenFineAlignment(tail, input, compared, static_cast<int32_t>(hi - lo + 1),
                                        sizes.coarseStep, coarse.data(),
                                        static_cast<int64_t>(coarse.size()));
}

// The length of an ordinary block, the tail it may leave, and the latest
// source start at which both end before the next zone starts.
struct OrdinaryLength {
    int64_t frames;
    int64_t tailUse;
    int64_t latestStart;
};

// The block before an anchor ends exactly there; between zones closer
// than a block and its tail, shorter blocks and tails than usual.
OrdinaryLength OrdinaryLengthFor(const HighSizes& sizes, int64_t stretchedPos, int64_t doneEnd,
                                 const Anchor* next) {
    const int64_t toAnchor = next != nullptr ? next->anchorStretchedPos - stretchedPos : kFar;
    const int64_t zoneStart = ZoneStart(sizes, next);
    OrdinaryLength length{};
    length.frames = toAnchor <= sizes.longestBlockFrames ? toAnchor : sizes.blockFrames;
    length.tailUse = length.frames == toAnchor ? sizes.fadeFrames : sizes.overlapFrames;
    length.latestStart = zoneStart - length.frames - length.tailUse;
    if (length.latestStart < doneEnd) {
        // Less source between the two zones than a block and its tail:
        // shorter ones, which the blocks that follow repeat.
        const int64_t room = std::max<int64_t>(zoneStart - doneEnd, 2);
        length.tailUse = std::min(length.tailUse, room / 4);
        length.frames = std::min(length.frames, room - length.tailUse);
        length.latestStart = zoneStart - length.frames - length.tailUse;
    }
    return length;
}

// The source starts [*lo, *hi] the search may choose from: the seek window,
// centred so that the middle of what is heard of the block falls where it
// naturally would, kept out of the zones on either side. A block is heard
// from the middle of its crossfade in to the middle of the next one: its
// frames of source over a natural span of frames * speed.
void SeekRange(const AswfStream& stream, const HighSizes& sizes, double speed, int64_t sourcePos,
               int64_t doneEnd, const OrdinaryLength& length, int64_t* lo, int64_t* hi) {
    const int64_t heard =
        length.frames + std::min(stream.stretch.shared.cursor.tailFrames, sizes.overlapFrames);
    const int64_t centre = sourcePos + FloorOf((speed - 1.0) * static_cast<double>(heard) / 2.0);
    const int64_t windowLo = centre - sizes.seekFrames / 2;
    const int64_t windowHi = windowLo + sizes.seekFrames - 1;
    *lo = std::max(windowLo, doneEnd);
    *hi = std::min(windowHi, length.latestStart);
    if (*lo > *hi) {
        // The window lies wholly in a zone: as many starts beside it.
        if (length.latestStart < windowLo) {
            *hi = length.latestStart;
            *lo = std::max(doneEnd, length.latestStart - (sizes.seekFrames - 1));
        } else {
            *lo = doneEnd;
            *hi = std::min(length.latestStart, doneEnd + sizes.seekFrames - 1);
        }
        // Zones are kept a gap apart, so this only guards the clamp below.
        *hi = std::max(*hi, *lo);
    }
}

// An ordinary block at stretchedPos, after the zone already played (its
// source end doneEnd, or none) and before the anchor `next` (or none);
// false when the search would read source that is not held.
bool ChooseOrdinary(AswfStream& stream, const HighSizes& sizes, double speed, int64_t stretchedPos,
                    int64_t sourcePos, int64_t doneEnd, const Anchor* next, BlockChoice* choice) {
    const OrdinaryLength length = OrdinaryLengthFor(sizes, stretchedPos, doneEnd, next);
    int64_t lo = 0, hi = 0;
    SeekRange(stream, sizes, speed, sourcePos, doneEnd, length, &lo, &hi);
    const int32_t heldTail = stream.stretch.shared.cursor.tailFrames;
    int64_t copyFrom = std::clamp(sourcePos, lo, hi);
    const int32_t compared = 2 * (std::min(heldTail, sizes.overlapFrames) / 2);
    if (heldTail > 0 && hi > lo && compared >= 2) {
        if (Held(stream, lo, hi - lo + compared) == nullptr) return false;
        copyFrom = Search(stream, sizes, lo, hi, compared);
    }
    choice->copyFrom = copyFrom;
    choice->frames = static_cast<int32_t>(length.frames);
    choice->fadeFrames = static_cast<int32_t>(std::min<int64_t>(heldTail, length.frames));
    choice->fadeOver = heldTail;
    choice->tailFrames = static_cast<int32_t>(std::clamp<int64_t>(
        ZoneStart(sizes, next) - (copyFrom + length.frames), 0, length.tailUse));
    return true;
}

// A block within the zone of `anchor`, whose copy ends at copyEnd: copied
// from the offset that puts the attack at its natural stretched position.
void ChooseInZone(const AswfStream& stream, const HighSizes& sizes, int64_t stretchedPos,
                  const Anchor& anchor, int64_t copyEnd, const Anchor* next, BlockChoice* choice) {
    const int64_t frames = std::min<int64_t>(copyEnd - stretchedPos, sizes.longestBlockFrames);
    const int64_t zoneStart = ZoneStart(sizes, next);
    choice->copyFrom = anchor.attackSourcePos + (stretchedPos - anchor.attackStretchedPos);
    choice->frames = static_cast<int32_t>(frames);
    const int64_t fade =
        std::min<int64_t>({stream.stretch.shared.cursor.tailFrames, sizes.fadeFrames, frames});
    choice->fadeFrames = static_cast<int32_t>(fade);
    choice->fadeOver = static_cast<int32_t>(fade);
    choice->tailFrames = static_cast<int32_t>(
        std::clamp<int64_t>(zoneStart - (choice->copyFrom + frames), 0, sizes.overlapFrames));
}

// The zone of the last anchor while its unfaded copy lasts, an ordinary
// block otherwise; false as ChooseOrdinary.
bool ChooseBlock(AswfStream& stream, const Plan& p, int64_t stretchedPos, int64_t sourcePos,
                 const AnchorsAround& around, BlockChoice* choice) {
    const Anchor* next = around.haveNext ? &around.next : nullptr;
    const int64_t copyEnd = around.haveLast ? CopyEnd(p, around.last, next) : -kFar;
    if (around.haveLast && stretchedPos < copyEnd) {
        ChooseInZone(stream, p.sizes, stretchedPos, around.last, copyEnd, next, choice);
        return true;
    }
    const int64_t doneEnd = around.haveLast ? ZoneEnd(p, around.last, next) : -kFar;
    return ChooseOrdinary(stream, p.sizes, p.speed, stretchedPos, sourcePos, doneEnd, next, choice);
}

// The chosen block into the shared block, and the source after it into the
// tail, with the cursors moved on; false, with nothing written, when the
// held source or the shared buffers cannot take it.
bool WriteBlock(AswfStream& stream, int32_t stretchedPos, const BlockChoice& choice) {
    StretchState& stretch = stream.stretch;
    const StereoFrame* from =
        Held(stream, choice.copyFrom, int64_t{choice.frames} + choice.tailFrames);
    if (from == nullptr ||
        choice.frames > static_cast<int32_t>(stretch.shared.buffers.block.size()) ||
        choice.tailFrames > static_cast<int32_t>(stretch.shared.buffers.tail.size())) {
        return false;
    }
    // A block that starts where the tail continues is that continuation:
    // no crossfade.
    StretchHighCursor& held = stretch.high.cursor;
    const bool continues = held.tailKnown && held.tailSource == choice.copyFrom;
    const int32_t fade = continues ? 0 : choice.fadeFrames;
    StereoFrame* tail = stretch.shared.buffers.tail.data();
    CrossfadeBlock(tail, from, fade, choice.fadeOver, choice.frames,
                   stretch.shared.buffers.block.data());
    std::copy(from + choice.frames, from + choice.frames + choice.tailFrames, tail);

    StretchSharedCursor& cursor = stretch.shared.cursor;
    cursor.blockStart = stretchedPos;
    cursor.blockFrames = choice.frames;
    cursor.tailFrames = choice.tailFrames;
    held.tailSource = choice.copyFrom + choice.frames;
    held.tailKnown = true;
    return true;
}

}  // namespace

// From 44.1 kHz on, every k-th start is first measured on every k-th frame
// (k = step), then the 2k - 1 starts around the best of those on all
// frames: at 44.1 kHz less than a third of the work, and no change in the
// quality figures (bench/README.md).
int32_t CoarseThenFineAlignment(const StereoFrame* tail, const StereoFrame* input, int32_t compared,
                                int32_t candidates, int32_t step, StereoFrame* coarse,
                                int64_t coarseFrames) {
    const int32_t k = step;
    int64_t fineLo = 0, fineHi = candidates - 1;
    const int32_t coarseCompared = 2 * (compared / k / 2);
    const int32_t coarseCandidates = (candidates + k - 1) / k;
    if (k > 1 && coarseCandidates > 2 && coarseCompared >= 2 &&
        int64_t{coarseCompared} + coarseCandidates + coarseCompared <= coarseFrames) {
        StereoFrame* coarseTail = coarse;
        StereoFrame* coarseInput = coarse + coarseCompared;
        for (int32_t q = 0; q < coarseCompared; ++q) coarseTail[q] = tail[int64_t{q} * k];
        const int32_t reach = coarseCandidates - 1 + coarseCompared;
        for (int32_t q = 0; q < reach; ++q) coarseInput[q] = input[int64_t{q} * k];
        const int64_t coarseBest =
            int64_t{FindAlignment(coarseTail, coarseInput, coarseCompared, coarseCandidates)} * k;
        fineLo = std::max<int64_t>(0, coarseBest - (k - 1));
        fineHi = std::min<int64_t>(candidates - 1, coarseBest + (k - 1));
    }
    const int32_t best =
        FindAlignment(tail, input + fineLo, compared, static_cast<int32_t>(fineHi - fineLo + 1));
    return static_cast<int32_t>(fineLo + best);
}

void OpenStretchHigh(AswfStream& stream) {
    HighSizes sizes{};
    if (!HighSizesFor(stream.source.sampleRate, 1.0, 1.0, &sizes)) return;
    // Sized for the widest window, at the highest speed. A window elsewhere
    // rounds to whole cells differently: a few spare cells (and grid points)
    // cover that. The source holds two such windows, so that a window sliding
    // on is appended to before the frames behind it are moved down.
    constexpr int64_t kSpareCells = 4;
    constexpr int64_t kHeldWindows = 2;
    const Window window = WindowFor(sizes, 0, kHighStretchMaxSpeed, 0);
    const int64_t frames =
        kHeldWindows * (window.sourceHi - window.sourceLo + kSpareCells * sizes.cellFrames);
    StretchHighBuffers& high = stream.stretch.high.buffers;
    ResizeZeroed(high.source, static_cast<size_t>(frames));
    // A cell per whole cell of those frames, and one spare.
    ResizeZeroed(high.cells, static_cast<size_t>(frames / sizes.cellFrames + 1));
    const auto points =
        static_cast<size_t>(window.pointHi - window.pointLo + kSpareCells + 2 * kOnsetPeakCells);
    ResizeZeroed(high.level, points);
    ResizeZeroed(high.rise, points);
    ResizeZeroed(high.onset, points);
    // The coarse copies of the tail and the candidates, sized as though
    // every frame were taken: two tails' worth and a seek window, and a few
    // frames spare.
    constexpr int64_t kSpareCoarseFrames = 8;
    ResizeZeroed(high.coarse, static_cast<size_t>(sizes.seekFrames + 2 * sizes.overlapFrames +
                                                  kSpareCoarseFrames));
}

int32_t HighStretchBlockFrames(const AswfStream& stream) {
    const double speed = stream.stretch.settings.speed;
    if (!(speed >= kHighStretchMinSpeed && speed <= kHighStretchMaxSpeed)) return 0;
    HighSizes sizes{};
    if (!HighSizesFor(stream.source.sampleRate, stream.pitch.settings.ratio, speed, &sizes))
        return 0;
    return sizes.blockFrames;
}

bool MakeHighStretchBlock(AswfStream& stream, int32_t stretchedPos) {
    const double speed = stream.stretch.settings.speed;
    if (!(speed >= kHighStretchMinSpeed && speed <= kHighStretchMaxSpeed)) return false;
    HighSizes sizes{};
    if (!HighSizesFor(stream.source.sampleRate, stream.pitch.settings.ratio, speed, &sizes))
        return false;
    int32_t sourcePos = 0;
    if (!TruncToInt32(static_cast<double>(stretchedPos) * speed, &sourcePos)) return false;

    const Window window = WindowFor(sizes, stretchedPos, speed, sourcePos);
    bool read = true;
    if (!RateWindow(stream, sizes, window, &read)) return false;
    const StretchHighBuffers& buffers = stream.stretch.high.buffers;
    const Plan plan{sizes,
                    speed,
                    window,
                    buffers.level.data() + kOnsetPeakCells,
                    buffers.rise.data() + kOnsetPeakCells,
                    buffers.onset.data(),
                    std::max(stream.source.frameCount, 0)};
    BlockChoice choice{};
    if (!ChooseBlock(stream, plan, stretchedPos, sourcePos, FindAnchors(plan, stretchedPos),
                     &choice)) {
        return false;
    }
    if (!WriteBlock(stream, stretchedPos, choice)) return false;
    // Frames the file did not serve are not kept for the next block.
    if (!read) stream.stretch.high.cursor.sourceFrames = 0;
    return true;
}

}  // namespace aswf
