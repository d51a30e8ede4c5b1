// Comparisons of sample arrays that name the first differing index, both
// values and the largest difference, instead of dumping whole arrays.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace aswf::test {

// A double's bit pattern. memcpy rather than std::bit_cast: the libc++ of
// the browser build's Emscripten has no bit_cast.
inline uint64_t BitsOf(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Bit-for-bit equality: doubles compare by their bit patterns, so +0 and -0
// differ; integer codes compare as they are. Every test that claims a path
// gives the same bits uses this. Which NaN comes out of an operation on two
// NaNs depends on the operand order the compiler picks (and every NaN
// converts to the same code), so any NaN matches any NaN.
template <typename A, typename B>
::testing::AssertionResult SameBits(const A& expected, const B& actual) {
    if (expected.size() != actual.size()) {
        return ::testing::AssertionFailure()
               << "sizes differ: expected " << expected.size() << ", actual " << actual.size();
    }
    using E = std::decay_t<decltype(expected[0])>;
    size_t first = expected.size();
    size_t differing = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        bool same = false;
        if constexpr (std::is_floating_point_v<E>) {
            const auto e = static_cast<double>(expected[i]);
            const auto a = static_cast<double>(actual[i]);
            same = (std::isnan(e) && std::isnan(a)) || BitsOf(e) == BitsOf(a);
        } else {
            same = expected[i] == actual[i];
        }
        if (!same) {
            if (first == expected.size()) first = i;
            ++differing;
        }
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    const auto e = static_cast<double>(expected[first]);
    const auto a = static_cast<double>(actual[first]);
    return ::testing::AssertionFailure()
           << differing << " of " << expected.size() << " samples differ; first at index " << first
           << " (expected " << e << " = " << std::hexfloat << e << ", actual " << std::defaultfloat
           << a << " = " << std::hexfloat << a << std::defaultfloat << ")";
}

// Equality within tolerance (> 0); NaN equals NaN. For bit-for-bit claims,
// SameBits.
template <typename A, typename B>
::testing::AssertionResult SamplesNear(const A& expected, const B& actual, double tolerance) {
    if (expected.size() != actual.size()) {
        return ::testing::AssertionFailure()
               << "sizes differ: expected " << expected.size() << ", actual " << actual.size();
    }
    size_t first = expected.size();
    size_t differing = 0;
    double largest = 0.0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const double e = static_cast<double>(expected[i]);
        const double a = static_cast<double>(actual[i]);
        const bool same =
            (std::isnan(e) && std::isnan(a)) || e == a || std::fabs(e - a) <= tolerance;
        if (!same) {
            if (first == expected.size()) first = i;
            ++differing;
            const double d = std::fabs(e - a);
            if (!(d <= largest)) largest = d;
        }
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << differing << " of " << expected.size() << " samples differ; first at index " << first
           << " (expected " << static_cast<double>(expected[first]) << ", actual "
           << static_cast<double>(actual[first]) << "); largest difference " << largest;
}

}  // namespace aswf::test
