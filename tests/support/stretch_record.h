// A stream record opened over a generated float file, whose frames come
// back exactly, for the stretch stage's internal suites: the source as the
// stage reads it, and a front-to-back read that notes each block as built.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chain/open.h"
#include "core/stream.h"
#include "mix/matrix.h"
#include "stretch/stretch.h"
#include "wav_builder.h"

namespace aswf::test {

struct StretchRecord {
    TempDir dir;
    std::unique_ptr<AswfStream> stream = std::make_unique<AswfStream>();
    std::unique_ptr<AswfStream> probe = std::make_unique<AswfStream>();

    StretchRecord(int32_t rate, const std::vector<double>& samples, Quality quality) {
        const std::string path = dir.Write("in.wav", MakeWav(WavFormat{3, 2, rate, 64}, samples));
        EXPECT_EQ(OpenStream(*stream, path.c_str()), OpenResult::kOpened);
        EXPECT_EQ(OpenStream(*probe, path.c_str()), OpenResult::kOpened);
        stream->quality = quality;
    }

    std::vector<StereoFrame> Input(int32_t position, int32_t count) const {
        std::vector<StereoFrame> frames(static_cast<size_t>(count));
        ReadMixed(*probe, position, count, frames.data());
        return frames;
    }

    // A block as built: its stretched start and length, and the source it
    // copied with the tail after it.
    struct Block {
        int32_t start, frames;
        int64_t source;
        int32_t tailFrames;
    };

    // Stretched frames [0, count) read front to back in pieces, and the
    // blocks they were made of: every block shorter than a piece may be
    // missed.
    std::vector<StereoFrame> ReadAll(int32_t count, std::vector<Block>* blocks = nullptr,
                                     int32_t piece = 100) {
        std::vector<StereoFrame> out(static_cast<size_t>(count));
        for (int32_t pos = 0; pos < count; pos += piece) {
            ReadStretched(*stream, pos, std::min(piece, count - pos), out.data() + pos);
            const StretchSharedCursor& cursor = stream->stretch.shared.cursor;
            if (blocks != nullptr &&
                (blocks->empty() || blocks->back().start != cursor.blockStart)) {
                blocks->push_back({cursor.blockStart, cursor.blockFrames,
                                   stream->stretch.high.cursor.tailSource - cursor.blockFrames,
                                   cursor.tailFrames});
            }
        }
        return out;
    }
};

}  // namespace aswf::test
