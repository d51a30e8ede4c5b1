// Comparisons of sample arrays that name the first differing index, both
// values and the largest difference, instead of dumping whole arrays.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace aswf::test {

// tolerance 0 demands bit-identical values (NaN equal to NaN).
template <typename A, typename B>
::testing::AssertionResult SamplesNear(const A& expected, const B& actual, double tolerance = 0.0) {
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
        const bool same = (std::isnan(e) && std::isnan(a)) || e == a ||
                          (tolerance > 0.0 && std::fabs(e - a) <= tolerance);
        if (!same) {
            if (first == expected.size()) first = i;
            ++differing;
            const double d = std::fabs(e - a);
            if (!(d <= largest)) largest = d;
        }
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << differing << " of " << expected.size() << " samples differ; first at index "
           << first << " (expected " << static_cast<double>(expected[first]) << ", actual "
           << static_cast<double>(actual[first]) << "); largest difference " << largest;
}

}  // namespace aswf::test
