/*
 * The Linux side of the host scenarios, linked against libaswf.so.
 *   aswf-scenarios run WORKDIR OUTDIR     write inputs, run, write codes
 *   aswf-scenarios compare LINUX WINDOWS  compare two runs' codes
 */
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "aswf.h"
#include "scenarios.h"

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "run") == 0) {
        const HostApi api = {GetVersion,     AswfInit,       AswfExit,    AswfGetFormat,
                             AswfGetData,    AswfClrSts,     AswfSetCh,   AswfSetEQPrm,
                             AswfSetPitch,   AswfSetSpeed,   AswfSetVcut, AswfSetVolume,
                             AswfSetQuality, AswfSetFormant, AswfGetFloat};
        mkdir(argv[2], 0777);
        mkdir(argv[3], 0777);
        if (WriteHostInputs(argv[2]) != 0) return 1;
        return RunHostScenarios(&api, argv[2], argv[3]) == 0 ? 0 : 1;
    }
    if (argc == 4 && strcmp(argv[1], "compare") == 0) {
        return CompareHostRuns(argv[2], argv[3]) == 0 ? 0 : 1;
    }
    fprintf(stderr, "usage: %s run WORKDIR OUTDIR | compare LINUXDIR WINDOWSDIR\n", argv[0]);
    return 2;
}
