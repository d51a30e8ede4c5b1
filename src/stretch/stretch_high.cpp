#include "stretch/stretch_high.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/numeric.h"
#include "stretch/alignment.h"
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
// An attack this soon after one at least 6 dB louder opens no zone of its
// own: it is part of the louder one (a drum's second stroke).
constexpr double kMergeSeconds = 0.050;
constexpr double kMergeLouder = 4.0;
// A rise of 6 dB within a zone's longest span keeps it open for 45 ms more.
constexpr double kExtendRise = 4.0;
constexpr double kGapSeconds = 0.010;
// Attacks this close to the end of the file open no zone: the end's own
// does.
constexpr double kEndSeconds = 0.015;
// Rates up to this have buffers for the engine; above, the exact engine.
constexpr int32_t kMaxRate = 768000;

struct HighSizes {
    int32_t cellFrames;
    int32_t blockFrames;    // an ordinary block: 40 ms of output, at most 40 ms of source
    int32_t longestBlock;   // the block before an anchor takes up to half a block more
    int32_t overlapFrames;  // the tail an ordinary block leaves
    int32_t seekFrames;
    int32_t fadeFrames;  // the crossfade into an anchor's block
    int32_t guardFrames;
    int32_t zoneAfterFrames;
    int32_t zoneCapFrames;
    int32_t mergeFrames;
    int32_t gapFrames;
    int32_t endFrames;
    int32_t coarseStep;  // the search's first pass compares every k-th frame (rate / 22050)
};

int32_t FramesOf(int32_t rate, double seconds) {
    return static_cast<int32_t>(static_cast<double>(rate) * seconds);
}

// Block and tail lengths scale with the pitch, as the exact engine's do, up
// to their lengths at pitch 1: the source a block may need stays bounded.
// Above speed 1, a join skips (speed - 1) times a block of source, and a
// gliding tone changes by as much across it: blocks shorter by 1 / (1 +
// (speed - 1) / 2) keep such a tone cleaner than the exact engine's do.
bool HighSizesFor(int32_t rate, double pitch, double speed, HighSizes* z) {
    if (!(rate >= kHighStretchMinRate && rate <= kMaxRate)) return false;
    if (!(pitch >= 0.25 && pitch <= 4.0)) return false;
    const double r = rate;
    z->cellFrames = OnsetCellFrames(rate);
    z->blockFrames = std::min(static_cast<int32_t>((0.04 * r) * pitch), FramesOf(rate, 0.04));
    if (speed > 1.0) {
        z->blockFrames =
            static_cast<int32_t>(static_cast<double>(z->blockFrames) / (1.0 + 0.5 * (speed - 1.0)));
    }
    z->longestBlock = z->blockFrames + z->blockFrames / 2;
    z->overlapFrames = std::min(static_cast<int32_t>((0.02 * r) * pitch), FramesOf(rate, 0.02));
    z->seekFrames = FramesOf(rate, 0.03);
    z->fadeFrames = FramesOf(rate, kFadeSeconds);
    z->guardFrames = FramesOf(rate, kGuardSeconds);
    z->zoneAfterFrames = FramesOf(rate, kZoneAfterSeconds);
    z->zoneCapFrames = FramesOf(rate, kZoneCapSeconds);
    z->mergeFrames = FramesOf(rate, kMergeSeconds);
    z->gapFrames = FramesOf(rate, kGapSeconds);
    z->endFrames = FramesOf(rate, kEndSeconds);
    z->coarseStep = std::max(1, rate / 22050);
    return z->cellFrames >= 1 && z->blockFrames >= 1;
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

constexpr int64_t kFar = int64_t{1} << 60;

// The grid points whose attacks can matter to the block at stretched
// position a (source position b = trunc(a * speed)), and the cells and
// frames that rating them reads.
struct Window {
    int64_t pointLo, pointHi;  // grid points [pointLo, pointHi)
    int64_t frameLo, frameHi;  // source frames, whole cells
};

Window WindowFor(const HighSizes& z, int64_t a, double speed, int64_t b) {
    const int64_t span = z.zoneCapFrames - z.guardFrames;  // an attack to its zone's end
    const int64_t pre = z.guardFrames + z.fadeFrames;      // an anchor to its attack
    const int64_t half = z.seekFrames / 2;
    const double da = static_cast<double>(a);
    // How far from b the centre of an ordinary block's seek window may lie.
    const double shift =
        (speed - 1.0) * static_cast<double>(z.longestBlock + z.overlapFrames) / 2.0;
    const int64_t searchLo = b + std::min<int64_t>(0, FloorOf(shift)) - half;
    const int64_t searchHi = b + std::max<int64_t>(0, CeilOf(shift)) + half;
    // Back: a zone that may still hold the block, or whose end bounds its
    // search; and the merge test of its attack.
    const int64_t lo =
        std::min(FloorOf((da - static_cast<double>(span)) * speed), searchLo - span) -
        z.mergeFrames;
    // Ahead: an anchor within the longest block, the start of a zone that
    // the block and its tail could reach, and the end of the zone that
    // holds the block.
    const int64_t hi =
        std::max({CeilOf((da + static_cast<double>(z.longestBlock + pre)) * speed),
                  searchHi + z.longestBlock + z.overlapFrames + z.guardFrames,
                  CeilOf((da + static_cast<double>(pre)) * speed) + span + z.overlapFrames}) +
        1;
    Window w{};
    w.pointLo = FloorDiv(lo, z.cellFrames);
    w.pointHi = FloorDiv(hi, z.cellFrames) + 1;
    w.frameLo = (w.pointLo - kOnsetPeakCells - kOnsetPrevCells) * z.cellFrames;
    w.frameHi = (w.pointHi + kOnsetPeakCells + kOnsetNextCells) * z.cellFrames;
    return w;
}

// The held source, extended or refilled to cover [lo, hi) (whole cells),
// with the energy of every cell in it. False when it cannot (*read tells
// whether the file served every frame).
bool HoldSource(AswfStream& stream, const HighSizes& z, int64_t lo, int64_t hi, bool* read) {
    StretchHighBuffers& buffers = stream.stretch.high.buffers;
    StretchHighCursor& held = stream.stretch.high.cursor;
    const auto capacity = static_cast<int64_t>(buffers.source.size());
    *read = true;
    if (hi - lo > capacity) return false;
    const int64_t cf = z.cellFrames;
    if (held.sourceFrames > 0 && lo >= held.sourceStart &&
        lo <= held.sourceStart + held.sourceFrames) {
        if (hi - held.sourceStart > capacity) {
            // Make room: the frames before lo are no longer needed.
            const int64_t shift = lo - held.sourceStart;
            const int64_t kept = held.sourceFrames - shift;
            std::memmove(buffers.source.data(), buffers.source.data() + shift,
                         static_cast<size_t>(kept) * sizeof(StereoFrame));
            std::memmove(buffers.cells.data(), buffers.cells.data() + shift / cf,
                         static_cast<size_t>(kept / cf) * sizeof(double));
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
        MeasureCells(to, static_cast<int32_t>(fresh / cf), z.cellFrames,
                     buffers.cells.data() + held.sourceFrames / cf);
        held.sourceFrames = static_cast<int32_t>(hi - held.sourceStart);
    }
    return true;
}

// A zone's anchor. s is the attack (source), o its natural stretched
// position, anchor the stretched position of the block that fades into the
// zone; point indexes the plan's arrays (-1 for the end of the file).
struct Anchor {
    int64_t s;
    int64_t o;
    int64_t anchor;
    int64_t point;
};

struct Plan {
    const HighSizes& z;
    double speed;
    Window w;
    const double* level;  // indexed by grid point - w.pointLo
    const double* rise;
    const uint8_t* onset;
    int64_t endOfFile;
};

int64_t PointSource(const Plan& p, int64_t i) { return (p.w.pointLo + i) * p.z.cellFrames; }

bool AnchorFor(const Plan& p, int64_t s, int64_t point, Anchor* out) {
    const double o = static_cast<double>(s) / p.speed;
    if (!(o > -4e18 && o < 4e18)) return false;
    out->s = s;
    out->o = static_cast<int64_t>(o);
    out->anchor = out->o - p.z.guardFrames - p.z.fadeFrames;
    out->point = point;
    return true;
}

// Whether the attack at point i opens a zone: it is no later part of a
// louder attack, nor too close to the end of the file.
bool OpensZone(const Plan& p, int64_t i) {
    if (PointSource(p, i) > p.endOfFile - p.z.endFrames) return false;
    const int64_t mergePoints = p.z.mergeFrames / p.z.cellFrames;
    for (int64_t j = i - mergePoints; j < i; ++j) {
        if (p.onset[j] != 0 && p.level[j] >= kMergeLouder * p.level[i]) return false;
    }
    return true;
}

// The first anchor after `after` (nullptr: the first in the window), the
// end of the file's last. False when there is none.
bool NextAnchor(const Plan& p, const Anchor* after, Anchor* next) {
    const int64_t mergePoints = p.z.mergeFrames / p.z.cellFrames;
    const int64_t points = p.w.pointHi - p.w.pointLo;
    if (after != nullptr && after->point < 0) return false;
    // The merge test of the first points would look before the window;
    // zones that early cannot matter to the block (see WindowFor).
    for (int64_t i = after != nullptr ? after->point + 1 : mergePoints; i < points; ++i) {
        if (p.onset[i] == 0 || !OpensZone(p, i)) continue;
        if (PointSource(p, i) >= p.endOfFile) break;
        if (AnchorFor(p, PointSource(p, i), i, next)) return true;
    }
    return AnchorFor(p, p.endOfFile, -1, next);
}

// Where the zone of `anchor` ends in the source (exclusive), given the zone
// after it (or none).
int64_t ZoneEnd(const Plan& p, const Anchor& anchor, const Anchor* next) {
    if (anchor.point < 0) return kFar;  // the end of the file: a zone that never ends
    const int64_t start = anchor.s - p.z.guardFrames;
    const int64_t limit = start + p.z.zoneCapFrames;
    int64_t end = anchor.s + p.z.zoneAfterFrames;
    const int64_t points = p.w.pointHi - p.w.pointLo + kOnsetPeakCells;
    // The attack's own first 5 ms rise as a matter of course.
    for (int64_t i = anchor.point + kOnsetNextCells; i < points; ++i) {
        const int64_t at = PointSource(p, i);
        if (at >= limit) break;
        if (p.level[i] >= kOnsetFloor && p.rise[i] >= kExtendRise)
            end = std::max(end, at + p.z.zoneAfterFrames);
    }
    end = std::min(end, limit);
    if (next != nullptr) end = std::min(end, next->s - p.z.guardFrames - p.z.gapFrames);
    return end;
}

// The stretched position where the zone's unfaded copy ends.
int64_t CopyEnd(const Plan& p, const Anchor& anchor, const Anchor* next) {
    if (anchor.point < 0) return kFar;
    int64_t end = anchor.o + (ZoneEnd(p, anchor, next) - anchor.s);
    if (next != nullptr) end = std::min(end, next->anchor);
    return end;
}

// What one block is made of: len source frames from c, the first `fade` of
// them faded in from the tail with the weight step 1 / fadeOver, and the
// tailFrames after them kept as the new tail.
struct BlockChoice {
    int64_t c;
    int32_t len;
    int32_t fade;
    int32_t fadeOver;
    int32_t tailFrames;
};

const StereoFrame* Held(const AswfStream& stream, int64_t pos, int64_t count) {
    const StretchHighCursor& held = stream.stretch.high.cursor;
    if (pos < held.sourceStart || count < 0 || pos + count > held.sourceStart + held.sourceFrames) {
        return nullptr;
    }
    return stream.stretch.high.buffers.source.data() + (pos - held.sourceStart);
}

// The offset in [lo, hi] whose input best continues the tail, over
// compared frames (even). From 44.1 kHz on, every k-th offset is first
// measured on every k-th frame (k = rate / 22050), then the 2k - 1 offsets
// around the best of those on all frames: at 44.1 kHz less than a third of
// the work, and no change in the quality figures (bench/README.md).
int64_t Search(AswfStream& stream, const HighSizes& z, int64_t lo, int64_t hi, int32_t compared) {
    const StereoFrame* tail = stream.stretch.shared.buffers.tail.data();
    const StereoFrame* input = Held(stream, lo, hi - lo + compared);
    const auto candidates = static_cast<int32_t>(hi - lo + 1);
    const int32_t k = z.coarseStep;
    int64_t fineLo = 0, fineHi = candidates - 1;
    ZeroedBuffer<StereoFrame>& coarse = stream.stretch.high.buffers.coarse;
    const int32_t coarseCompared = 2 * (compared / k / 2);
    const int32_t coarseCandidates = (candidates + k - 1) / k;
    if (k > 1 && coarseCandidates > 2 && coarseCompared >= 2 &&
        int64_t{coarseCompared} + coarseCandidates + coarseCompared <=
            static_cast<int64_t>(coarse.size())) {
        StereoFrame* coarseTail = coarse.data();
        StereoFrame* coarseInput = coarse.data() + coarseCompared;
        for (int32_t q = 0; q < coarseCompared; ++q) coarseTail[q] = tail[int64_t{q} * k];
        const int32_t reach = coarseCandidates - 1 + coarseCompared;
        for (int32_t q = 0; q < reach; ++q) coarseInput[q] = input[int64_t{q} * k];
        const int64_t best =
            int64_t{FindAlignment(coarseTail, coarseInput, coarseCompared, coarseCandidates)} * k;
        fineLo = std::max<int64_t>(0, best - (k - 1));
        fineHi = std::min<int64_t>(candidates - 1, best + (k - 1));
    }
    const int32_t m =
        FindAlignment(tail, input + fineLo, compared, static_cast<int32_t>(fineHi - fineLo + 1));
    return lo + fineLo + m;
}

// An ordinary block at stretched position a, after the zone `done` (its
// source end doneEnd, or none) and before the anchor `next` (or none).
bool ChooseOrdinary(AswfStream& stream, const HighSizes& z, double speed, int64_t a, int64_t b,
                    int64_t doneEnd, const Anchor* next, BlockChoice* choice) {
    const StretchSharedCursor& cursor = stream.stretch.shared.cursor;
    const int64_t toAnchor = next != nullptr ? next->anchor - a : kFar;
    int64_t len = toAnchor <= z.longestBlock ? toAnchor : z.blockFrames;
    const int64_t zoneStart = next != nullptr ? next->s - z.guardFrames : kFar;
    int64_t tailUse = len == toAnchor ? z.fadeFrames : z.overlapFrames;
    int64_t hi = zoneStart - len - tailUse;
    if (hi < doneEnd) {
        // Less source between the two zones than a block and its tail:
        // shorter ones, which the blocks that follow repeat.
        const int64_t room = std::max<int64_t>(zoneStart - doneEnd, 2);
        tailUse = std::min(tailUse, room / 4);
        len = std::min(len, room - tailUse);
        hi = zoneStart - len - tailUse;
    }
    // A block is heard from the middle of its crossfade in to the middle of
    // the next one: len frames of source over a natural span of len *
    // speed. The window is centred so that the middle of what is heard
    // falls where it naturally would.
    const int64_t heard = len + std::min(cursor.tailFrames, z.overlapFrames);
    const int64_t centre = b + FloorOf((speed - 1.0) * static_cast<double>(heard) / 2.0);
    const int64_t windowLo = centre - z.seekFrames / 2;
    const int64_t windowHi = windowLo + z.seekFrames - 1;
    int64_t lo = std::max(windowLo, doneEnd);
    int64_t top = std::min(windowHi, hi);
    if (lo > top) {
        // The window lies wholly in a zone: as many offsets beside it.
        if (hi < windowLo) {
            top = hi;
            lo = std::max(doneEnd, hi - (z.seekFrames - 1));
        } else {
            lo = doneEnd;
            top = std::min(hi, doneEnd + z.seekFrames - 1);
        }
        // Zones are kept a gap apart, so this only guards the clamp below.
        top = std::max(top, lo);
    }
    const int32_t heldTail = cursor.tailFrames;
    int64_t c = std::clamp(b, lo, top);
    const int32_t compared = 2 * (std::min(heldTail, z.overlapFrames) / 2);
    if (heldTail > 0 && top > lo && compared >= 2) {
        if (Held(stream, lo, top - lo + compared) == nullptr) return false;
        c = Search(stream, z, lo, top, compared);
    }
    choice->c = c;
    choice->len = static_cast<int32_t>(len);
    choice->fade = static_cast<int32_t>(std::min<int64_t>(heldTail, len));
    choice->fadeOver = heldTail;
    choice->tailFrames =
        static_cast<int32_t>(std::clamp<int64_t>(zoneStart - (c + len), 0, tailUse));
    return true;
}

// A block within the zone of `anchor`, whose copy ends at copyEnd.
void ChooseInZone(const AswfStream& stream, const HighSizes& z, int64_t a, const Anchor& anchor,
                  int64_t copyEnd, const Anchor* next, BlockChoice* choice) {
    const int64_t len = std::min<int64_t>(copyEnd - a, z.longestBlock);
    const int64_t zoneStart = next != nullptr ? next->s - z.guardFrames : kFar;
    choice->c = anchor.s + (a - anchor.o);
    choice->len = static_cast<int32_t>(len);
    const int64_t fade =
        std::min<int64_t>({stream.stretch.shared.cursor.tailFrames, z.fadeFrames, len});
    choice->fade = static_cast<int32_t>(fade);
    choice->fadeOver = static_cast<int32_t>(fade);
    choice->tailFrames = static_cast<int32_t>(
        std::clamp<int64_t>(zoneStart - (choice->c + len), 0, z.overlapFrames));
}

}  // namespace

void OpenStretchHigh(AswfStream& stream) {
    HighSizes z{};
    if (!HighSizesFor(stream.source.sampleRate, 1.0, 1.0, &z)) return;
    // The widest window, at the highest speed, with room to append to it
    // before the frames behind it are moved down.
    const Window w = WindowFor(z, 0, kHighStretchMaxSpeed, 0);
    const int64_t frames = 2 * (w.frameHi - w.frameLo + 4 * z.cellFrames);
    StretchHighBuffers& high = stream.stretch.high.buffers;
    ResizeZeroed(high.source, static_cast<size_t>(frames));
    ResizeZeroed(high.cells, static_cast<size_t>(frames / z.cellFrames + 1));
    const auto points = static_cast<size_t>(w.pointHi - w.pointLo + 4 + 2 * kOnsetPeakCells);
    ResizeZeroed(high.level, points);
    ResizeZeroed(high.rise, points);
    ResizeZeroed(high.onset, points);
    ResizeZeroed(high.coarse, static_cast<size_t>(z.seekFrames + 2 * z.overlapFrames + 8));
}

bool MakeHighStretchBlock(AswfStream& stream, int32_t stretchedPos) {
    StretchState& stretch = stream.stretch;
    const double speed = stretch.settings.speed;
    if (!(speed >= kHighStretchMinSpeed && speed <= kHighStretchMaxSpeed)) return false;
    HighSizes z{};
    if (!HighSizesFor(stream.source.sampleRate, stream.pitch.settings.ratio, speed, &z))
        return false;
    int32_t sourcePos = 0;
    if (!TruncToInt32(static_cast<double>(stretchedPos) * speed, &sourcePos)) return false;
    const int64_t a = stretchedPos;
    const int64_t b = sourcePos;

    const Window w = WindowFor(z, a, speed, b);
    StretchHighBuffers& buffers = stretch.high.buffers;
    const int64_t rated = w.pointHi - w.pointLo + 2 * kOnsetPeakCells;
    if (rated > static_cast<int64_t>(buffers.level.size())) return false;
    bool read = true;
    if (!HoldSource(stream, z, w.frameLo, w.frameHi, &read)) return false;
    StretchHighCursor& held = stretch.high.cursor;
    const double* cells =
        buffers.cells.data() +
        ((w.pointLo - kOnsetPeakCells) * z.cellFrames - held.sourceStart) / z.cellFrames;
    RateGridPoints(cells, static_cast<int32_t>(rated), z.cellFrames, stream.source.channels,
                   buffers.level.data(), buffers.rise.data());
    const auto points = static_cast<int32_t>(w.pointHi - w.pointLo);
    PickOnsets(buffers.level.data() + kOnsetPeakCells, buffers.rise.data() + kOnsetPeakCells,
               points, buffers.onset.data());

    const Plan plan{z,
                    speed,
                    w,
                    buffers.level.data() + kOnsetPeakCells,
                    buffers.rise.data() + kOnsetPeakCells,
                    buffers.onset.data(),
                    std::max(stream.source.frameCount, 0)};
    // The last anchor at or before a, and the one after it.
    Anchor last{}, next{};
    bool haveLast = false;
    bool haveNext = NextAnchor(plan, nullptr, &next);
    while (haveNext && next.anchor <= a) {
        last = next;
        haveLast = true;
        haveNext = NextAnchor(plan, &last, &next);
    }
    const Anchor* after = haveNext ? &next : nullptr;

    BlockChoice choice{};
    const int64_t copyEnd = haveLast ? CopyEnd(plan, last, after) : -kFar;
    if (haveLast && a < copyEnd) {
        ChooseInZone(stream, z, a, last, copyEnd, after, &choice);
    } else {
        const int64_t doneEnd = haveLast ? ZoneEnd(plan, last, after) : -kFar;
        if (!ChooseOrdinary(stream, z, speed, a, b, doneEnd, after, &choice)) return false;
    }
    const StereoFrame* from = Held(stream, choice.c, int64_t{choice.len} + choice.tailFrames);
    if (from == nullptr || choice.len > static_cast<int32_t>(stretch.shared.buffers.block.size()) ||
        choice.tailFrames > static_cast<int32_t>(stretch.shared.buffers.tail.size())) {
        return false;
    }

    // A block that starts where the tail continues is that continuation:
    // no crossfade.
    StretchSharedCursor& cursor = stretch.shared.cursor;
    if (held.tailKnown && held.tailSource == choice.c) choice.fade = 0;
    StereoFrame* out = stretch.shared.buffers.block.data();
    StereoFrame* tail = stretch.shared.buffers.tail.data();
    CrossfadeBlock(tail, from, choice.fade, choice.fadeOver, choice.len, out);
    std::copy(from + choice.len, from + choice.len + choice.tailFrames, tail);

    cursor.blockStart = stretchedPos;
    cursor.blockFrames = choice.len;
    cursor.tailFrames = choice.tailFrames;
    held.tailSource = choice.c + choice.len;
    held.tailKnown = true;
    // Frames the file did not serve are not kept for the next block.
    if (!read) held.sourceFrames = 0;
    return true;
}

}  // namespace aswf
