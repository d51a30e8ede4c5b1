// The equaliser as a host sees it: settings, reset and continuity across
// render requests, through the public header only.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "aswf.h"
#include "compare.h"
#include "stream_handle.h"
#include "wav_builder.h"

namespace {

using aswf::test::SamplesNear;
using aswf::test::StreamHandle;
using aswf::test::TempDir;

struct Curve {
    double frequenciesHz[10] = {60, 150, 400, 1000, 2500, 6000, 9000, 12000, 15000, 18000};
    double gainsDb[10] = {6, -4, 3, 5, -6, 4, -3, 6, 2, -5};
    double qs[10] = {1, 1, 2, 1, 0.7, 1, 3, 1, 1, 2};
};

std::string NoiseFile(const TempDir& dir, uint16_t channels) {
    return dir.Write(channels == 2 ? "s.wav" : "m.wav",
                     aswf::test::MakeWav16(44100, channels,
                                           aswf::test::NoiseCodes16(4000, channels, 21)));
}

void SetCurve(const StreamHandle& stream, int32_t enable, const Curve& curve) {
    AswfSetEQPrm(stream.get(), enable, curve.frequenciesHz, curve.gainsDb, curve.qs);
}

std::vector<int16_t> Tail(const std::vector<int16_t>& codes, size_t from) {
    return std::vector<int16_t>(codes.begin() + static_cast<std::ptrdiff_t>(from), codes.end());
}

TEST(EqApi, NeutralWhenOffOrFlat) {
    TempDir dir;
    const auto path = NoiseFile(dir, 2);
    StreamHandle plain(path);
    const auto file = plain.Render16(0, 4000, 2);

    Curve flat;
    for (double& g : flat.gainsDb) g = 0.0;
    Curve aboveHalfRate;
    for (double& f : aboveHalfRate.frequenciesHz) f = 22050.0;
    aboveHalfRate.frequenciesHz[9] = 40000.0;
    struct Case {
        const char* name;
        int32_t enable;
        Curve curve;
    } cases[] = {{"disabled", 0, Curve{}}, {"flat", 1, flat}, {"above half rate", 1, aboveHalfRate}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamHandle stream(path);
        SetCurve(stream, c.enable, c.curve);
        EXPECT_TRUE(SamplesNear(file, stream.Render16(0, 4000, 2)));
    }
    StreamHandle shaped(path);
    SetCurve(shaped, 1, Curve{});
    EXPECT_FALSE(SamplesNear(file, shaped.Render16(0, 4000, 2)));
}

TEST(EqApi, HistoriesRunOnAcrossRequestsUntilReset) {
    TempDir dir;
    StreamHandle reference(NoiseFile(dir, 2));
    SetCurve(reference, 1, Curve{});
    const auto whole = reference.Render16(0, 2000, 2);

    StreamHandle stream(NoiseFile(dir, 2));
    SetCurve(stream, 1, Curve{});
    const auto first = stream.Render16(0, 1000, 2);
    EXPECT_TRUE(SamplesNear(std::vector<int16_t>(whole.begin(), whole.begin() + 2000), first));
    // A repeated position is filtered with the memory of the last request...
    EXPECT_FALSE(SamplesNear(first, stream.Render16(0, 1000, 2)));
    // ...unless the host resets first; the reset is consumed by one request.
    AswfClrSts(stream.get());
    EXPECT_TRUE(SamplesNear(first, stream.Render16(0, 1000, 2)));
    EXPECT_TRUE(SamplesNear(Tail(whole, 2000), stream.Render16(1000, 1000, 2)));
    // New settings start from rest too, even when they repeat the old ones.
    SetCurve(stream, 1, Curve{});
    EXPECT_TRUE(SamplesNear(first, stream.Render16(0, 1000, 2)));
}

TEST(EqApi, MonoStreamKeepsASilentRightChannel) {
    TempDir dir;
    StreamHandle stream(NoiseFile(dir, 1));
    const auto file = stream.Render16(0, 4000, 1);
    SetCurve(stream, 1, Curve{});
    const auto shaped = stream.Render16(0, 4000, 2);
    std::vector<int16_t> left, right;
    for (size_t i = 0; i < shaped.size(); i += 2) {
        left.push_back(shaped[i]);
        right.push_back(shaped[i + 1]);
    }
    EXPECT_TRUE(SamplesNear(std::vector<int16_t>(4000, 0), right));
    EXPECT_FALSE(SamplesNear(file, left));
}

}  // namespace
