/*
 * aswf: pull-model audio rendering over RIFF/WAVE files.
 *
 * A host opens a file by path, receives an opaque handle and asks for any
 * stretch of frames at any output position. Frames travel through a fixed
 * chain: vocal cancel/extract, 2x2 channel matrix, time stretch, pitch
 * change, ten-band equaliser, master volume; they arrive as 8-bit unsigned
 * or 16-bit signed little-endian PCM codes, interleaved left then right.
 *
 * Every function returns an int32_t. Calls on one handle must not overlap;
 * different handles share nothing.
 */
#ifndef ASWF_H
#define ASWF_H

#include <stdint.h>

#if defined(_WIN32)
#define ASWF_CALL __cdecl
#define ASWF_API
#elif defined(__GNUC__)
#define ASWF_CALL
#define ASWF_API __attribute__((visibility("default")))
#else
#define ASWF_CALL
#define ASWF_API
#endif

/* No export lets an exception escape. */
#ifdef __cplusplus
#define ASWF_NOEXCEPT noexcept
#else
#define ASWF_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. */
#define ASWF_OK 0
#define ASWF_ERR_OPEN 1      /* the file cannot be opened */
#define ASWF_ERR_FORMAT 2    /* the file is not a usable WAVE file */
#define ASWF_ERR_PITCH 3     /* pitch ratio outside [0.25, 4] */

/* The library's own version: semantic, the major number changes with any
 * break of the ABI and names the shared library (libaswf.so.1). */
#define ASWF_VERSION_MAJOR 1
#define ASWF_VERSION_MINOR 0
#define ASWF_VERSION_PATCH 0

/* What GetVersion returns: a fixed value that identifies the interface,
 * the same in every release. */
#define ASWF_VERSION 20150726

/* Opaque stream handle delivered by AswfInit. */
typedef void* AswfHandle;

/* Returns ASWF_VERSION. <windows.h> declares kernel32's GetVersion with
 * another type: a Windows host that includes both defines
 * ASWF_OMIT_GETVERSION first and reaches this export through
 * AswfGetVersionProc (GetProcAddress "GetVersion", or ordinal 12). */
#ifndef ASWF_OMIT_GETVERSION
ASWF_API int32_t ASWF_CALL GetVersion(void) ASWF_NOEXCEPT;
#endif

/* Opens the WAVE file at path. A handle is stored through *handle whatever
 * the result; release it with AswfExit. Returns 0, 1 or 2. */
ASWF_API int32_t ASWF_CALL AswfInit(AswfHandle* handle, const char* path) ASWF_NOEXCEPT;

/* Releases the handle and everything it owns. */
ASWF_API int32_t ASWF_CALL AswfExit(AswfHandle handle) ASWF_NOEXCEPT;

/* Format tag (1 integer PCM, 3 float), frames per second, bits per sample,
 * channel count (1 or 2) and the number of whole frames in the file. */
ASWF_API int32_t ASWF_CALL AswfGetFormat(AswfHandle handle, int32_t* formatTag,
                                         int32_t* sampleRate, int32_t* bitsPerSample,
                                         int32_t* channels, int32_t* frameCount) ASWF_NOEXCEPT;

/* Renders count frames from output position into buffer. bits 16 gives
 * int16_t codes, any other value uint8_t codes; channels 2 gives interleaved
 * stereo, any other value mono. buffer holds count * channels codes. */
ASWF_API int32_t ASWF_CALL AswfGetData(AswfHandle handle, void* buffer, int32_t position,
                                       int32_t count, int32_t bits, int32_t channels) ASWF_NOEXCEPT;

/* Discards the state the vocal stage, the stretch stage and the equaliser
 * carry from one request to the next. */
ASWF_API int32_t ASWF_CALL AswfClrSts(AswfHandle handle) ASWF_NOEXCEPT;

/* Channel matrix: left out = ll*L + rl*R, right out = lr*L + rr*R. */
ASWF_API int32_t ASWF_CALL AswfSetCh(AswfHandle handle, double ll, double lr, double rl,
                                     double rr) ASWF_NOEXCEPT;

/* Ten peaking bands: centre frequencies in Hz, gains in dB and Q values,
 * ten of each. enable 0 switches the equaliser off. */
ASWF_API int32_t ASWF_CALL AswfSetEQPrm(AswfHandle handle, int32_t enable,
                                        const double frequenciesHz[10],
                                        const double gainsDb[10], const double qs[10]) ASWF_NOEXCEPT;

/* Pitch ratio in [0.25, 4]; anything else returns ASWF_ERR_PITCH. */
ASWF_API int32_t ASWF_CALL AswfSetPitch(AswfHandle handle, double ratio) ASWF_NOEXCEPT;

/* Source frames per stretched frame: 2 halves the duration. */
ASWF_API int32_t ASWF_CALL AswfSetSpeed(AswfHandle handle, double ratio) ASWF_NOEXCEPT;

/* Vocal stage: mode 0 off, 1 cancel the centre, any other value extract it,
 * within lowHz..highHz, for left-right phase differences below phaseLimit
 * radians. */
ASWF_API int32_t ASWF_CALL AswfSetVcut(AswfHandle handle, int32_t mode, double lowHz,
                                       double highHz, double phaseLimit) ASWF_NOEXCEPT;

/* Master gain; 1.0 leaves the signal untouched. */
ASWF_API int32_t ASWF_CALL AswfSetVolume(AswfHandle handle, double gain) ASWF_NOEXCEPT;

/* Pointer types for hosts that load the library at run time. On Windows
 * they carry __cdecl, whatever the host's default convention. */
typedef int32_t(ASWF_CALL* AswfGetVersionProc)(void);
typedef int32_t(ASWF_CALL* AswfInitProc)(AswfHandle*, const char*);
typedef int32_t(ASWF_CALL* AswfExitProc)(AswfHandle);
typedef int32_t(ASWF_CALL* AswfGetFormatProc)(AswfHandle, int32_t*, int32_t*, int32_t*,
                                              int32_t*, int32_t*);
typedef int32_t(ASWF_CALL* AswfGetDataProc)(AswfHandle, void*, int32_t, int32_t, int32_t,
                                            int32_t);
typedef int32_t(ASWF_CALL* AswfClrStsProc)(AswfHandle);
typedef int32_t(ASWF_CALL* AswfSetChProc)(AswfHandle, double, double, double, double);
typedef int32_t(ASWF_CALL* AswfSetEQPrmProc)(AswfHandle, int32_t, const double*,
                                             const double*, const double*);
typedef int32_t(ASWF_CALL* AswfSetPitchProc)(AswfHandle, double);
typedef int32_t(ASWF_CALL* AswfSetSpeedProc)(AswfHandle, double);
typedef int32_t(ASWF_CALL* AswfSetVcutProc)(AswfHandle, int32_t, double, double, double);
typedef int32_t(ASWF_CALL* AswfSetVolumeProc)(AswfHandle, double);

#ifdef __cplusplus
}
#endif

#endif /* ASWF_H */
