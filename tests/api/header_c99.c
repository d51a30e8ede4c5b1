/* Compiles only if the public header is valid C99. */
#include "aswf.h"

int32_t aswf_header_c99_probe(void);

int32_t aswf_header_c99_probe(void) {
    AswfHandle handle = 0;
    int32_t result = AswfInit(&handle, "missing.wav");
    AswfExit(handle);
    return result == ASWF_ERR_OPEN ? GetVersion() : 0;
}
