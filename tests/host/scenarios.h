/*
 * Host scenarios: the same C source drives the library from the Windows
 * host (exports resolved with GetProcAddress, run under Wine) and from the
 * Linux driver (linked against libaswf.so). Each scenario writes the values
 * it observes, result codes and PCM codes alike (floats by their bit
 * patterns), as little-endian int32 to
 * NAME.codes in an output directory; the Linux driver then compares the two
 * directories scenario by scenario.
 */
#ifndef ASWF_HOST_SCENARIOS_H
#define ASWF_HOST_SCENARIOS_H

#include <stdint.h>

#include "aswf.h"

/* The exports, however the host obtained them. */
typedef struct HostApi {
    AswfGetVersionProc getVersion;
    AswfInitProc init;
    AswfExitProc exit;
    AswfGetFormatProc getFormat;
    AswfGetDataProc getData;
    AswfClrStsProc clrSts;
    AswfSetChProc setCh;
    AswfSetEQPrmProc setEQPrm;
    AswfSetPitchProc setPitch;
    AswfSetSpeedProc setSpeed;
    AswfSetVcutProc setVcut;
    AswfSetVolumeProc setVolume;
    AswfSetQualityProc setQuality;
    AswfSetFormantProc setFormant;
    AswfGetFloatProc getFloat;
} HostApi;

/* Writes the input WAVE files into workDir; returns 0 on success. */
int WriteHostInputs(const char* workDir);

/* Runs every scenario against the inputs in workDir and writes the codes
 * into outDir; returns the number of failed checks. */
int RunHostScenarios(const HostApi* api, const char* workDir, const char* outDir);

/* Compares the codes of two runs (reference, other) under each scenario's
 * tolerance, printing the largest difference per scenario; returns the
 * number of scenarios out of tolerance or missing. */
int CompareHostRuns(const char* referenceDir, const char* otherDir);

/* Joins dir and name with '/', which both platforms accept. */
void HostPath(char* out, int capacity, const char* dir, const char* name);

#endif /* ASWF_HOST_SCENARIOS_H */
