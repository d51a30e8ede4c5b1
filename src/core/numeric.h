// Integer arithmetic without undefined behaviour: conversions from real
// numbers are range-checked first, every check written so that NaN fails it,
// and positions are clamped rather than wrapped.
#pragma once

#include <algorithm>
#include <cstdint>

namespace aswf {

// Truncation toward zero when the result fits an int32; false otherwise
// (out of range, infinite or NaN), leaving *result untouched.
inline bool TruncToInt32(double value, int32_t* result) {
    if (value > -2147483649.0 && value < 2147483648.0) {
        *result = static_cast<int32_t>(value);
        return true;
    }
    return false;
}

// value / divisor rounded toward minus infinity; divisor > 0.
inline int64_t FloorDiv(int64_t value, int64_t divisor) {
    const int64_t quotient = value / divisor;
    return quotient * divisor > value ? quotient - 1 : quotient;
}

// A position clamped to int32. Positions past either end of int32 hold
// silence at the source, and so does the clamped position a read is given.
inline int32_t ClampToInt32(int64_t position) {
    return static_cast<int32_t>(std::clamp<int64_t>(position, INT32_MIN, INT32_MAX));
}

}  // namespace aswf
