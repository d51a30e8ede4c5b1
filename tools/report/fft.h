// An in-place radix-2 complex FFT for the report's spectra; the tables are
// made once per size.
#pragma once

#include <complex>
#include <vector>

namespace aswf_report {

class Fft {
public:
    explicit Fft(size_t size);  // a power of two, 2 or more
    size_t Size() const { return size_; }
    void Forward(std::vector<std::complex<double>>& data) const;

private:
    size_t size_;
    std::vector<std::complex<double>> twiddles_;
    std::vector<size_t> reversed_;
};

// Hann window of the given length (periodic form).
std::vector<double> HannWindow(size_t size);

}  // namespace aswf_report
