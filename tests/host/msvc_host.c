/*
 * A host linked the way Microsoft's toolchain links: compiled for the
 * *-pc-windows-msvc target, linked by lld-link against aswf.lib, with no C
 * runtime at all. The loader binds the exports by the import library's
 * names when the program starts, so this proves aswf.lib and the header's
 * declarations together.
 *   msvc-host WAVE   exit 0 when every check holds, else the failed step
 * The file is 16-bit stereo at 44.1 kHz (the scenario inputs' stereo16).
 */
#include "aswf.h"

#define WINAPI __stdcall
__declspec(dllimport) void WINAPI ExitProcess(unsigned int code);
__declspec(dllimport) char* WINAPI GetCommandLineA(void);

/* The compiler references this symbol once floating point is used; the C
 * runtime would define it. */
int _fltused = 0;

enum { kFrames = 2048 };

static int16_t gNeutral[2 * kFrames];
static int16_t gInverted[2 * kFrames];

/* The last word of the command line (no spaces or quotes in the path). */
static const char* LastArgument(const char* line) {
    const char* last = line;
    const char* p;
    for (p = line; *p != '\0'; ++p) {
        if (*p == ' ' && p[1] != ' ' && p[1] != '\0') last = p + 1;
    }
    return last;
}

static unsigned Run(void) {
    AswfHandle h = 0;
    int32_t tag = 0, rate = 0, bits = 0, channels = 0, frames = 0;
    int nonzero = 0;
    int i;
    if (GetVersion() != ASWF_VERSION) return 10;
    if (AswfInit(&h, LastArgument(GetCommandLineA())) != ASWF_OK) return 11;
    if (AswfGetFormat(h, &tag, &rate, &bits, &channels, &frames) != ASWF_OK) return 12;
    if (tag != 1 || rate != 44100 || bits != 16 || channels != 2 || frames < kFrames) return 13;
    if (AswfGetData(h, gNeutral, 0, kFrames, 16, 2) != ASWF_OK) return 14;
    /* Doubles by value reach the DLL intact: -1 inverts every code. */
    if (AswfSetVolume(h, -1.0) != ASWF_OK) return 15;
    if (AswfSetPitch(h, 4.5) != ASWF_ERR_PITCH) return 16;
    /* Bound by its name in aswf.lib; the exact engine renders as before. */
    if (AswfSetFormant(h, 2) != ASWF_ERR_ARG) return 21;
    if (AswfSetFormant(h, ASWF_FORMANT_KEEP) != ASWF_OK) return 22;
    if (AswfGetData(h, gInverted, 0, kFrames, 16, 2) != ASWF_OK) return 17;
    for (i = 0; i < 2 * kFrames; ++i) {
        if (gNeutral[i] != 0) nonzero = 1;
        if (gNeutral[i] != -32768 && gInverted[i] != -gNeutral[i]) return 18;
    }
    if (!nonzero) return 19;
    if (AswfExit(h) != ASWF_OK) return 20;
    return 0;
}

void __cdecl mainCRTStartup(void) { ExitProcess(Run()); }
