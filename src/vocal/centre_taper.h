// Where both engines' centre weights begin to fall. A weight is whole up to
// kTaperStart of its bound and falls linearly to 0 at the bound, so that a
// bin whose difference drifts across the bound fades out instead of
// switching off: the exact engine's over the phase difference itself, the
// high engine's over sines it holds squared. For the vocal engines only.
#pragma once

namespace aswf::centre {

inline constexpr double kTaperStart = 0.8;

// kTaperStart squared, rounded once from the exact 0.64: the product
// kTaperStart * kTaperStart rounds twice and lands one step above it.
inline constexpr double kTaperStartSquared = 0.64;

// 1 / (1 - kTaperStart), so that the fall reaches 0 at the bound; the
// literal, since the quotient of the doubles rounds to 5.000000000000001.
inline constexpr double kTaperSlope = 5.0;

// The three are one ratio, 4/5: each is the double nearest its exact value.
static_assert(kTaperStart == 4.0 / 5.0);
static_assert(kTaperStartSquared == 16.0 / 25.0);
static_assert(kTaperSlope == 5.0 / (5.0 - 4.0));

}  // namespace aswf::centre
