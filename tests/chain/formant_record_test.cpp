// What AswfSetFormant leaves in the record behind a handle, which the
// public header cannot show while the exact engine ignores the mode: the
// mode stays until another accepted one replaces it, and the setter raises
// no stage's reset.
#include <gtest/gtest.h>

#include <string>

#include "aswf.h"
#include "core/stream.h"
#include "wav_builder.h"

namespace aswf {
namespace {

bool AnyReset(const AswfStream& s) {
    return s.vocal.reset || s.stretch.reset || s.pitch.reset || s.eq.reset;
}

TEST(FormantRecord, TheModeStaysUntilAnotherAcceptedOneReplacesIt) {
    test::TempDir dir;
    AswfHandle handle = nullptr;
    ASSERT_EQ(AswfInit(&handle, dir.Write("f.wav", test::MakeWav16(8000, 2, {1, 2})).c_str()),
              ASWF_OK);
    auto& stream = *static_cast<AswfStream*>(handle);
    ASSERT_FALSE(AnyReset(stream));
    EXPECT_EQ(stream.stretch.settings.formant, ASWF_DEFAULT_FORMANT);

    EXPECT_EQ(AswfSetFormant(handle, ASWF_FORMANT_KEEP), ASWF_OK);
    EXPECT_EQ(stream.stretch.settings.formant, ASWF_FORMANT_KEEP);
    EXPECT_FALSE(AnyReset(stream));
    EXPECT_EQ(AswfSetFormant(handle, 2), ASWF_ERR_ARG);
    EXPECT_EQ(AswfSetFormant(handle, -1), ASWF_ERR_ARG);
    EXPECT_EQ(stream.stretch.settings.formant, ASWF_FORMANT_KEEP);
    // Neither a reset nor a change of engine forgets it.
    AswfClrSts(handle);
    AswfSetQuality(handle, ASWF_QUALITY_HIGH);
    AswfSetQuality(handle, ASWF_QUALITY_EXACT);
    int16_t codes[4];
    AswfGetData(handle, codes, 0, 2, 16, 2);
    EXPECT_EQ(stream.stretch.settings.formant, ASWF_FORMANT_KEEP);
    EXPECT_EQ(AswfSetFormant(handle, ASWF_FORMANT_MOVE), ASWF_OK);
    EXPECT_EQ(stream.stretch.settings.formant, ASWF_FORMANT_MOVE);
    AswfExit(handle);
}

}  // namespace
}  // namespace aswf
