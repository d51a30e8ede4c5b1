// The temporaries of a render request, from the record (core/stream.h:
// RequestFrames), zero-filled as fresh ones would be.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/stream.h"

namespace aswf {

// frames zero-filled frames, valid until the next call on the same
// RequestFrames; nullptr for 0. What is kept grows to at least keepFrames,
// the most that any request of the same size can need, so that the next
// such request finds it. Throws std::bad_alloc when they cannot be had
// (the request then renders silence).
StereoFrame* TakeFrames(RequestFrames& work, int64_t frames, int64_t keepFrames = 0);

// Gives back what a request beyond kKeptFrames took for itself.
void ReleaseOnce(RequestFrames& work) noexcept;

}  // namespace aswf
