/*
 * The Python tests' reference: the same renders made through the C API
 * directly, from a list of commands, so that the module's codes can be
 * compared with a C host's bit for bit.
 *
 *   aswf_c_render IN.wav OUT.raw COMMAND...
 *
 *   speed X | pitch X | volume X | matrix LL LR RL RR | quality MODE
 *   vcut MODE LOW HIGH PHASE | eq ENABLE F1 G1 Q1 ... F10 G10 Q10
 *   reset | render POSITION COUNT BITS CHANNELS
 *
 * Numbers are read with strtod, so Python's repr() of a float arrives as the
 * same double. Renders are appended to OUT.raw as the codes the library
 * wrote. Prints "init N" and, for each pitch and quality command, "pitch N"
 * or "quality N" (the result codes); exits 0 unless a command line is
 * malformed.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "aswf.h"

static int argc_;
static char** argv_;
static int next_;

static const char* Take(void) {
    if (next_ >= argc_) {
        fprintf(stderr, "aswf_c_render: command line ends early\n");
        exit(2);
    }
    return argv_[next_++];
}

static double Real(void) {
    const char* text = Take();
    char* end = NULL;
    const double value = strtod(text, &end);
    if (end == text || *end != '\0') {
        fprintf(stderr, "aswf_c_render: not a number: %s\n", text);
        exit(2);
    }
    return value;
}

static int32_t Int(void) {
    const char* text = Take();
    char* end = NULL;
    const long value = strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < INT32_MIN || value > INT32_MAX) {
        fprintf(stderr, "aswf_c_render: not an int32: %s\n", text);
        exit(2);
    }
    return (int32_t)value;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: aswf_c_render IN.wav OUT.raw COMMAND...\n");
        return 2;
    }
    argc_ = argc;
    argv_ = argv;
    next_ = 3;
    FILE* out = fopen(argv[2], "wb");
    if (out == NULL) {
        fprintf(stderr, "aswf_c_render: cannot write %s\n", argv[2]);
        return 2;
    }
    AswfHandle h = NULL;
    printf("init %d\n", (int)AswfInit(&h, argv[1]));
    while (next_ < argc) {
        const char* command = Take();
        if (strcmp(command, "speed") == 0) {
            AswfSetSpeed(h, Real());
        } else if (strcmp(command, "pitch") == 0) {
            printf("pitch %d\n", (int)AswfSetPitch(h, Real()));
        } else if (strcmp(command, "quality") == 0) {
            printf("quality %d\n", (int)AswfSetQuality(h, Int()));
        } else if (strcmp(command, "formant") == 0) {
            printf("formant %d\n", (int)AswfSetFormant(h, Int()));
        } else if (strcmp(command, "volume") == 0) {
            AswfSetVolume(h, Real());
        } else if (strcmp(command, "matrix") == 0) {
            const double ll = Real(), lr = Real(), rl = Real(), rr = Real();
            AswfSetCh(h, ll, lr, rl, rr);
        } else if (strcmp(command, "vcut") == 0) {
            const int32_t mode = Int();
            const double low = Real(), high = Real(), phase = Real();
            AswfSetVcut(h, mode, low, high, phase);
        } else if (strcmp(command, "eq") == 0) {
            const int32_t enable = Int();
            double freqs[10], gains[10], qs[10];
            for (int i = 0; i < 10; ++i) {
                freqs[i] = Real();
                gains[i] = Real();
                qs[i] = Real();
            }
            AswfSetEQPrm(h, enable, freqs, gains, qs);
        } else if (strcmp(command, "reset") == 0) {
            AswfClrSts(h);
        } else if (strcmp(command, "render") == 0) {
            const int32_t position = Int(), count = Int(), bits = Int(), channels = Int();
            const size_t codes = (size_t)(count > 0 ? count : 0) * (channels == 2 ? 2u : 1u);
            const size_t bytes = codes * (bits == 16 ? 2u : 1u);
            unsigned char* buffer = malloc(bytes > 0 ? bytes : 1);
            if (buffer == NULL) {
                fprintf(stderr, "aswf_c_render: out of memory\n");
                return 2;
            }
            AswfGetData(h, buffer, position, count, bits, channels);
            fwrite(buffer, 1, bytes, out);
            free(buffer);
        } else {
            fprintf(stderr, "aswf_c_render: unknown command %s\n", command);
            return 2;
        }
    }
    AswfExit(h);
    return fclose(out) == 0 ? 0 : 2;
}
