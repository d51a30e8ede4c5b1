/*
 * A program written against the installed library, as a user would write
 * one: it writes a short WAVE file, opens it, checks the format, renders it
 * once untouched and once at volume -1, and checks the codes.
 *   consumer WORKDIR    exit 0 when every check holds
 * The same source is built with pkg-config, find_package, add_subdirectory
 * and FetchContent, and for Windows against both import libraries.
 */
#include <stdio.h>
#include <string.h>

#include "aswf.h"

enum { kFrames = 4410, kRate = 44100 };

static int16_t gInput[2 * kFrames];
static int16_t gCodes[2 * kFrames];

static void PutLe(unsigned char* p, uint32_t value, int bytes) {
    int k;
    for (k = 0; k < bytes; ++k) p[k] = (unsigned char)(value >> (8 * k));
}

/* 16-bit stereo: a ramp on the left, its mirror on the right. */
static int WriteInput(const char* path) {
    unsigned char header[44];
    unsigned char frame[4];
    FILE* f = fopen(path, "wb");
    int i;
    if (f == NULL) return 1;
    memcpy(header, "RIFF", 4);
    PutLe(header + 4, 36 + 4 * kFrames, 4);
    memcpy(header + 8, "WAVEfmt ", 8);
    PutLe(header + 16, 16, 4);
    PutLe(header + 20, 1, 2);
    PutLe(header + 22, 2, 2);
    PutLe(header + 24, kRate, 4);
    PutLe(header + 28, 4 * kRate, 4);
    PutLe(header + 32, 4, 2);
    PutLe(header + 34, 16, 2);
    memcpy(header + 36, "data", 4);
    PutLe(header + 40, 4 * kFrames, 4);
    fwrite(header, 1, sizeof header, f);
    for (i = 0; i < kFrames; ++i) {
        gInput[2 * i] = (int16_t)((i * 13) % 40000 - 20000);
        gInput[2 * i + 1] = (int16_t)(-gInput[2 * i]);
        PutLe(frame, (uint16_t)gInput[2 * i], 2);
        PutLe(frame + 2, (uint16_t)gInput[2 * i + 1], 2);
        fwrite(frame, 1, sizeof frame, f);
    }
    return fclose(f) != 0;
}

static int Check(int ok, const char* what) {
    if (!ok) fprintf(stderr, "consumer: %s\n", what);
    return ok ? 0 : 1;
}

int main(int argc, char** argv) {
    char path[1024];
    AswfHandle h;
    int32_t tag = 0, rate = 0, bits = 0, channels = 0, frames = 0;
    int failures = 0;
    int i;
    if (argc != 2) {
        fprintf(stderr, "usage: consumer WORKDIR\n");
        return 2;
    }
    snprintf(path, sizeof path, "%s/consumer.wav", argv[1]);
    if (WriteInput(path) != 0) return Check(0, "cannot write the input");

    failures += Check(GetVersion() == ASWF_VERSION, "GetVersion");
    failures += Check(AswfInit(&h, path) == ASWF_OK, "AswfInit");
    AswfGetFormat(h, &tag, &rate, &bits, &channels, &frames);
    failures += Check(tag == 1 && rate == kRate && bits == 16 && channels == 2 && frames == kFrames,
                      "AswfGetFormat");

    failures += Check(AswfGetData(h, gCodes, 0, kFrames, 16, 2) == ASWF_OK, "AswfGetData");
    failures += Check(memcmp(gCodes, gInput, sizeof gCodes) == 0, "a neutral render changed codes");

    failures += Check(
        AswfSetFormant(h, 2) == ASWF_ERR_ARG && AswfSetFormant(h, ASWF_FORMANT_KEEP) == ASWF_OK,
        "AswfSetFormant");
    AswfSetVolume(h, -1.0);
    AswfGetData(h, gCodes, 0, kFrames, 16, 2);
    for (i = 0; i < 2 * kFrames; ++i) {
        if (gCodes[i] != -gInput[i]) break;
    }
    failures += Check(i == 2 * kFrames, "volume -1 did not invert the codes");
    AswfExit(h);

    printf("aswf %d.%d.%d (interface %ld): %d frames rendered, %s\n", ASWF_VERSION_MAJOR,
           ASWF_VERSION_MINOR, ASWF_VERSION_PATCH, (long)GetVersion(), (int)kFrames,
           failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}
