// What the audio callback does, apart from the audio system that calls it:
// copy frames out of the ring, and publish what is being heard for the
// screen. No lock, no allocation and no library call: the callback runs
// on the audio system's clock and may not wait.
#pragma once

#include <atomic>
#include <cstdint>

#include "play/ring.h"

namespace aswf_play {

// Written by the callback, read by the screen and by main.
struct Heard {
    std::atomic<double> songFrame{0.0};     // the place in the song last played
    std::atomic<int32_t> peak[2] = {0, 0};  // largest |code| since the screen took it
    std::atomic<uint64_t> frames{0};        // frames played from the ring
    std::atomic<uint32_t> underruns{0};     // callbacks the ring could not fill
    std::atomic<uint64_t> clipped{0};       // codes played at full scale
    // The ring ran dry after a last block: a pause or the end is complete.
    std::atomic<bool> idle{true};
};

static_assert(std::atomic<double>::is_always_lock_free);

class Playback {
public:
    Playback(BlockRing& ring, Heard& heard, int channels)
        : ring_(ring), heard_(heard), channels_(channels) {}

    // Fills out with frames interleaved codes, silence where the ring
    // has none. A shortfall counts as an underrun unless the last block
    // played said that nothing follows.
    void Fill(int16_t* out, int frames);
    int Channels() const { return channels_; }

private:
    BlockRing& ring_;
    Heard& heard_;
    int channels_;
    int32_t offset_ = 0;       // frames of the front block already played
    bool expectMore_ = false;  // nothing is due before the first block
};

}  // namespace aswf_play
