/*
 * Both indices only count upwards, and the modulo picks the slot. Their difference is the number
 * of blocks queued, so 0 means empty and capacity_ means full, with no slot left spare.
 */
#include "play/ring.h"

namespace aswf_play {

BlockRing::BlockRing(size_t capacity)
    : blocks_(std::make_unique<Block[]>(capacity)), capacity_(capacity) {}

Block* BlockRing::Claim() {
    const uint64_t written = written_.load(std::memory_order_relaxed);
    // The acquire pairs with the release in Pop: the consumer's reads of a slot are over before it
    // is filled again.
    if (written - read_.load(std::memory_order_acquire) >= capacity_) return nullptr;
    return &blocks_[static_cast<size_t>(written % capacity_)];
}

void BlockRing::Publish() {
    // The release makes the block's contents visible to Front before the new count is.
    written_.store(written_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

const Block* BlockRing::Front() const {
    const uint64_t read = read_.load(std::memory_order_relaxed);
    if (read == written_.load(std::memory_order_acquire)) return nullptr;
    return &blocks_[static_cast<size_t>(read % capacity_)];
}

void BlockRing::Pop() {
    read_.store(read_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

size_t BlockRing::Queued() const {
    return static_cast<size_t>(written_.load(std::memory_order_acquire) -
                               read_.load(std::memory_order_acquire));
}

}  // namespace aswf_play
