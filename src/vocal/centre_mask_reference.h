// The plain form of the centre mask that the table-driven CancelCentre must
// equal bit for bit: the window computed at every call, the per-call FFT,
// the spectra in fresh arrays. Built into the tests and benchmarks only.
#pragma once

#include <cstdint>

namespace aswf {

// Mode 1 removes the centre; any other nonzero mode keeps only the centre.
void CancelCentreReference(double* blockL, double* blockR, int32_t mode, double sampleRate,
                           double lowHz, double highHz, double phaseLimit, int32_t n);

// Both channels times the square-root Hann window of n.
void WindowBlocksReference(double* left, double* right, int32_t n);

}  // namespace aswf
