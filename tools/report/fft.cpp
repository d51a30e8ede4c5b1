/*
 * Decimation in time: the constructor tabulates twiddles and bit-reversed indices for one size,
 * and Forward permutes the caller's data by them, then runs butterfly stages of doubling half-size
 * in place.
 */
#include "report/fft.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace aswf_report {

// The twiddles of each stage sit together (stage of half-size h at h - 1),
// so that every pass reads them in order.
Fft::Fft(size_t size) : size_(size), twiddles_(size), reversed_(size) {
    for (size_t half = 1; half < size; half *= 2) {
        for (size_t k = 0; k < half; ++k) {
            twiddles_[half - 1 + k] = std::polar(
                1.0, -std::numbers::pi * static_cast<double>(k) / static_cast<double>(half));
        }
    }
    int bitsUsed = 0;
    while ((size_t{1} << bitsUsed) < size) ++bitsUsed;
    for (size_t i = 0; i < size; ++i) {
        // The low bitsUsed bits of i in opposite order: for size 8, 3 (011) becomes 6 (110), and 6
        // becomes 3 again.
        size_t r = 0;
        for (int b = 0; b < bitsUsed; ++b) r |= ((i >> b) & 1u) << (bitsUsed - 1 - b);
        reversed_[i] = r;
    }
}

// data must hold at least Size() elements. Sums stay unscaled: a constant 1 gives Size() in bin 0.
void Fft::Forward(std::vector<std::complex<double>>& data) const {
    for (size_t i = 0; i < size_; ++i) {
        // Swapping only from the smaller index moves each pair once; a second swap would undo the
        // first.
        if (i < reversed_[i]) std::swap(data[i], data[reversed_[i]]);
    }
    // Products written out: std::complex's operator* checks for infinities
    // on every one.
    auto* d = reinterpret_cast<double(*)[2]>(data.data());
    const auto* tw = reinterpret_cast<const double(*)[2]>(twiddles_.data());
    for (size_t half = 1; half < size_; half *= 2) {
        const double(*w)[2] = tw + (half - 1);
        for (size_t start = 0; start < size_; start += 2 * half) {
            double(*a)[2] = d + start;
            double(*b)[2] = d + start + half;
            for (size_t k = 0; k < half; ++k) {
                const double tr = w[k][0] * b[k][0] - w[k][1] * b[k][1];
                const double ti = w[k][0] * b[k][1] + w[k][1] * b[k][0];
                b[k][0] = a[k][0] - tr;
                b[k][1] = a[k][1] - ti;
                a[k][0] += tr;
                a[k][1] += ti;
            }
        }
    }
}

std::vector<double> HannWindow(size_t size) {
    std::vector<double> w(size);
    for (size_t i = 0; i < size; ++i) {
        // Dividing by size, not size - 1, makes it periodic: size 4 gives 0, 0.5, 1, 0.5.
        w[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                    static_cast<double>(size));
    }
    return w;
}

}  // namespace aswf_report
