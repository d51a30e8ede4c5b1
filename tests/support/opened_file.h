// A stream record opened on a generated file, and a second one on the same
// file that reads the stretch stage's input without touching the first.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chain/open.h"
#include "core/stream.h"
#include "frames.h"
#include "mix/matrix.h"
#include "wav_builder.h"

namespace aswf::test {

struct OpenedFile {
    TempDir dir;
    std::unique_ptr<AswfStream> stream = std::make_unique<AswfStream>();
    std::unique_ptr<AswfStream> probe = std::make_unique<AswfStream>();

    // 64-bit float samples, so that frames come back exactly.
    OpenedFile(int32_t sampleRate, int32_t frames, uint32_t seed = 1) {
        const WavFormat format{3, 2, sampleRate, 64};
        const std::string path = dir.Write("in.wav", MakeWav(format, Noise(frames, 2, 0.9, seed)));
        EXPECT_EQ(OpenStream(*stream, path.c_str()), OpenResult::kOpened);
        EXPECT_EQ(OpenStream(*probe, path.c_str()), OpenResult::kOpened);
    }

    // The matrix stage's frames [position, position + count).
    std::vector<StereoFrame> Input(int32_t position, int32_t count) const {
        std::vector<StereoFrame> frames(static_cast<size_t>(count));
        ReadMixed(*probe, position, count, frames.data());
        return frames;
    }
};

}  // namespace aswf::test
