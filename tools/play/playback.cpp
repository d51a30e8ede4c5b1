/*
 * Drains the ring into the output buffer, block by block. offset_ keeps the place in a half-played
 * block from one call to the next, and expectMore_, taken from each finished block's last flag,
 * decides whether an empty ring is an underrun or a meant silence.
 */
#include "play/playback.h"

#include <algorithm>
#include <cstring>

namespace aswf_play {

namespace {

// An atomic maximum: a failed exchange reloads seen, so the loop ends once value is stored or
// something as large is already there.
void RaiseTo(std::atomic<int32_t>& peak, int32_t value) {
    int32_t seen = peak.load(std::memory_order_relaxed);
    while (seen < value && !peak.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

}  // namespace

void Playback::Fill(int16_t* out, int frames) {
    int filled = 0;
    while (filled < frames) {
        const Block* block = ring_.Front();
        if (block == nullptr) {
            if (expectMore_) heard_.underruns.fetch_add(1, std::memory_order_relaxed);
            std::memset(out + filled * channels_, 0,
                        sizeof(int16_t) * static_cast<size_t>((frames - filled) * channels_));
            break;
        }
        // With 56 frames left in the block and 100 wanted, this takes 56 and the next turn takes
        // 44. A block of 0 frames copies nothing but is still popped, and its last flag still
        // counts.
        const int take = std::min(block->frames - offset_, frames - filled);
        if (take > 0) {
            std::memcpy(out + filled * channels_, block->codes + offset_ * channels_,
                        sizeof(int16_t) * static_cast<size_t>(take * channels_));
            heard_.songFrame.store(block->songFrame + offset_ * block->songStep,
                                   std::memory_order_relaxed);
            for (int c = 0; c < channels_; ++c) RaiseTo(heard_.peak[c], block->peak[c]);
            // Counted as the block starts playing, once.
            if (offset_ == 0 && block->clipped > 0) {
                heard_.clipped.fetch_add(static_cast<uint64_t>(block->clipped),
                                         std::memory_order_relaxed);
            }
            heard_.frames.fetch_add(static_cast<uint64_t>(take), std::memory_order_relaxed);
        }
        offset_ += take;
        filled += take;
        if (offset_ >= block->frames) {
            expectMore_ = !block->last;
            // Moves the position to the end of the block; otherwise it would rest where the final
            // copy began.
            if (block->last) {
                heard_.songFrame.store(block->songFrame + block->frames * block->songStep,
                                       std::memory_order_relaxed);
            }
            offset_ = 0;
            // Comes after every read of block, since the producer may refill it from here on.
            ring_.Pop();
        }
    }
    heard_.idle.store(!expectMore_ && ring_.Front() == nullptr, std::memory_order_release);
}

}  // namespace aswf_play
