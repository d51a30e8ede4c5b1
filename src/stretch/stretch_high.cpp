#include "stretch/stretch_high.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/numeric.h"
#include "stretch/block_lengths.h"
#include "stretch/onsets.h"
#include "stretch/stretch.h"
#include "stretch/tonal_frame.h"

// The tonal stretch. Frames of `frame` source frames (4096 at 44.1 kHz) are
// laid hop = frame / 8 apart in stretched positions, frame j centred at j *
// hop; each is analysed at the source position the time map gives for its
// centre, its phases set by the vocoder (stretch/tonal_frame.h), and the
// frames are added up into the output. A block is one hop of output: it is
// complete once the four frames after it are in.
//
// The time map is the plain one, trunc(position * speed), except around the
// attacks (stretch/onsets.h) that anchor it: each lands at its natural
// stretched position trunc(attack / speed) and the map runs at speed 1 for
// `zone` frames either side, so that every frame whose window holds the
// attack reads the source as it is; those frames keep the analysis phases,
// and the attack is played as it was, with nothing of it before. From a
// zone's edge the map returns to the plain one over `transition` frames, or
// runs straight to the next zone when that is nearer. The end of the file
// anchors it too, so that the sound ends at trunc(frames / speed). An attack
// anchors when no louder one is so near that their zones would leave less
// than a hop of output, or no source, between them: a drum's second stroke
// plays inside the first's zone.
//
// Every frame on the grid of kGridHops hops keeps its analysis phases too;
// over the kDrawnHops frames before it each partial's phase is drawn to the
// analysis phase it will take there, so that reset is not heard. What a
// frame is depends on its position, the settings and the source within a
// fixed distance, and on the frames back to the last reset: a jump warms
// up through at most kWarmupHops frames, and from the first reset it meets
// gives the frames a read from the start would.

namespace aswf {

namespace {

// Rates up to this have buffers for the engine; above, the exact engine.
constexpr int32_t kMaxRate = 768000;
constexpr int32_t kOverlap = 8;
constexpr int64_t kGridHops = 1024;
// The frames before a grid frame over which the phases are drawn to it:
// the pitch of a steady partial is then off by at most half a cycle over
// them (1.3 cents at 110 Hz at 44.1 kHz), and the frames before need no
// angle of their own.
constexpr int64_t kDrawnHops = 128;
// The most frames a jump warms up through before the frames it serves: a
// fifth of a second at 44.1 kHz, which an attack just before the jump falls
// in.
constexpr int64_t kWarmupHops = 16;
// The frames one rating of the attacks serves.
constexpr int64_t kAttackHops = 16;
// A weaker attack within 90 ms of another plays in its zone.
constexpr double kMergeSeconds = 0.090;
// The cepstral lifter: 2 ms.
constexpr double kLifterSeconds = 0.002;

struct TonalSizes {
    int32_t frame;
    int32_t hop;
    int32_t bins;
    int32_t cellFrames;
    int32_t lifter;
    int64_t zone;        // frame / 2: every frame whose window holds the attack
    int64_t transition;  // one frame
    int64_t merge;       // a weaker attack this soon after another joins its zone
};

// The frame length grows with the rate, as the vocal stage's blocks do, so
// that a frame spans about the same time: 93 ms at 44.1 kHz.
int32_t FrameLengthFor(int32_t rate) {
    if (rate < 16000) return 1024;
    if (rate < 32000) return 2048;
    if (rate < 64000) return 4096;
    if (rate < 128000) return 8192;
    return 16384;
}

bool SizesFor(int32_t rate, TonalSizes* sizes) {
    if (!(rate >= kHighStretchMinRate && rate <= kMaxRate)) return false;
    sizes->frame = FrameLengthFor(rate);
    sizes->hop = sizes->frame / kOverlap;
    sizes->bins = sizes->frame / 2 + 1;
    sizes->cellFrames = OnsetCellFrames(rate);
    sizes->lifter = static_cast<int32_t>(static_cast<double>(rate) * kLifterSeconds);
    sizes->zone = sizes->frame / 2;
    sizes->transition = sizes->frame;
    sizes->merge = static_cast<int64_t>(static_cast<double>(rate) * kMergeSeconds);
    return sizes->cellFrames >= 1;
}

bool TakesSettings(const AswfStream& stream, TonalSizes* sizes) {
    const double speed = stream.stretch.settings.speed;
    const double pitch = stream.pitch.settings.ratio;
    if (!(speed >= kHighStretchMinSpeed && speed <= kHighStretchMaxSpeed)) return false;
    if (!(pitch >= kStretchMinPitch && pitch <= kStretchMaxPitch)) return false;
    return SizesFor(stream.source.sampleRate, sizes);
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

int64_t FloorMod(int64_t value, int64_t divisor) {
    return value - FloorDiv(value, divisor) * divisor;
}

// The source a rating of the attacks for frames [from, to] reads, and the
// attacks it must find: those whose zones or transitions can reach the
// frames, and every attack that could keep one of those from anchoring.
struct Window {
    int64_t attackLo, attackHi;  // source positions of the attacks wanted
    int64_t pointLo, pointHi;    // grid points rated, [pointLo, pointHi)
    int64_t sourceLo, sourceHi;  // source frames, whole cells
};

int64_t ConflictReach(const TonalSizes& sizes, double speed) {
    return CeilOf(static_cast<double>(2 * sizes.zone + sizes.merge + sizes.hop) * speed) +
           2 * sizes.zone + sizes.merge + 2 * sizes.frame + 2 * sizes.cellFrames;
}

Window WindowFor(const TonalSizes& sizes, double speed, int64_t from, int64_t to) {
    const int64_t reach = 2 * sizes.transition + 2 * sizes.zone + sizes.merge + sizes.hop;
    const int64_t lo = from * sizes.hop - reach;
    const int64_t hi = to * sizes.hop + reach;
    const int64_t conflict = ConflictReach(sizes, speed);
    Window w{};
    w.attackLo = FloorOf(static_cast<double>(lo) * speed) - 2;
    w.attackHi = CeilOf(static_cast<double>(hi) * speed) + 2;
    w.pointLo = FloorDiv(w.attackLo - conflict, sizes.cellFrames);
    w.pointHi = FloorDiv(w.attackHi + conflict, sizes.cellFrames) + 1;
    w.sourceLo = (w.pointLo - kOnsetPeakCells - kOnsetPrevCells) * sizes.cellFrames;
    w.sourceHi = (w.pointHi + kOnsetPeakCells + kOnsetNextCells) * sizes.cellFrames;
    return w;
}

// The held source, extended or refilled to cover [lo, hi) (whole cells),
// with the energy of every cell in it. False when it cannot (*read tells
// whether the file served every frame).
bool HoldSource(AswfStream& stream, const TonalSizes& sizes, int64_t lo, int64_t hi, bool* read) {
    StretchHighBuffers& buffers = stream.stretch.high.buffers;
    StretchHighCursor& held = stream.stretch.high.cursor;
    const auto capacity = static_cast<int64_t>(buffers.source.size());
    if (hi - lo > capacity) return false;
    const int64_t cellFrames = sizes.cellFrames;
    // Frames are moved down once the window would run past twice its own
    // length, not only at the end of the buffer, which is sized for the
    // widest window: a handle then touches about as much of it as its speed
    // needs.
    const int64_t room = std::min(capacity, 2 * (hi - lo));
    if (held.sourceFrames > 0 && lo >= held.sourceStart &&
        lo <= held.sourceStart + held.sourceFrames) {
        if (hi - held.sourceStart > room) {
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
        *read = FetchInput(stream, heldEnd, fresh, to) && *read;
        SilenceNonFinite(to, fresh);
        MeasureCells(to, static_cast<int32_t>(fresh / cellFrames), sizes.cellFrames,
                     buffers.cells.data() + held.sourceFrames / cellFrames);
        held.sourceFrames = static_cast<int32_t>(hi - held.sourceStart);
    }
    return true;
}

const StereoFrame* Held(const AswfStream& stream, int64_t sourcePos, int64_t count) {
    const StretchHighCursor& held = stream.stretch.high.cursor;
    if (sourcePos < held.sourceStart || count < 0 ||
        sourcePos + count > held.sourceStart + held.sourceFrames) {
        return nullptr;
    }
    return stream.stretch.high.buffers.source.data() + (sourcePos - held.sourceStart);
}

// An anchor of the time map: a source position, the stretched position it
// lands at, and how far past it the map runs at speed 1.
struct Anchor {
    int64_t source;
    int64_t stretched;
    int64_t after;
};

Anchor AnchorAt(int64_t source, int64_t after, double speed) {
    return Anchor{source, FloorOf(static_cast<double>(source) / speed), after};
}

// Whether two zones (a before b) leave less than a hop of output, or no
// source, between them.
bool Conflict(const TonalSizes& sizes, const Anchor& a, const Anchor& b) {
    return b.stretched - sizes.zone - (a.stretched + a.after) < sizes.hop ||
           b.source - sizes.zone - (a.source + a.after) < 0;
}

// Rates the attacks for frames [from, to] and keeps those that anchor;
// false when the buffers sized at open cannot take the window.
bool RateAttacks(AswfStream& stream, const TonalSizes& sizes, int64_t from, int64_t to,
                 bool* read) {
    StretchHigh& high = stream.stretch.high;
    StretchHighBuffers& buffers = high.buffers;
    const double speed = stream.stretch.settings.speed;
    const Window w = WindowFor(sizes, speed, from, to);
    const int64_t rated = w.pointHi - w.pointLo + 2 * kOnsetPeakCells;
    if (rated > static_cast<int64_t>(buffers.level.size())) return false;
    if (!HoldSource(stream, sizes, w.sourceLo, w.sourceHi, read)) return false;
    const double* cells = buffers.cells.data() + ((w.pointLo - kOnsetPeakCells) * sizes.cellFrames -
                                                  high.cursor.sourceStart) /
                                                     sizes.cellFrames;
    RateGridPoints(cells, static_cast<int32_t>(rated), sizes.cellFrames, stream.source.channels,
                   buffers.level.data(), buffers.rise.data());
    const auto points = static_cast<int32_t>(w.pointHi - w.pointLo);
    PickOnsets(buffers.level.data() + kOnsetPeakCells, buffers.rise.data() + kOnsetPeakCells,
               points, buffers.onset.data());

    // The candidates in order, each zone reaching over the weaker attacks
    // soon after it (a drum's second stroke, a body that flares up again);
    // then those that no louder neighbour (the earlier of two alike), nor
    // the end, keeps from anchoring.
    int64_t* position = buffers.attacks.data();
    int64_t* after = buffers.after.data();
    double* strength = buffers.strength.data();
    const auto room = static_cast<int32_t>(buffers.attacks.size());
    int32_t count = 0;
    for (int32_t i = 0; i < points && count < room; ++i) {
        if (buffers.onset[static_cast<size_t>(i)] == 0) continue;
        position[count] = (w.pointLo + i) * sizes.cellFrames;
        strength[count] = buffers.level[static_cast<size_t>(kOnsetPeakCells + i)];
        ++count;
    }
    // A rise of 6 dB (twice the amplitude) extends a zone too: it need
    // not be an attack of its own to be smeared by a frame that is not reset.
    constexpr double kExtendRise = 4.0;
    for (int32_t i = 0; i < count; ++i) {
        after[i] = sizes.zone;
        const int64_t point = position[i] / sizes.cellFrames - w.pointLo;
        const int64_t reach = std::min<int64_t>(point + sizes.merge / sizes.cellFrames + 1, points);
        for (int64_t p = point + kOnsetNextCells; p < reach; ++p) {
            const auto at = static_cast<size_t>(kOnsetPeakCells + p);
            if (buffers.level[at] >= kOnsetFloor && buffers.rise[at] >= kExtendRise &&
                buffers.level[at] < strength[i]) {
                after[i] = (p - point) * sizes.cellFrames + sizes.frame / 2;
            }
        }
        // ... but never so far that it would keep the next attack it does
        // not take in from anchoring.
        for (int32_t k = i + 1; k < count; ++k) {
            if (position[k] - position[i] <= sizes.merge && strength[k] < strength[i]) continue;
            const Anchor a = AnchorAt(position[i], 0, speed);
            const Anchor b = AnchorAt(position[k], 0, speed);
            const int64_t space = std::min(b.stretched - sizes.zone - sizes.hop - a.stretched,
                                           b.source - sizes.zone - a.source);
            after[i] = std::max(sizes.zone, std::min(after[i], space));
            break;
        }
    }
    // Decided for every candidate first, from the candidates as found, and
    // only then gathered: a zone further back than the nearest that does not
    // conflict may still reach this far, as far back as the longest zone and
    // the gap a hop of output makes at the speed.
    const Anchor end = AnchorAt(std::max(stream.source.frameCount, 0), 0, speed);
    const int64_t farthest = CeilOf(static_cast<double>(2 * sizes.zone + sizes.merge + sizes.hop) *
                                    std::max(speed, 1.0)) +
                             2;
    uint8_t* anchors = buffers.onset.data();  // the onsets are all read: count <= points
    for (int32_t i = 0; i < count; ++i) {
        const Anchor a = AnchorAt(position[i], after[i], speed);
        bool anchored =
            a.source >= w.attackLo && a.source <= w.attackHi && !Conflict(sizes, a, end);
        for (int32_t k = i - 1; anchored && k >= 0 && position[i] - position[k] <= farthest; --k) {
            if (Conflict(sizes, AnchorAt(position[k], after[k], speed), a)) {
                anchored = !(strength[k] >= strength[i]);
            }
        }
        for (int32_t k = i + 1; anchored && k < count; ++k) {
            const Anchor b = AnchorAt(position[k], after[k], speed);
            if (!Conflict(sizes, a, b)) break;
            anchored = !(strength[k] > strength[i]);
        }
        anchors[i] = anchored ? 1 : 0;
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (anchors[i] == 0) continue;
        position[kept] = position[i];
        after[kept] = after[i];
        ++kept;
    }
    StretchHighCursor& cursor = high.cursor;
    cursor.attackCount = kept;
    cursor.attacksFrom = from;
    cursor.attacksTo = to;
    cursor.attacksSpeed = speed;
    cursor.attacksHeld = true;
    return true;
}

// The anchors that shape the time map, in order: the attacks, then the
// end of the file.
struct TimeMap {
    const TonalSizes& sizes;
    double speed;
    const int64_t* attacks;
    const int64_t* after;
    int32_t count;
    Anchor end;

    int32_t zones() const { return count + 1; }
    Anchor zone(int32_t i) const {
        return i == count ? end : AnchorAt(attacks[i], after[i], speed);
    }
    // The end's zone runs on without limit.
    bool InZone(int32_t i, int64_t c) const {
        const Anchor a = zone(i);
        return c >= a.stretched - sizes.zone && (i == count || c <= a.stretched + a.after);
    }
};

int64_t PlainMap(const TimeMap& map, int64_t c) {
    return FloorOf(static_cast<double>(c) * map.speed);
}

int64_t Between(int64_t c, int64_t c0, int64_t a0, int64_t c1, int64_t a1) {
    return a0 + FloorDiv((c - c0) * (a1 - a0), c1 - c0);
}

// The source position of stretched position c.
int64_t MapAt(const TimeMap& map, int64_t c) {
    // The zone that holds c, or the zones on either side of it.
    int32_t next = 0;
    while (next < map.count && map.zone(next).stretched + map.zone(next).after < c) ++next;
    if (map.InZone(next, c)) {
        const Anchor a = map.zone(next);
        return c - a.stretched + a.source;
    }
    const int64_t t = map.sizes.transition;
    const Anchor q = map.zone(next);
    const int64_t b = q.stretched - map.sizes.zone;
    const int64_t ab = q.source - map.sizes.zone;
    if (next == 0) {
        return c > b - t ? Between(c, b - t, PlainMap(map, b - t), b, ab) : PlainMap(map, c);
    }
    const Anchor p = map.zone(next - 1);
    const int64_t e = p.stretched + p.after;
    const int64_t ae = p.source + p.after;
    if (b - e > 2 * t) {
        if (c < e + t) return Between(c, e, ae, e + t, PlainMap(map, e + t));
        if (c > b - t) return Between(c, b - t, PlainMap(map, b - t), b, ab);
        return PlainMap(map, c);
    }
    return Between(c, e, ae, b, ab);
}

bool IsResetFrame(const TimeMap& map, int64_t j) {
    if (FloorMod(j, kGridHops) == 0) return true;
    const int64_t c = j * map.sizes.hop;
    for (int32_t i = 0; i < map.zones(); ++i) {
        if (map.InZone(i, c)) return true;
    }
    return false;
}

TimeMap MapOf(const AswfStream& stream, const TonalSizes& sizes) {
    const double speed = stream.stretch.settings.speed;
    const StretchHigh& high = stream.stretch.high;
    return TimeMap{sizes,
                   speed,
                   high.buffers.attacks.data(),
                   high.buffers.after.data(),
                   high.cursor.attackCount,
                   AnchorAt(std::max(stream.source.frameCount, 0), 0, speed)};
}

// Views of buffers.spectra.
struct Spectra {
    double* current[2];
    double* last[2];
    double* lag[2];
    double* synthesis[2];
    double* power;
    double* envelope;
};

size_t SpectraSize(int32_t bins) { return 19 * static_cast<size_t>(bins); }

Spectra SpectraOver(double* base, int32_t bins) {
    const auto b = static_cast<size_t>(bins);
    Spectra s{};
    double* p = base;
    for (double** v : {&s.current[0], &s.current[1], &s.last[0], &s.last[1], &s.lag[0], &s.lag[1],
                       &s.synthesis[0], &s.synthesis[1]}) {
        *v = p;
        p += 2 * b;
    }
    s.power = p;
    s.envelope = p + b;
    return s;
}

// The frame of source frames from sourcePos: the held ones where they are,
// silence (buffers.frame cleared) before and after the file; nullptr when
// it holds file frames that are not held.
const StereoFrame* FrameAt(AswfStream& stream, const TonalSizes& sizes, int64_t sourcePos) {
    const int64_t end = std::max(stream.source.frameCount, 0);
    if (sourcePos + sizes.frame <= 0 || sourcePos >= end) {
        StereoFrame* silence = stream.stretch.high.buffers.frame.data();
        std::fill(silence, silence + sizes.frame, StereoFrame{});
        return silence;
    }
    return Held(stream, sourcePos, sizes.frame);
}

// Frame j analysed, its phases set, and, when synthesise, added into the
// overlap, which begins at stretched position overlapStart. false when the
// source it needs is not held.
bool AddFrame(AswfStream& stream, const TonalSizes& sizes, int64_t j, bool synthesise,
              int64_t overlapStart, bool* read) {
    StretchHigh& high = stream.stretch.high;
    StretchHighBuffers& buffers = high.buffers;
    StretchHighCursor& cursor = high.cursor;
    const double speed = stream.stretch.settings.speed;
    if (!(cursor.attacksHeld && cursor.attacksSpeed == speed && j >= cursor.attacksFrom &&
          j <= cursor.attacksTo)) {
        if (!RateAttacks(stream, sizes, j, j + kAttackHops - 1, read)) return false;
    }
    const TimeMap map = MapOf(stream, sizes);
    const int32_t n = sizes.frame;
    const int64_t centre = j * sizes.hop;
    const int64_t analysis = MapAt(map, centre);
    const TonalTables tables = TonalTablesOver(n, buffers.tables.data(), buffers.scratch.data());
    const Spectra s = SpectraOver(buffers.spectra.data(), sizes.bins);

    const StereoFrame* frames = FrameAt(stream, sizes, analysis - n / 2);
    if (frames == nullptr) return false;
    AnalyseFrame(tables, frames, s.current[0], s.current[1]);
    ++high.frames;

    PhaseStep step{};
    const bool follows = cursor.framesHeld && cursor.lastFrame == j - 1;
    step.reset = !follows || IsResetFrame(map, j);
    step.synthesisHop = sizes.hop;
    const double* lag[2] = {s.last[0], s.last[1]};
    if (!step.reset) {
        const int64_t moved = analysis - cursor.lastAnalysis;
        if (moved >= 1 && moved <= n / 4) {
            // The last frame is near enough for the phases to tell a
            // partial's frequency unambiguously.
            step.hop = moved;
        } else {
            step.hop = sizes.hop;
            const StereoFrame* before = FrameAt(stream, sizes, analysis - sizes.hop - n / 2);
            if (before == nullptr) return false;
            AnalyseFrame(tables, before, s.lag[0], s.lag[1]);
            lag[0] = s.lag[0];
            lag[1] = s.lag[1];
        }
        // The grid frame ahead, where the phases must meet the analysis
        // phases. An attack's zone resets them too, with no such care: the
        // dip it leaves in a steady tone comes just before the attack and
        // is masked by it, whereas drawing the phases towards it bends the
        // tone's pitch for the frames before.
        const int64_t target = (FloorDiv(j, kGridHops) + 1) * kGridHops;
        step.remaining = target - j <= kDrawnHops ? static_cast<int32_t>(target - j) : 0;
        step.targetOut = (target - j) * sizes.hop;
        step.targetIn = FloorOf(static_cast<double>(step.targetOut) * speed);
    }
    LockPhases(n, step, s.current[0], s.current[1], lag[0], lag[1], s.synthesis[0], s.synthesis[1],
               s.power, buffers.peaks.data());
    const double pitch = stream.pitch.settings.ratio;
    if (stream.stretch.settings.formant == 1 && pitch != 1.0) {
        KeepFormants(tables, pitch, sizes.lifter, s.current[0], s.current[1], s.synthesis[0],
                     s.synthesis[1], s.envelope);
    }
    if (synthesise) {
        StereoFrame* frame = buffers.frame.data();
        std::fill(frame, frame + n, StereoFrame{});
        SynthesiseFrame(tables, s.synthesis[0], s.synthesis[1], frame);
        // The part of the frame that falls in the overlap.
        const int64_t first = centre - n / 2;
        const int64_t lo = std::max(first, overlapStart);
        const int64_t hi = std::min(first + n, overlapStart + n);
        StereoFrame* into = buffers.overlap.data();
        for (int64_t x = lo; x < hi; ++x) {
            into[x - overlapStart].left += frame[x - first].left;
            into[x - overlapStart].right += frame[x - first].right;
        }
    }
    std::copy(s.current[0], s.current[0] + 2 * sizes.bins, s.last[0]);
    std::copy(s.current[1], s.current[1] + 2 * sizes.bins, s.last[1]);
    cursor.lastFrame = j;
    cursor.lastAnalysis = analysis;
    cursor.framesHeld = true;
    return true;
}

// The overlap made to begin at hop m's first frame, with every frame that
// reaches it added: the next frame only, when the last block was hop m - 1;
// otherwise every frame from the last grid frame before m's first, or from
// kWarmupHops before it if that is nearer, the first taking its analysis
// phases: the warm-up passes any attack's reset in that span, after which
// the frames are those of a read from the start.
bool PrepareHop(AswfStream& stream, const TonalSizes& sizes, int64_t m, bool* read) {
    StretchHighCursor& cursor = stream.stretch.high.cursor;
    StereoFrame* overlap = stream.stretch.high.buffers.overlap.data();
    const int64_t n = sizes.frame;
    const int64_t hop = sizes.hop;
    const int64_t newest = m + kOverlap / 2;
    if (cursor.framesHeld && cursor.nextFrame == newest && cursor.lastFrame == newest - 1) {
        std::memmove(overlap, overlap + hop, static_cast<size_t>(n - hop) * sizeof(StereoFrame));
        std::fill(overlap + (n - hop), overlap + n, StereoFrame{});
        if (!AddFrame(stream, sizes, newest, true, m * hop, read)) return false;
    } else {
        cursor.framesHeld = false;
        std::fill(overlap, overlap + n, StereoFrame{});
        const int64_t oldest = m - kOverlap / 2 + 1;
        const int64_t first =
            std::max(FloorDiv(oldest, kGridHops) * kGridHops, oldest - kWarmupHops);
        for (int64_t j = first; j <= newest; ++j) {
            if (!AddFrame(stream, sizes, j, j >= oldest, m * hop, read)) return false;
        }
    }
    cursor.nextFrame = newest + 1;
    return true;
}

}  // namespace

void OpenStretchHigh(AswfStream& stream) {
    TonalSizes sizes{};
    if (!SizesFor(stream.source.sampleRate, &sizes)) return;
    // Sized for the widest window, at the highest speed. A window elsewhere
    // rounds to whole cells differently: a few spare cells (and grid points)
    // cover that. The source holds two such windows, so that a window sliding
    // on is appended to before the frames behind it are moved down.
    constexpr int64_t kSpareCells = 4;
    constexpr int64_t kHeldWindows = 2;
    const Window window = WindowFor(sizes, kHighStretchMaxSpeed, 0, kAttackHops - 1);
    const int64_t frames =
        kHeldWindows * (window.sourceHi - window.sourceLo + kSpareCells * sizes.cellFrames);
    StretchHighBuffers& high = stream.stretch.high.buffers;
    ResizeZeroed(high.source, static_cast<size_t>(frames));
    ResizeZeroed(high.cells, static_cast<size_t>(frames / sizes.cellFrames + 1));
    const auto points =
        static_cast<size_t>(window.pointHi - window.pointLo + kSpareCells + 2 * kOnsetPeakCells);
    ResizeZeroed(high.level, points);
    ResizeZeroed(high.rise, points);
    ResizeZeroed(high.onset, points);
    // Attacks are more than kOnsetPeakCells points apart.
    const size_t attacks = points / kOnsetPeakCells + 2;
    ResizeZeroed(high.attacks, attacks);
    ResizeZeroed(high.strength, attacks);
    ResizeZeroed(high.after, attacks);
    const int32_t n = sizes.frame;
    ResizeZeroed(high.tables, TonalTableSize(n));
    ResizeZeroed(high.scratch, TonalScratchSize(n));
    ResizeZeroed(high.spectra, SpectraSize(sizes.bins));
    ResizeZeroed(high.peaks, static_cast<size_t>(sizes.bins));
    ResizeZeroed(high.frame, static_cast<size_t>(n));
    ResizeZeroed(high.overlap, static_cast<size_t>(n));
    MakeTonalTables(n, high.tables.data());
}

int32_t HighStretchContinuedFrames(const AswfStream& stream) {
    TonalSizes sizes{};
    return TakesSettings(stream, &sizes) ? static_cast<int32_t>(kWarmupHops) * sizes.hop : 0;
}

bool MakeHighStretchBlock(AswfStream& stream, int32_t stretchedPos) {
    TonalSizes sizes{};
    if (!TakesSettings(stream, &sizes)) return false;
    const int64_t m = FloorDiv(stretchedPos, sizes.hop);
    const int64_t blockStart = m * sizes.hop;
    if (blockStart < std::numeric_limits<int32_t>::min()) return false;
    bool read = true;
    if (!PrepareHop(stream, sizes, m, &read)) {
        stream.stretch.high.cursor.framesHeld = false;
        return false;
    }
    StretchState& stretch = stream.stretch;
    const StereoFrame* from = stretch.high.buffers.overlap.data();
    std::copy(from, from + sizes.hop, stretch.shared.buffers.block.data());
    StretchSharedCursor& cursor = stretch.shared.cursor;
    cursor.blockStart = static_cast<int32_t>(blockStart);
    cursor.blockFrames = sizes.hop;
    // Nothing of this engine's is a tail the exact engine could fade from.
    cursor.tailFrames = 0;
    // Frames the file did not serve are not kept for the next block.
    if (!read) {
        stretch.high.cursor.sourceFrames = 0;
        stretch.high.cursor.attacksHeld = false;
    }
    return true;
}

}  // namespace aswf
