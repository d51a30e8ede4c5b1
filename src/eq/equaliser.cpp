#include "eq/equaliser.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/maths.h"

namespace aswf {
namespace {

bool AllFinite(const EqBand& band) {
    return std::isfinite(band.b0) && std::isfinite(band.b1) && std::isfinite(band.b2) &&
           std::isfinite(band.a0) && std::isfinite(band.a1) && std::isfinite(band.a2);
}

// An off band that still holds a harmless filter, so that nothing non-finite
// is ever stored in the record.
void SwitchOff(EqBand& band) {
    band.gainDb = 0.0;
    band.b0 = 1.0;
    band.b1 = 0.0;
    band.b2 = 0.0;
    band.a0 = 1.0;
    band.a1 = 0.0;
    band.a2 = 0.0;
}

bool IsFinite(const EqHistory& h) {
    return std::isfinite(h.x1) && std::isfinite(h.x2) && std::isfinite(h.y1) && std::isfinite(h.y2);
}

// Frames the fast form filters between checks of the histories: small
// enough to keep a copy on the stack, large enough that filling and
// draining the band stagger costs nothing measurable.
constexpr int32_t kEqChunkFrames = 1024;

int32_t FilteredChannels(const AswfStream& stream) {
    const int32_t channels = stream.source.channels;
    return channels == 1 || channels == 2 ? channels : 0;
}

// ---------------------------------------------------------------------------
// The fast form. Each active band of a channel still sees exactly the sequence
// of samples that it sees in ApplyEqPlain and computes every output with the
// same operations in the same order, so the results are identical; only the
// loop order differs. Both channels of a stereo stream travel in the two lanes
// of one vector (lane operations are plain IEEE double operations, and no
// multiply-add is ever fused), and a few bands at a time share one pass over
// the buffer with their histories in registers.

// Two doubles processed as one; lane 0 left, lane 1 right.
typedef double Pair __attribute__((vector_size(16)));

struct StereoLanes {
    using Value = Pair;
    static Value Splat(double d) { return Value{d, d}; }
    static Value Load(const StereoFrame& frame) {
        Value v;
        std::memcpy(&v, &frame, sizeof v);  // frames are only 8-byte aligned
        return v;
    }
    static void Store(StereoFrame& frame, Value v) { std::memcpy(&frame, &v, sizeof v); }
    static Value History(const EqBand& band, double EqHistory::*field) {
        return Value{band.history[0].*field, band.history[1].*field};
    }
    static void SetHistory(EqBand& band, double EqHistory::*field, Value v) {
        band.history[0].*field = v[0];
        band.history[1].*field = v[1];
    }
};

struct LeftLane {
    using Value = double;
    static Value Splat(double d) { return d; }
    static Value Load(const StereoFrame& frame) { return frame.left; }
    static void Store(StereoFrame& frame, Value v) { frame.left = v; }
    static Value History(const EqBand& band, double EqHistory::*field) {
        return band.history[0].*field;
    }
    static void SetHistory(EqBand& band, double EqHistory::*field, Value v) {
        band.history[0].*field = v;
    }
};

// The coefficients and histories of a group of bands, as locals for the
// whole pass.
template <typename Lanes, int groupSize>
struct BandGroup {
    using Value = typename Lanes::Value;
    Value b0[groupSize], b1[groupSize], b2[groupSize], a1[groupSize], a2[groupSize], r[groupSize];
    Value x1[groupSize], x2[groupSize], y1[groupSize], y2[groupSize];

    explicit BandGroup(EqBand* const* bands) {
        for (int g = 0; g < groupSize; ++g) {
            const EqBand& band = *bands[g];
            b0[g] = Lanes::Splat(band.b0);
            b1[g] = Lanes::Splat(band.b1);
            b2[g] = Lanes::Splat(band.b2);
            a1[g] = Lanes::Splat(band.a1);
            a2[g] = Lanes::Splat(band.a2);
            r[g] = Lanes::Splat(1.0 / band.a0);
            x1[g] = Lanes::History(band, &EqHistory::x1);
            x2[g] = Lanes::History(band, &EqHistory::x2);
            y1[g] = Lanes::History(band, &EqHistory::y1);
            y2[g] = Lanes::History(band, &EqHistory::y2);
        }
    }

    void Save(EqBand* const* bands) const {
        for (int g = 0; g < groupSize; ++g) {
            EqBand& band = *bands[g];
            Lanes::SetHistory(band, &EqHistory::x1, x1[g]);
            Lanes::SetHistory(band, &EqHistory::x2, x2[g]);
            Lanes::SetHistory(band, &EqHistory::y1, y1[g]);
            Lanes::SetHistory(band, &EqHistory::y2, y2[g]);
        }
    }

    Value Step(int g, Value x) {
        // The sum runs left to right, then the one multiplication by r: this
        // order is what makes the fast and the plain form agree.
        const Value y =
            (b0[g] * x + b1[g] * x1[g] + b2[g] * x2[g] - a1[g] * y1[g] - a2[g] * y2[g]) * r[g];
        x2[g] = x1[g];
        x1[g] = x;
        y2[g] = y1[g];
        y1[g] = y;
        return y;
    }
};

// Filters frames through bands[0 .. groupSize - 1] in that order. Run frame
// by frame, the bands of one frame form a long chain of dependent operations
// that no pipeline can overlap; so the bands are staggered instead: in pass j
// band g filters frame j - g, taking the output that band g - 1 produced for
// that frame in pass j - 1. Within a pass the bands are then independent and
// only each band's own recurrence limits the speed.
template <typename Lanes, int groupSize>
void FilterGroup(EqBand* const* bands, StereoFrame* frames, int32_t count) {
    using Value = typename Lanes::Value;
    constexpr int lag = groupSize - 1;
    BandGroup<Lanes, groupSize> group(bands);
    Value pipe[groupSize] = {};  // pipe[g]: band g's newest output
    // The first lag passes and the last lag passes leave some bands idle.
    const auto partialPass = [&](int64_t j) {
        for (int g = groupSize - 1; g >= 0; --g) {
            const int64_t frame = j - g;
            if (frame < 0 || frame >= count) continue;
            const Value x = g == 0 ? Lanes::Load(frames[frame]) : pipe[g - 1];
            pipe[g] = group.Step(g, x);
            if (g == lag) Lanes::Store(frames[frame], pipe[g]);
        }
    };
    int64_t j = 0;
    for (; j < lag && j < int64_t{count} + lag; ++j) partialPass(j);
    for (; j < count; ++j) {
        // Downwards, so that each band reads pipe[g - 1] from the pass before.
#pragma GCC unroll 16
        for (int g = groupSize - 1; g > 0; --g) pipe[g] = group.Step(g, pipe[g - 1]);
        pipe[0] = group.Step(0, Lanes::Load(frames[j]));
        Lanes::Store(frames[j - lag], pipe[lag]);
    }
    for (; j < int64_t{count} + lag; ++j) partialPass(j);
    group.Save(bands);
}

// Three staggered bands keep the floating-point units busy while each waits
// on its own recurrence; with more, the histories no longer fit the sixteen
// vector registers of x86-64 and the spills lengthen every recurrence.
constexpr int kGroupSize = 3;

template <typename Lanes, int groupSize>
void FilterRemainder(EqBand* const* bands, int remaining, StereoFrame* frames, int32_t count) {
    if constexpr (groupSize > 0) {
        if (remaining == groupSize) {
            FilterGroup<Lanes, groupSize>(bands, frames, count);
        } else {
            FilterRemainder<Lanes, groupSize - 1>(bands, remaining, frames, count);
        }
    }
}

template <typename Lanes>
void FilterBands(EqBand* const* bands, int activeCount, StereoFrame* frames, int32_t count) {
    int next = 0;
    for (; activeCount - next >= kGroupSize; next += kGroupSize) {
        FilterGroup<Lanes, kGroupSize>(bands + next, frames, count);
    }
    FilterRemainder<Lanes, kGroupSize - 1>(bands + next, activeCount - next, frames, count);
}

}  // namespace

void DesignEqBand(EqBand& band, double sampleRateHz, double frequencyHz, double gainDb, double q) {
    const double fs = sampleRateHz;
    if (!(std::isfinite(frequencyHz) && std::isfinite(gainDb) && std::isfinite(q) &&
          frequencyHz > 0.0 && q > 0.0 && fs > 0.0)) {
        SwitchOff(band);
        return;
    }
    const double g = frequencyHz >= 0.5 * fs ? 0.0 : gainDb;
    const double a = std::pow(10.0, g / 20.0);
    const double w0 = (2.0 * frequencyHz) * kPi / fs;
    const double alpha = 2.0 * std::sin(w0) / q;
    const double cosTerm = -2.0 * std::cos(w0);
    band.gainDb = g;
    if (a > 1.0) {
        band.b0 = 1.0 + alpha * a;
        band.b1 = cosTerm;
        band.b2 = 1.0 - alpha * a;
        band.a0 = 1.0 + alpha;
        band.a1 = cosTerm;
        band.a2 = 1.0 - alpha;
    } else {
        band.b0 = 1.0 + alpha;
        band.b1 = cosTerm;
        band.b2 = 1.0 - alpha;
        band.a0 = 1.0 + alpha / a;
        band.a1 = cosTerm;
        band.a2 = 1.0 - alpha / a;
    }
    // Reached only by extreme values (a gain of thousands of dB, a Q near the
    // smallest double): the band would turn every sample into NaN.
    if (!AllFinite(band)) SwitchOff(band);
}

void SetEqBands(AswfStream& stream, int32_t enable, const double* frequenciesHz,
                const double* gainsDb, const double* qs) {
    stream.eq.enabled = enable;
    const double fs = static_cast<double>(stream.source.sampleRate);
    for (int k = 0; k < kEqBandCount; ++k) {
        DesignEqBand(stream.eq.bands[k], fs, frequenciesHz[k], gainsDb[k], qs[k]);
    }
    ClearEqHistory(stream);
}

void ClearEqHistory(AswfStream& stream) {
    for (EqBand& band : stream.eq.bands) {
        band.history[0] = EqHistory{};
        band.history[1] = EqHistory{};
    }
}

void ApplyEq(AswfStream& stream, StereoFrame* frames, int32_t count) {
    const int32_t channels = FilteredChannels(stream);
    if (channels == 0) return;
    EqBand* active[kEqBandCount];
    int activeCount = 0;
    for (EqBand& band : stream.eq.bands) {
        if (band.gainDb == 0.0) {
            for (int32_t c = 0; c < channels; ++c) band.history[c] = EqHistory{};
        } else {
            active[activeCount++] = &band;
        }
    }
    if (activeCount == 0 || count <= 0) return;
    // The fast form knows no restart. A non-finite output feeds back into
    // every later output of its band, so it always shows in the band's
    // history at the end of the chunk; only such a chunk is filtered again,
    // from a copy, by the plain form, which restarts the band at that frame.
    // Finite signals never take the second pass.
    StereoFrame saved[kEqChunkFrames];
    EqHistory histories[kEqBandCount][2];
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(count - done, kEqChunkFrames);
        StereoFrame* chunk = frames + done;
        std::copy(chunk, chunk + n, saved);
        for (int b = 0; b < activeCount; ++b) {
            histories[b][0] = active[b]->history[0];
            histories[b][1] = active[b]->history[1];
        }
        if (channels == 2) {
            FilterBands<StereoLanes>(active, activeCount, chunk, n);
        } else {
            FilterBands<LeftLane>(active, activeCount, chunk, n);
        }
        bool finite = true;
        for (int b = 0; b < activeCount; ++b) {
            for (int32_t c = 0; c < channels; ++c)
                finite = finite && IsFinite(active[b]->history[c]);
        }
        if (!finite) {
            std::copy(saved, saved + n, chunk);
            for (int b = 0; b < activeCount; ++b) {
                active[b]->history[0] = histories[b][0];
                active[b]->history[1] = histories[b][1];
            }
            ApplyEqPlain(stream, chunk, n);
        }
        done += n;
    }
}

void ApplyEqPlain(AswfStream& stream, StereoFrame* frames, int32_t count) {
    const int32_t channels = FilteredChannels(stream);
    for (int32_t c = 0; c < channels; ++c) {
        for (EqBand& band : stream.eq.bands) {
            EqHistory& h = band.history[c];
            if (band.gainDb == 0.0) {
                h = EqHistory{};
                continue;
            }
            const double r = 1.0 / band.a0;
            double x1 = h.x1, x2 = h.x2, y1 = h.y1, y2 = h.y2;
            for (int32_t i = 0; i < count; ++i) {
                double& sample = c == 0 ? frames[i].left : frames[i].right;
                const double x = sample;
                const double y =
                    (band.b0 * x + band.b1 * x1 + band.b2 * x2 - band.a1 * y1 - band.a2 * y2) * r;
                sample = y;
                if (!std::isfinite(y)) {
                    // The frame converts as it is (silence or full scale), but
                    // the band restarts from rest instead of feeding the value
                    // back into every later frame.
                    x1 = x2 = y1 = y2 = 0.0;
                    continue;
                }
                x2 = x1;
                x1 = x;
                y2 = y1;
                y1 = y;
            }
            h = EqHistory{x1, x2, y1, y2};
        }
    }
}

void ReadEqualised(AswfStream& stream, int32_t outputPos, int32_t count, StereoFrame* out) {
    if (stream.eq.reset) {
        ClearEqHistory(stream);
        stream.eq.reset = false;
    }
    ReadPitched(stream, outputPos, count, out);
    if (stream.eq.enabled != 0) ApplyEq(stream, out, count);
}

}  // namespace aswf
