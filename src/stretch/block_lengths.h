// The lengths both stretch engines cut their blocks to, in seconds of the
// source's rate at pitch 1. Both scale the block and the tail as (seconds *
// rate) * pitch, the order that fixes their rounding. Internal to stretch/.
#pragma once

#include "aswf.h"

namespace aswf {

// A block of output, the tail it leaves for the next block to fade out of,
// and the span within which the next block's source start is sought.
constexpr double kSequenceSeconds = 0.04;
constexpr double kOverlapSeconds = 0.02;
constexpr double kSeekSeconds = 0.03;

// The pitch ratios the setter admits: the stage's buffers are sized for
// the highest, where blocks and tails are longest.
constexpr double kStretchMinPitch = ASWF_PITCH_MIN;
constexpr double kStretchMaxPitch = ASWF_PITCH_MAX;

}  // namespace aswf
