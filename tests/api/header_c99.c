/* Compiles only if the public header is valid C99. */
#include "aswf.h"

int32_t aswf_header_c99_probe(void);

int32_t aswf_header_c99_probe(void) {
    AswfHandle handle = 0;
    int32_t result = AswfInit(&handle, "missing.wav");
    /* The defaults are plain double constants to a C host. */
    AswfSetVcut(handle, 1, ASWF_DEFAULT_VOCAL_LOW_HZ, ASWF_DEFAULT_VOCAL_HIGH_HZ,
                ASWF_DEFAULT_PHASE_LIMIT);
    AswfSetCh(handle, ASWF_DEFAULT_MATRIX_LL, ASWF_DEFAULT_MATRIX_LR, ASWF_DEFAULT_MATRIX_RL,
              ASWF_DEFAULT_MATRIX_RR);
    AswfSetSpeed(handle, ASWF_DEFAULT_SPEED);
    AswfSetPitch(handle, ASWF_DEFAULT_PITCH);
    AswfSetVolume(handle, ASWF_DEFAULT_VOLUME);
    {
        double frequencies[10] = {1000.0}, gains[10] = {0.0}, qs[10] = {ASWF_DEFAULT_EQ_Q};
        AswfSetEQPrm(handle, 0, frequencies, gains, qs);
    }
    AswfExit(handle);
    return result == ASWF_ERR_OPEN ? GetVersion() : 0;
}
