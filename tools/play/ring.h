// Rendered audio on its way from the feeder thread to the audio callback:
// a single-producer, single-consumer ring of blocks. Each side owns the
// blocks between its index and the other's; the indices are the only
// shared state, so neither side ever waits for the other.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace aswf_play {

// Frames per block: about 6 ms at 44.1 kHz, the grain at which the feeder
// acts on the listener's keys.
inline constexpr int kBlockFrames = 256;

struct Block {
    int16_t codes[kBlockFrames * 2];  // interleaved, as the device takes them
    int32_t frames = 0;               // 0 to kBlockFrames
    // Nothing follows until the listener acts (a pause, the end, quitting):
    // the silence after it is meant, not an underrun.
    bool last = false;
    // The place in the song of the block's first frame, in the file's
    // frames, and how far the song moves per frame played (the tempo).
    double songFrame = 0.0;
    double songStep = 1.0;
    int32_t peak[2] = {0, 0};  // the largest |code| of each channel
    int32_t clipped = 0;       // codes at full scale, of either channel
};

class BlockRing {
public:
    explicit BlockRing(size_t capacity);

    // The producer's side: the block to fill next, or nullptr when the
    // ring is full; Publish hands it over.
    Block* Claim();
    void Publish();

    // The consumer's side: the oldest block handed over, or nullptr; Pop
    // gives it back.
    const Block* Front() const;
    void Pop();

    // Blocks handed over and not yet given back, as either side sees it.
    size_t Queued() const;
    size_t Capacity() const { return capacity_; }

private:
    std::unique_ptr<Block[]> blocks_;
    size_t capacity_;
    // Each index on its own cache line: the two threads write one each.
    alignas(64) std::atomic<uint64_t> written_{0};
    alignas(64) std::atomic<uint64_t> read_{0};
};

static_assert(std::atomic<uint64_t>::is_always_lock_free);

}  // namespace aswf_play
