// The engine switch, through the public header: which modes it takes, and
// that a change of engine starts from fresh state, as AswfClrSts does.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "aswf.h"
#include "stream_handle.h"
#include "wav_builder.h"

namespace {

using aswf::test::StreamHandle;
using aswf::test::TempDir;

TEST(Quality, AcceptsTheTwoEnginesAndRefusesEveryOtherMode) {
    TempDir dir;
    StreamHandle stream(dir.Write("q.wav", aswf::test::MakeWav16(8000, 2, {1, 2, 3, 4})));
    StreamHandle failed(dir.Path("absent.wav"));
    // The mode is judged apart from the handle's state: working, failed and null handles must give
    // the same answers.
    for (AswfHandle handle : {stream.get(), failed.get(), AswfHandle{nullptr}}) {
        EXPECT_EQ(AswfSetQuality(handle, ASWF_QUALITY_HIGH), ASWF_OK);
        EXPECT_EQ(AswfSetQuality(handle, ASWF_QUALITY_EXACT), ASWF_OK);
        // The nearest values on either side of the two modes, then the ends of the int range.
        for (int32_t mode : {2, -1, INT_MIN, INT_MAX}) {
            SCOPED_TRACE(mode);
            EXPECT_EQ(AswfSetQuality(handle, mode), ASWF_ERR_ARG);
        }
    }
}

// Renders frames [0, 3000) in two requests split at 1500, with whatever
// happens between them; every stage that carries state is on.
std::vector<int16_t> RenderAcross(AswfHandle handle, void (*between)(AswfHandle)) {
    AswfSetVcut(handle, 1, 150.0, 14000.0, 0.35);
    AswfSetSpeed(handle, 0.8);
    AswfSetPitch(handle, 1.25);
    const double hz[10] = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    const double db[10] = {6, 0, -3, 0, 4, 0, 0, -6, 0, 3};
    const double q[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    AswfSetEQPrm(handle, 1, hz, db, q);
    std::vector<int16_t> codes(2 * 3000);
    // The two requests adjoin, so with nothing in between the second carries on from the state the
    // first left at frame 1500. A reset in between makes it start afresh there, and the codes
    // after the split differ.
    AswfGetData(handle, codes.data(), 0, 1500, 16, 2);
    between(handle);
    // Two codes per frame: the second half starts at element 3000.
    AswfGetData(handle, codes.data() + 2 * 1500, 1500, 1500, 16, 2);
    return codes;
}

TEST(Quality, AChangeOfEngineResetsAsClrStsDoesAndARefusalChangesNothing) {
    TempDir dir;
    const std::string path =
        dir.Write("n.wav", aswf::test::MakeWav16(8000, 2, aswf::test::NoiseCodes16(8000, 2, 17)));
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas below can't capture anything; they get the
        // handle as their argument.
        void (*between)(AswfHandle);
    };
    const Case continuous{"nothing", [](AswfHandle) {}};
    const Case cleared{"AswfClrSts", [](AswfHandle h) { AswfClrSts(h); }};
    // Switching back matters: both halves are then rendered by the same engine as in the other
    // cases, and a difference can come only from the lost state, not from the engine.
    const Case switched{"there and back", [](AswfHandle h) {
                            AswfSetQuality(h, ASWF_QUALITY_HIGH);
                            AswfSetQuality(h, ASWF_QUALITY_EXACT);
                        }};
    // No case chooses an engine before its first request, so this one relies on a new handle
    // starting with ASWF_QUALITY_EXACT. Setting it again must not count as a change.
    const Case same{"the engine in use",
                    [](AswfHandle h) { AswfSetQuality(h, ASWF_QUALITY_EXACT); }};
    const Case refused{"a refused mode", [](AswfHandle h) { AswfSetQuality(h, 7); }};
    // A new stream for each case, so that no state or setting passes from one to the next.
    auto render = [&](const Case& c) {
        StreamHandle stream(path);
        EXPECT_EQ(stream.result(), ASWF_OK);
        return RenderAcross(stream.get(), c.between);
    };
    const std::vector<int16_t> plain = render(continuous);
    const std::vector<int16_t> reset = render(cleared);
    // The reset must be audible here, or the comparisons below prove nothing.
    ASSERT_NE(plain, reset);
    EXPECT_EQ(render(switched), reset);
    EXPECT_EQ(render(same), plain);
    EXPECT_EQ(render(refused), plain);
}

}  // namespace
