/*
 * aswf-snapshot DIR: a fingerprint of what the library renders, for a
 * change that must not change a single code (a refactor, a faster kernel).
 * Writes eight inputs into DIR (every coding, mono and stereo, 8 kHz to
 * 96 kHz, one long enough to move the window), renders each through
 * sixteen settings on both engines, front to back in uneven requests and
 * then through random jumps with resets, changes of key and of engine, and
 * prints one FNV-1a hash of the codes per case. Run it before and after the
 * change and compare the two outputs with diff: any line that differs names
 * the input, the settings and the engine whose codes changed.
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "aswf.h"

static const double kTwoPi = 6.283185307179586;

/* The fixed-seed generator of the request sizes and jumps. */
static uint32_t gSeed = 1;
static uint32_t Next(void) {
    gSeed = gSeed * 1664525u + 1013904223u;
    return gSeed >> 8;
}

static void Put(FILE* f, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) fputc((int)((value >> (8 * i)) & 0xFFu), f);
}

typedef struct {
    const char* name;
    int tag, rate, bits, channels, frames;
} Input;

/* A sung-like tone in the centre, two panned tones and noise bursts on the
 * left every half second: something for every stage to change. */
static double Sample(const Input* in, int i, int channel, uint32_t* noise) {
    const double t = (double)i / in->rate;
    const double voice = 0.3 * sin(kTwoPi * 440.0 * t + 2.0 * sin(kTwoPi * 5.0 * t));
    if (channel == 1) return voice + 0.25 * sin(kTwoPi * 150.7 * t + 1.0);
    double burst = 0.0;
    if (i % (in->rate / 2) < in->rate / 100) {
        *noise = *noise * 1103515245u + 12345u;
        burst = 0.3 * ((double)(*noise >> 16) / 32768.0 - 1.0);
    }
    return voice + 0.2 * sin(kTwoPi * 110.0 * t) + burst;
}

static int WriteInput(const char* path, const Input* in) {
    FILE* f = fopen(path, "wb");
    if (f == NULL) return -1;
    const uint32_t bytes = (uint32_t)(in->bits / 8);
    const uint32_t data = (uint32_t)in->frames * (uint32_t)in->channels * bytes;
    fputs("RIFF", f);
    Put(f, 36 + data, 4);
    fputs("WAVEfmt ", f);
    Put(f, 16, 4);
    Put(f, (uint32_t)in->tag, 2);
    Put(f, (uint32_t)in->channels, 2);
    Put(f, (uint32_t)in->rate, 4);
    Put(f, (uint32_t)in->rate * (uint32_t)in->channels * bytes, 4);
    Put(f, (uint32_t)in->channels * bytes, 2);
    Put(f, (uint32_t)in->bits, 2);
    fputs("data", f);
    Put(f, data, 4);
    uint32_t noise = 777;
    for (int i = 0; i < in->frames; ++i) {
        for (int c = 0; c < in->channels; ++c) {
            const double v = Sample(in, i, c, &noise);
            if (in->tag == 3 && in->bits == 32) {
                const float x = (float)v;
                fwrite(&x, sizeof x, 1, f);
            } else if (in->tag == 3) {
                fwrite(&v, sizeof v, 1, f);
            } else if (in->bits == 8) {
                Put(f, (uint32_t)(int32_t)(v * 127.0 + 128.0), 1);
            } else {
                const double full = (double)((1u << (in->bits - 1)) - 1u);
                Put(f, (uint32_t)(int32_t)(v * full), in->bits / 8);
            }
        }
    }
    return fclose(f) == 0 ? 0 : -1;
}

typedef struct {
    const char* name;
    int vocal;
    double speed, pitch, volume;
    int eq;
    double matrix[4];
} Setting;

static void Apply(AswfHandle h, const Setting* s) {
    double hz[10] = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000}, db[10], q[10];
    for (int i = 0; i < 10; ++i) {
        db[i] = s->eq ? (i % 3 - 1) * 4.0 : 0.0;
        q[i] = 1.4;
    }
    AswfSetVcut(h, s->vocal, ASWF_DEFAULT_VOCAL_LOW_HZ, ASWF_DEFAULT_VOCAL_HIGH_HZ,
                ASWF_DEFAULT_PHASE_LIMIT);
    AswfSetCh(h, s->matrix[0], s->matrix[1], s->matrix[2], s->matrix[3]);
    AswfSetSpeed(h, s->speed);
    AswfSetPitch(h, s->pitch);
    AswfSetVolume(h, s->volume);
    AswfSetEQPrm(h, s->eq, hz, db, q);
}

static uint64_t Hash(uint64_t h, const void* p, size_t n) {
    const unsigned char* b = p;
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s DIR (writes its inputs there)\n", argv[0]);
        return 2;
    }
    static const Input inputs[] = {
        {"s16_44k", 1, 44100, 16, 2, 44100 * 3},   {"m16_22k", 1, 22050, 16, 1, 22050 * 3},
        {"s8_8k", 1, 8000, 8, 2, 8000 * 4},        {"s24_48k", 1, 48000, 24, 2, 48000 * 2},
        {"s32_96k", 1, 96000, 32, 2, 96000 * 2},   {"f32_44k", 3, 44100, 32, 2, 44100 * 2},
        {"f64_m_32k", 3, 32000, 64, 1, 32000 * 2}, {"s16_44k_long", 1, 44100, 16, 2, 44100 * 23},
    };
    static const Setting settings[] = {
        {"plain", 0, 1, 1, 1, 0, {1, 0, 0, 1}},
        {"cancel", 1, 1, 1, 1, 0, {1, 0, 0, 1}},
        {"extract", 2, 1, 1, 1, 0, {1, 0, 0, 1}},
        {"slow", 0, 0.5, 1, 1, 0, {1, 0, 0, 1}},
        {"fast", 0, 1.5, 1, 1, 0, {1, 0, 0, 1}},
        {"up", 0, 1, 1.3348, 1, 0, {1, 0, 0, 1}},
        {"down", 0, 1, 0.8409, 1, 0, {1, 0, 0, 1}},
        {"p27s05", 0, 0.5, 2.7, 1, 0, {1, 0, 0, 1}},
        {"p04", 0, 1.2, 0.3, 1, 0, {1, 0, 0, 1}},
        {"eq", 0, 1, 1, 0.8, 1, {1, 0, 0, 1}},
        {"matrix", 0, 1, 1, 1, 0, {0.5, 0.5, 0.5, 0.5}},
        {"all", 1, 1.25, 1.122, 0.7, 1, {0.9, 0.1, 0.1, 0.9}},
        {"all2", 2, 0.8, 0.9, 1.2, 1, {1, 0, 0, 1}},
        {"fast3", 0, 3.0, 1, 1, 0, {1, 0, 0, 1}},
        {"p4", 0, 1, 4.0, 1, 0, {1, 0, 0, 1}},
        {"neg", 0, -0.7, 1.1, 1, 0, {1, 0, 0, 1}},
    };
    const int inputCount = (int)(sizeof inputs / sizeof inputs[0]);
    const int settingCount = (int)(sizeof settings / sizeof settings[0]);
    int16_t* codes = malloc(sizeof(int16_t) * 2 * 5000);
    if (codes == NULL) return 1;
    char path[4096];
    for (int i = 0; i < inputCount; ++i) {
        snprintf(path, sizeof path, "%s/%s.wav", argv[1], inputs[i].name);
        if (WriteInput(path, &inputs[i]) != 0) {
            fprintf(stderr, "cannot write %s\n", path);
            return 1;
        }
        for (int k = 0; k < settingCount; ++k) {
            /* The long input moves the window: plain, a stretch, and all. */
            if (i == inputCount - 1 && k > 3 && k != 11) continue;
            for (int quality = ASWF_QUALITY_EXACT; quality <= ASWF_QUALITY_HIGH; ++quality) {
                AswfHandle h = NULL;
                AswfInit(&h, path);
                AswfSetQuality(h, quality);
                Apply(h, &settings[k]);
                uint64_t hash = 1469598103934665603ull;
                gSeed = (uint32_t)(i * 100 + k * 2 + quality + 1);
                const int total = inputs[i].frames + inputs[i].rate / 2;
                for (int pos = -300; pos < total;) {
                    int n = 1 + (int)(Next() % 3000);
                    if (Next() % 7 == 0) n = (int)(Next() % 5);
                    AswfGetData(h, codes, pos, n, 16, 2);
                    hash = Hash(hash, codes, (size_t)n * 4);
                    pos += n;
                }
                for (int j = 0; j < 25; ++j) {
                    const int pos = (int)(Next() % (uint32_t)total) - 1000;
                    const int n = 1 + (int)(Next() % 5000);
                    if (Next() % 4 == 0) AswfClrSts(h);
                    if (Next() % 6 == 0) AswfSetPitch(h, 0.5 + (Next() % 100) / 40.0);
                    if (Next() % 8 == 0) AswfSetQuality(h, (int32_t)(Next() % 2));
                    const int bits = Next() % 3 == 0 ? 8 : 16;
                    const int channels = Next() % 3 == 0 ? 1 : 2;
                    AswfGetData(h, codes, pos, n, bits, channels);
                    hash = Hash(hash, codes, (size_t)n * (size_t)(bits / 8) * (size_t)channels);
                }
                AswfExit(h);
                printf("%s %s %s %016llx\n", inputs[i].name, settings[k].name,
                       quality == ASWF_QUALITY_HIGH ? "high" : "exact", (unsigned long long)hash);
            }
        }
    }
    free(codes);
    return 0;
}
