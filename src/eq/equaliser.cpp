#include "eq/equaliser.h"

namespace aswf {

void SetEqBands(AswfStream& stream, int32_t enable, const double* frequenciesHz,
                const double* gainsDb, const double* qs) {
    (void)frequenciesHz;
    (void)gainsDb;
    (void)qs;
    stream.eqEnabled = enable;
    ClearEqHistory(stream);
}

void ClearEqHistory(AswfStream& stream) {
    for (EqBand& band : stream.eqBands) {
        band.history[0] = EqHistory{};
        band.history[1] = EqHistory{};
    }
}

void ApplyEq(AswfStream& stream, StereoFrame* frames, int32_t count) {
    (void)stream;
    (void)frames;
    (void)count;
}

}  // namespace aswf
