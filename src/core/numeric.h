// Conversions from real numbers to integers without undefined behaviour:
// every conversion here is range-checked first, and every check is written so
// that NaN fails it.
#pragma once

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

}  // namespace aswf
