// The hop scheduler both vocal engines share: output is served hop by hop
// from the one hop the engine holds, and a hop is made when a read reaches
// it. For the vocal engines only.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/numeric.h"
#include "core/stream.h"

namespace aswf {

// Fills out[0 .. count) with source frames [sourcePos, sourcePos + count)
// of hops of hopFrames each, hop h covering frames h * hopFrames on.
// makeHop(hop, follows) makes hop `hop` into hopOut, follows telling it
// that the hop held is the one before (so its overlap is the one to go on
// from); it returns false when the file could not be read for it. Runs
// once even for count <= 0: the hop holding sourcePos is made. False when a
// hop could not be read.
template <typename MakeHop>
bool ServeHops(VocalCursor& cursor, int64_t hopFrames, const StereoFrame* hopOut, int32_t sourcePos,
               int32_t count, StereoFrame* out, MakeHop makeHop) {
    int64_t pos = sourcePos;
    int64_t remaining = count;
    bool read = true;
    do {
        // |pos| < 2^32 and hopFrames >= 512, so every hop number fits an
        // int32 with room for the three before it, and none equals kNoHop.
        const auto hop = static_cast<int32_t>(FloorDiv(pos, hopFrames));
        if (hop != cursor.hopIndex) {
            const bool follows = int64_t{hop} == int64_t{cursor.hopIndex} + 1;
            const bool hopRead = makeHop(hop, follows);
            // A hop made while the file could not be read is served once but
            // not held: the next read makes it again, from the file if it has
            // come back, as a jump to it would.
            cursor.hopIndex = hopRead ? hop : kNoHop;
            read = read && hopRead;
        }
        const int64_t offset = pos - int64_t{hop} * hopFrames;
        const int64_t frames = std::min(remaining, hopFrames - offset);
        if (frames <= 0) break;
        std::copy_n(hopOut + offset, frames, out);
        out += frames;
        pos += frames;
        remaining -= frames;
    } while (remaining > 0);
    return read;
}

}  // namespace aswf
