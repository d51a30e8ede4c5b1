/*
 * A Windows host: loads aswf.dll at run time as a playback host would,
 * checks the export table from the loader's side and the calling
 * convention of every export (cdecl on x86, the x64 convention on x64), then
 * runs the shared scenarios.
 *   aswf-host DLL WORKDIR OUTDIR   exports, ABI, scenarios
 *   aswf-host --huge DLL WORKDIR   requests whose temporary cannot exist
 */
#define ASWF_OMIT_GETVERSION /* kernel32's GetVersion comes with windows.h */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "aswf.h"
#include "scenarios.h"

enum { kExportCount = 15 };

/* In ordinal order: the first twelve alphabetical, then those added later:
 * the engine switch at 13, the formant mode at 14 and the float render at
 * 15. */
static const char* const kExportNames[kExportCount] = {
    "AswfClrSts",    "AswfExit",     "AswfGetData",    "AswfGetFormat",  "AswfInit",
    "AswfSetCh",     "AswfSetEQPrm", "AswfSetPitch",   "AswfSetSpeed",   "AswfSetVcut",
    "AswfSetVolume", "GetVersion",   "AswfSetQuality", "AswfSetFormant", "AswfGetFloat"};
static const int kExportOrdinals[kExportCount] = {1, 2,  3,  4,  5,  6,  7, 8,
                                                  9, 10, 11, 12, 13, 14, 15};
/* Ordinals that must not resolve: the first past the end. */
static const int kAbsentOrdinals[] = {16};

enum {
    kClrSts,
    kExit,
    kGetData,
    kGetFormat,
    kInit,
    kSetCh,
    kSetEQPrm,
    kSetPitch,
    kSetSpeed,
    kSetVcut,
    kSetVolume,
    kGetVersion,
    kSetQuality,
    kSetFormant,
    kGetFloat
};

#if defined(__i386__)

/* Calls fn with count stack words, pushed from the last to the first, at a
 * stack pointer that is pad bytes below a 16-byte boundary plus the words.
 * trace receives: ESP after the call minus ESP before it (0 when the caller
 * removes the arguments, as cdecl requires), ESP at the call, and ESI and
 * EDI after the call (callee-saved; they held args and 0). */
int32_t HostCall(FARPROC fn, const uint32_t* args, int32_t count, int32_t pad, uint32_t* trace);
__asm__(
    ".text\n"
    ".globl _HostCall\n"
    "_HostCall:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    andl $-16, %esp\n"
    "    subl 20(%ebp), %esp\n"
    "    movl 12(%ebp), %esi\n"
    "    movl 16(%ebp), %edi\n"
    "1:  testl %edi, %edi\n"
    "    jz 2f\n"
    "    decl %edi\n"
    "    pushl (%esi,%edi,4)\n"
    "    jmp 1b\n"
    "2:  movl %esp, %ebx\n"
    "    call *8(%ebp)\n"
    "    movl 24(%ebp), %ecx\n"
    "    movl %esp, %edx\n"
    "    subl %ebx, %edx\n"
    "    movl %edx, (%ecx)\n"
    "    movl %ebx, 4(%ecx)\n"
    "    movl %esi, 8(%ecx)\n"
    "    movl %edi, 12(%ecx)\n"
    "    leal -12(%ebp), %esp\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebx\n"
    "    popl %ebp\n"
    "    ret\n");

typedef uint32_t Slot;
enum { kAlignSteps = 4 }; /* the stack at 0, 4, 8 and 12 mod 16 */

#elif defined(__x86_64__)

/* The x64 convention leaves the host no choice of alignment or of who
 * removes the arguments: the first four slots travel in RCX, RDX, R8, R9
 * (or XMM0-XMM3 for doubles, so each slot is loaded into both), the rest
 * on the stack above 32 bytes of home space, at RSP = 0 mod 16. What a DLL
 * can still get wrong is a callee-saved register: the thunk loads RBX, RSI,
 * RDI, R12-R15 and the low halves of XMM6-XMM15 with known patterns before
 * the call and stores in trace[0] the OR of their changes (0: all kept). */
int32_t HostCall(FARPROC fn, const uint64_t* args, int32_t count, uint64_t* trace);
#define ASWF_CHECK_XMM(n)   \
    "    incq %rax\n"       \
    "    movq %xmm" #n      \
    ", %r10\n"              \
    "    xorq %rax, %r10\n" \
    "    orq %r10, %r11\n"
__asm__(
    ".text\n"
    ".globl HostCall\n"
    "HostCall:\n"
    "    pushq %rbp\n"
    "    movq %rsp, %rbp\n"
    "    pushq %rbx\n"
    "    pushq %rsi\n"
    "    pushq %rdi\n"
    "    pushq %r12\n"
    "    pushq %r13\n"
    "    pushq %r14\n"
    "    pushq %r15\n"
    "    subq $168, %rsp\n" /* RSP = RBP - 224, 0 mod 16 */
    "    movdqu %xmm6, 0(%rsp)\n"
    "    movdqu %xmm7, 16(%rsp)\n"
    "    movdqu %xmm8, 32(%rsp)\n"
    "    movdqu %xmm9, 48(%rsp)\n"
    "    movdqu %xmm10, 64(%rsp)\n"
    "    movdqu %xmm11, 80(%rsp)\n"
    "    movdqu %xmm12, 96(%rsp)\n"
    "    movdqu %xmm13, 112(%rsp)\n"
    "    movdqu %xmm14, 128(%rsp)\n"
    "    movdqu %xmm15, 144(%rsp)\n"
    "    movq %rcx, 16(%rbp)\n" /* our own home space: fn, args, trace */
    "    movq %rdx, 24(%rbp)\n"
    "    movq %r9, 40(%rbp)\n"
    "    movslq %r8d, %rax\n"  /* stack slots: max(count - 4, 0), rounded up to even */
    "    subq $4, %rax\n"
    "    jge 1f\n"
    "    xorl %eax, %eax\n"
    "1:  movq %rax, %r10\n"
    "    addq $1, %rax\n"
    "    andq $-2, %rax\n"
    "    shlq $3, %rax\n"
    "    subq %rax, %rsp\n"
    "    subq $32, %rsp\n"
    "    xorl %eax, %eax\n"
    "2:  cmpq %r10, %rax\n"
    "    jge 3f\n"
    "    movq 32(%rdx,%rax,8), %r11\n"
    "    movq %r11, 32(%rsp,%rax,8)\n"
    "    incq %rax\n"
    "    jmp 2b\n"
    "3:  movabsq $0x5a5a0001a5a5f00d, %rax\n"
    "    movq %rax, %rbx\n"
    "    incq %rax\n"
    "    movq %rax, %rsi\n"
    "    incq %rax\n"
    "    movq %rax, %rdi\n"
    "    incq %rax\n"
    "    movq %rax, %r12\n"
    "    incq %rax\n"
    "    movq %rax, %r13\n"
    "    incq %rax\n"
    "    movq %rax, %r14\n"
    "    incq %rax\n"
    "    movq %rax, %r15\n"
    "    incq %rax\n"
    "    movq %rax, %xmm6\n"
    "    incq %rax\n"
    "    movq %rax, %xmm7\n"
    "    incq %rax\n"
    "    movq %rax, %xmm8\n"
    "    incq %rax\n"
    "    movq %rax, %xmm9\n"
    "    incq %rax\n"
    "    movq %rax, %xmm10\n"
    "    incq %rax\n"
    "    movq %rax, %xmm11\n"
    "    incq %rax\n"
    "    movq %rax, %xmm12\n"
    "    incq %rax\n"
    "    movq %rax, %xmm13\n"
    "    incq %rax\n"
    "    movq %rax, %xmm14\n"
    "    incq %rax\n"
    "    movq %rax, %xmm15\n"
    "    movq 0(%rdx), %rcx\n"
    "    movq 8(%rdx), %r8\n"
    "    movq 16(%rdx), %r9\n"
    "    movq %rcx, %xmm0\n"
    "    movq %r8, %xmm1\n"
    "    movq %r9, %xmm2\n"
    "    movq 24(%rdx), %r9\n"
    "    movq %r9, %xmm3\n"
    "    movq 16(%rdx), %r8\n"
    "    movq 8(%rdx), %rdx\n"
    "    call *16(%rbp)\n"
    "    movq %rax, 32(%rbp)\n" /* the result */
    "    movabsq $0x5a5a0001a5a5f00d, %rax\n"
    "    xorq %rax, %rbx\n"
    "    movq %rbx, %r11\n"
    "    incq %rax\n"
    "    xorq %rax, %rsi\n"
    "    orq %rsi, %r11\n"
    "    incq %rax\n"
    "    xorq %rax, %rdi\n"
    "    orq %rdi, %r11\n"
    "    incq %rax\n"
    "    xorq %rax, %r12\n"
    "    orq %r12, %r11\n"
    "    incq %rax\n"
    "    xorq %rax, %r13\n"
    "    orq %r13, %r11\n"
    "    incq %rax\n"
    "    xorq %rax, %r14\n"
    "    orq %r14, %r11\n"
    "    incq %rax\n"
    "    xorq %rax, %r15\n"
    "    orq %r15, %r11\n"
    ASWF_CHECK_XMM(6) ASWF_CHECK_XMM(7) ASWF_CHECK_XMM(8) ASWF_CHECK_XMM(9)
    ASWF_CHECK_XMM(10) ASWF_CHECK_XMM(11) ASWF_CHECK_XMM(12) ASWF_CHECK_XMM(13)
    ASWF_CHECK_XMM(14) ASWF_CHECK_XMM(15)
    "    movq 40(%rbp), %rcx\n"
    "    movq %r11, (%rcx)\n"
    "    leaq -224(%rbp), %rsp\n"
    "    movdqu 0(%rsp), %xmm6\n"
    "    movdqu 16(%rsp), %xmm7\n"
    "    movdqu 32(%rsp), %xmm8\n"
    "    movdqu 48(%rsp), %xmm9\n"
    "    movdqu 64(%rsp), %xmm10\n"
    "    movdqu 80(%rsp), %xmm11\n"
    "    movdqu 96(%rsp), %xmm12\n"
    "    movdqu 112(%rsp), %xmm13\n"
    "    movdqu 128(%rsp), %xmm14\n"
    "    movdqu 144(%rsp), %xmm15\n"
    "    movq 32(%rbp), %rax\n"
    "    leaq -56(%rbp), %rsp\n"
    "    popq %r15\n"
    "    popq %r14\n"
    "    popq %r13\n"
    "    popq %r12\n"
    "    popq %rdi\n"
    "    popq %rsi\n"
    "    popq %rbx\n"
    "    popq %rbp\n"
    "    ret\n");
#undef ASWF_CHECK_XMM

typedef uint64_t Slot;
enum { kAlignSteps = 1 };

#else
#error "the host knows the calling conventions of x86 and x64 only"
#endif

typedef struct Words {
    Slot v[16];
    int32_t n;
} Words;

static void Word(Words* w, uint32_t value) { w->v[w->n++] = value; }
static void Ptr(Words* w, const void* p) { w->v[w->n++] = (Slot)(uintptr_t)p; }
/* A double by value: on x86 two stack words, the low one at the lower
 * address; on x64 one slot holding its bits. */
static void Dbl(Words* w, double d) {
    Slot halves[sizeof(double) / sizeof(Slot)];
    size_t k;
    memcpy(halves, &d, sizeof halves);
    for (k = 0; k < sizeof halves / sizeof halves[0]; ++k) w->v[w->n++] = halves[k];
}

typedef struct Abi {
    FARPROC procs[kExportCount];
    int failures;
} Abi;

/* Calls export e through the raw convention (on x86 at the given stack
 * alignment mod 16) and checks the result and what the convention asks of
 * the callee; returns the result. */
static int32_t Call(Abi* abi, int e, const Words* w, int32_t want, int align) {
#if defined(__i386__)
    uint32_t trace[4] = {0, 0, 0, 0};
    const int32_t pad = ((-(align + 4 * w->n)) % 16 + 16) % 16;
    const int32_t got = HostCall(abi->procs[e], w->v, w->n, pad, trace);
    const int32_t delta = (int32_t)trace[0];
    if (got != want || delta != 0 || trace[1] % 16 != (uint32_t)align ||
        trace[2] != (uint32_t)(uintptr_t)w->v || trace[3] != 0) {
        fprintf(stderr,
                "%s at ESP%%16=%d: returned %d (want %d), ESP moved by %d (cdecl: 0), "
                "ESP%%16 at the call %u, ESI/EDI %s\n",
                kExportNames[e], align, (int)got, (int)want, (int)delta, (unsigned)(trace[1] % 16),
                trace[2] == (uint32_t)(uintptr_t)w->v && trace[3] == 0 ? "kept" : "clobbered");
        ++abi->failures;
    }
#else
    uint64_t changed = 0;
    const int32_t got = HostCall(abi->procs[e], w->v, w->n, &changed);
    (void)align;
    if (got != want || changed != 0) {
        fprintf(stderr, "%s: returned %d (want %d), callee-saved registers %s (xor %llx)\n",
                kExportNames[e], (int)got, (int)want, changed == 0 ? "kept" : "clobbered",
                (unsigned long long)changed);
        ++abi->failures;
    }
#endif
    return got;
}

/* Every export through the raw calling convention, arguments as a host
 * built by any compiler pushes them; doubles by value. */
static int AbiChecks(const FARPROC procs[kExportCount], const HostApi* api, const char* workDir) {
    static const double hz[10] = {31.25, 62.5, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    static const double db[10] = {3, 0, 0, 0, -3, 0, 0, 0, 0, 6};
    static const double q[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    enum { kFrames = 2048 };
    Abi abi;
    char path[1024];
    int align;
    int16_t* viaThunk = (int16_t*)calloc(2 * kFrames, sizeof(int16_t));
    int16_t* viaTyped = (int16_t*)calloc(2 * kFrames, sizeof(int16_t));
    int16_t* neutral = (int16_t*)calloc(2 * kFrames, sizeof(int16_t));
    float* floatsViaThunk = (float*)calloc(2 * kFrames, sizeof(float));
    float* floatsViaTyped = (float*)calloc(2 * kFrames, sizeof(float));
    memcpy(abi.procs, procs, sizeof abi.procs);
    abi.failures = 0;
    if (viaThunk == NULL || viaTyped == NULL || neutral == NULL || floatsViaThunk == NULL ||
        floatsViaTyped == NULL) {
        return 1;
    }
    HostPath(path, (int)sizeof path, workDir, "stereo16.wav");

    {
        AswfHandle h = NULL;
        api->init(&h, path);
        api->getData(h, neutral, 0, kFrames, 16, 2);
        api->setCh(h, 0.0, 1.0, 1.0, 0.0);
        api->setVolume(h, -0.75);
        api->getData(h, viaTyped, 0, kFrames, 16, 2);
        api->getFloat(h, floatsViaTyped, 0, kFrames, 2);
        api->exit(h);
    }

    for (align = 0; align < 4 * kAlignSteps; align += 4) {
        AswfHandle h = NULL;
        int32_t format[5] = {0, 0, 0, 0, 0};
        Words w;
        int k;

        w.n = 0;
        Call(&abi, kGetVersion, &w, ASWF_VERSION, align);

        w.n = 0;
        Ptr(&w, &h);
        Ptr(&w, path);
        Call(&abi, kInit, &w, ASWF_OK, align);

        w.n = 0;
        Ptr(&w, h);
        for (k = 0; k < 5; ++k) Ptr(&w, &format[k]);
        Call(&abi, kGetFormat, &w, ASWF_OK, align);
        if (format[0] != 1 || format[1] != 44100 || format[2] != 16 || format[3] != 2) {
            fprintf(stderr, "AswfGetFormat through the thunk: %d %d %d %d\n", (int)format[0],
                    (int)format[1], (int)format[2], (int)format[3]);
            ++abi.failures;
        }

        /* The pitch range test sees the double exactly as pushed. */
        w.n = 0;
        Ptr(&w, h);
        Dbl(&w, 4.0000001);
        Call(&abi, kSetPitch, &w, ASWF_ERR_PITCH, align);
        w.n = 0;
        Ptr(&w, h);
        Dbl(&w, 0.25);
        Call(&abi, kSetPitch, &w, ASWF_OK, align);
        w.n = 0;
        Ptr(&w, h);
        Dbl(&w, 1.0);
        Call(&abi, kSetPitch, &w, ASWF_OK, align);

        w.n = 0;
        Ptr(&w, h);
        Dbl(&w, 1.0);
        Call(&abi, kSetSpeed, &w, ASWF_OK, align);

        w.n = 0;
        Ptr(&w, h);
        Word(&w, 0);
        Dbl(&w, 150.0);
        Dbl(&w, 14000.0);
        Dbl(&w, 0.3490658503988659);
        Call(&abi, kSetVcut, &w, ASWF_OK, align);

        w.n = 0;
        Ptr(&w, h);
        Word(&w, 0);
        Ptr(&w, hz);
        Ptr(&w, db);
        Ptr(&w, q);
        Call(&abi, kSetEQPrm, &w, ASWF_OK, align);

        w.n = 0;
        Ptr(&w, h);
        Dbl(&w, 0.0);
        Dbl(&w, 1.0);
        Dbl(&w, 1.0);
        Dbl(&w, 0.0);
        Call(&abi, kSetCh, &w, ASWF_OK, align);

        w.n = 0;
        Ptr(&w, h);
        Dbl(&w, -0.75);
        Call(&abi, kSetVolume, &w, ASWF_OK, align);

        /* A refusal shows that the mode arrived as pushed; the exact
         * engine renders the same codes with either mode. */
        w.n = 0;
        Ptr(&w, h);
        Word(&w, 2);
        Call(&abi, kSetFormant, &w, ASWF_ERR_ARG, align);
        w.n = 0;
        Ptr(&w, h);
        Word(&w, ASWF_FORMANT_KEEP);
        Call(&abi, kSetFormant, &w, ASWF_OK, align);

        memset(viaThunk, 0x5A, 2 * kFrames * sizeof(int16_t));
        w.n = 0;
        Ptr(&w, h);
        Ptr(&w, viaThunk);
        Word(&w, 0);
        Word(&w, kFrames);
        Word(&w, 16);
        Word(&w, 2);
        Call(&abi, kGetData, &w, ASWF_OK, align);
        /* Same settings, same codes, whichever way they were passed; and
         * the settings did arrive: the codes are not the neutral ones. */
        if (memcmp(viaThunk, viaTyped, 2 * kFrames * sizeof(int16_t)) != 0 ||
            memcmp(viaThunk, neutral, 2 * kFrames * sizeof(int16_t)) == 0) {
            fprintf(stderr, "AswfGetData through the thunk at ESP%%16=%d: wrong codes\n", align);
            ++abi.failures;
        }

        memset(floatsViaThunk, 0x5A, 2 * kFrames * sizeof(float));
        w.n = 0;
        Ptr(&w, h);
        Ptr(&w, floatsViaThunk);
        Word(&w, 0);
        Word(&w, kFrames);
        Word(&w, 2);
        Call(&abi, kGetFloat, &w, ASWF_OK, align);
        if (memcmp(floatsViaThunk, floatsViaTyped, 2 * kFrames * sizeof(float)) != 0) {
            fprintf(stderr, "AswfGetFloat through the thunk at ESP%%16=%d: wrong floats\n", align);
            ++abi.failures;
        }

        w.n = 0;
        Ptr(&w, h);
        Call(&abi, kClrSts, &w, ASWF_OK, align);
        Call(&abi, kExit, &w, ASWF_OK, align);
    }
    free(viaThunk);
    free(viaTyped);
    free(neutral);
    free(floatsViaThunk);
    free(floatsViaTyped);
    printf("%-16s %s\n", sizeof(void*) == 4 ? "cdecl_abi" : "x64_abi",
           abi.failures == 0 ? "ok" : "FAILED");
    return abi.failures;
}

/* Resolves every export by name and by ordinal; both must agree. */
static int Resolve(HMODULE module, FARPROC procs[kExportCount]) {
    static const char* const absent[] = {"DllMain", "_AswfInit", "AswfInit@8", "_GetVersion"};
    int failures = 0;
    int k;
    for (k = 0; k < kExportCount; ++k) {
        FARPROC byName = GetProcAddress(module, kExportNames[k]);
        FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(kExportOrdinals[k]));
        procs[k] = byName;
        if (byName == NULL || byName != byOrdinal) {
            fprintf(stderr, "%s: by name %p, by ordinal %d %p\n", kExportNames[k],
                    (void*)(uintptr_t)byName, kExportOrdinals[k], (void*)(uintptr_t)byOrdinal);
            ++failures;
        }
    }
    for (k = 0; k < (int)(sizeof kAbsentOrdinals / sizeof kAbsentOrdinals[0]); ++k) {
        if (GetProcAddress(module, MAKEINTRESOURCEA(kAbsentOrdinals[k])) != NULL) {
            fprintf(stderr, "ordinal %d resolves\n", kAbsentOrdinals[k]);
            ++failures;
        }
    }
    for (k = 0; k < (int)(sizeof absent / sizeof absent[0]); ++k) {
        if (GetProcAddress(module, absent[k]) != NULL) {
            fprintf(stderr, "\"%s\" resolves\n", absent[k]);
            ++failures;
        }
    }
    printf("%-16s %s\n", "exports", failures == 0 ? "ok" : "FAILED");
    return failures;
}

/* A function pointer of one type to another, past -Wcast-function-type. */
#define AS(type, proc) ((type)(void (*)(void))(proc))

static void FillApi(HostApi* api, const FARPROC procs[kExportCount]) {
    api->getVersion = AS(AswfGetVersionProc, procs[kGetVersion]);
    api->init = AS(AswfInitProc, procs[kInit]);
    api->exit = AS(AswfExitProc, procs[kExit]);
    api->getFormat = AS(AswfGetFormatProc, procs[kGetFormat]);
    api->getData = AS(AswfGetDataProc, procs[kGetData]);
    api->clrSts = AS(AswfClrStsProc, procs[kClrSts]);
    api->setCh = AS(AswfSetChProc, procs[kSetCh]);
    api->setEQPrm = AS(AswfSetEQPrmProc, procs[kSetEQPrm]);
    api->setPitch = AS(AswfSetPitchProc, procs[kSetPitch]);
    api->setSpeed = AS(AswfSetSpeedProc, procs[kSetSpeed]);
    api->setVcut = AS(AswfSetVcutProc, procs[kSetVcut]);
    api->setVolume = AS(AswfSetVolumeProc, procs[kSetVolume]);
    api->setQuality = AS(AswfSetQualityProc, procs[kSetQuality]);
    api->setFormant = AS(AswfSetFormantProc, procs[kSetFormant]);
    api->getFloat = AS(AswfGetFloatProc, procs[kGetFloat]);
}

/* One request whose temporary of 16 bytes per frame exceeds what a 32-bit
 * process can address: the host gets silence codes and result 0, and the
 * stream still renders afterwards. */
static int HugeRequest(const HostApi* api, const char* file, int32_t count, int32_t bits,
                       int32_t channels) {
    const size_t width = bits == 16 ? 2 : 1;
    const size_t bytes = (size_t)count * (channels == 2 ? 2 : 1) * width;
    const uint8_t silence = bits == 16 ? 0 : 128;
    uint8_t* buffer = (uint8_t*)malloc(bytes);
    uint8_t small[2048];
    AswfHandle h = NULL;
    int failures = 0;
    int32_t result;
    size_t k;
    if (buffer == NULL) {
        fprintf(stderr, "the host cannot obtain %lu bytes for the request\n", (unsigned long)bytes);
        return 1;
    }
    memset(buffer, silence ^ 0x55, bytes);
    if (api->init(&h, file) != ASWF_OK) {
        fprintf(stderr, "AswfInit(%s) failed\n", file);
        free(buffer);
        return 1;
    }
    result = api->getData(h, buffer, 0, count, bits, channels);
    for (k = 0; k < bytes && buffer[k] == silence; ++k) {
    }
    if (result != 0 || k != bytes) {
        fprintf(stderr, "%d frames of %d bits: result %d, first non-silent byte %lu of %lu\n",
                (int)count, (int)bits, (int)result, (unsigned long)k, (unsigned long)bytes);
        ++failures;
    }
    free(buffer);
    memset(small, 128, sizeof small);
    api->getData(h, small, 0, (int32_t)sizeof small, 8, 1);
    for (k = 0; k < sizeof small && small[k] == 128; ++k) {
    }
    if (k == sizeof small) {
        fprintf(stderr, "the stream renders only silence after the huge request\n");
        ++failures;
    }
    api->exit(h);
    printf("huge request of %d frames, %d bits, %d channels: %s\n", (int)count, (int)bits,
           (int)channels, failures == 0 ? "ok" : "FAILED");
    return failures;
}

/* Only disk files open: a named pipe, a device or a directory gives
 * ASWF_ERR_OPEN at once. A read of the pipe would wait for its server to
 * write, and NUL reads as an empty file. */
static int OnlyDiskFilesOpen(const HostApi* api, const char* workDir) {
    char pipeName[64];
    const char* paths[3];
    HANDLE pipe;
    int failures = 0;
    int i;
    snprintf(pipeName, sizeof pipeName, "\\\\.\\pipe\\aswf-host-%lu",
             (unsigned long)GetCurrentProcessId());
    pipe = CreateNamedPipeA(pipeName, PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096,
                            4096, 0, NULL);
    if (pipe == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "CreateNamedPipeA(%s) failed: error %lu\n", pipeName,
                (unsigned long)GetLastError());
        return 1;
    }
    paths[0] = pipeName;
    paths[1] = "NUL";
    paths[2] = workDir;
    for (i = 0; i < 3; ++i) {
        AswfHandle h = NULL;
        const int32_t result = api->init(&h, paths[i]);
        api->exit(h);
        if (result != ASWF_ERR_OPEN) {
            fprintf(stderr, "AswfInit(%s) = %d, expected %d\n", paths[i], (int)result,
                    ASWF_ERR_OPEN);
            ++failures;
        }
    }
    CloseHandle(pipe);
    printf("%-16s %s\n", "disk_files_only", failures == 0 ? "ok" : "FAILED");
    return failures;
}

/* The narrow file functions take at most MAX_PATH - 1 = 259 bytes: a file
 * at a path of 259 bytes opens, a longer path is refused with
 * ASWF_ERR_OPEN. */
static int PathLimit(const HostApi* api, const char* workDir) {
    static const unsigned char kWave[46] = {'R', 'I', 'F', 'F', 38,  0,  0, 0, 'W', 'A', 'V', 'E',
                                            'f', 'm', 't', ' ', 16,  0,  0, 0, 1,   0,   1,   0,
                                            64,  31,  0,   0,   128, 62, 0, 0, 2,   0,   16,  0,
                                            'd', 'a', 't', 'a', 2,   0,  0, 0, 7,   0};
    char path[400];
    const size_t lengths[2] = {259, 260};
    const int32_t results[2] = {ASWF_OK, ASWF_ERR_OPEN};
    int failures = 0;
    int i;
    for (i = 0; i < 2; ++i) {
        AswfHandle h = NULL;
        int32_t result;
        FILE* file;
        size_t used = (size_t)snprintf(path, sizeof path, "%s/", workDir);
        while (used < lengths[i] - 4) path[used++] = 'x';
        memcpy(path + used, ".wav", 5);
        used += 4;
        if (i == 0) {
            file = fopen(path, "wb");
            if (file == NULL || fwrite(kWave, 1, sizeof kWave, file) != sizeof kWave) {
                fprintf(stderr, "cannot write %s\n", path);
                if (file != NULL) fclose(file);
                return 1;
            }
            fclose(file);
        }
        result = api->init(&h, path);
        api->exit(h);
        if (i == 0) remove(path);
        if (result != results[i]) {
            fprintf(stderr, "AswfInit of a %u-byte path = %d, expected %d\n", (unsigned)used,
                    (int)result, (int)results[i]);
            ++failures;
        }
    }
    printf("%-16s %s\n", "path_limit", failures == 0 ? "ok" : "FAILED");
    return failures;
}

int main(int argc, char** argv) {
    const int huge = argc == 4 && strcmp(argv[1], "--huge") == 0;
    const char* dll;
    const char* workDir;
    HMODULE module;
    FARPROC procs[kExportCount];
    HostApi api;
    int failures;
    if (!huge && argc != 4) {
        fprintf(stderr, "usage: %s DLL WORKDIR OUTDIR | --huge DLL WORKDIR\n", argv[0]);
        return 2;
    }
    dll = argv[huge ? 2 : 1];
    workDir = argv[huge ? 3 : 2];
    module = LoadLibraryA(dll);
    if (module == NULL) {
        fprintf(stderr, "LoadLibraryA(%s) failed: error %lu\n", dll, (unsigned long)GetLastError());
        return 1;
    }
    failures = Resolve(module, procs);
    if (failures != 0) return 1;
    FillApi(&api, procs);

    CreateDirectoryA(workDir, NULL);
    if (WriteHostInputs(workDir) != 0) return 1;
    if (huge) {
        char path[1024];
        HostPath(path, (int)sizeof path, workDir, "mono8.wav");
        /* 4.8 GB of temporary: more than size_t can count. */
        failures += HugeRequest(&api, path, 300000000, 8, 1);
        /* 2 GB: countable, but not obtainable below the 2 GB line. */
        failures += HugeRequest(&api, path, 134217728, 16, 2);
    } else {
        CreateDirectoryA(argv[3], NULL);
        failures += AbiChecks(procs, &api, workDir);
        failures += OnlyDiskFilesOpen(&api, workDir);
        failures += PathLimit(&api, workDir);
        failures += RunHostScenarios(&api, workDir, argv[3]);
    }
    FreeLibrary(module);
    return failures == 0 ? 0 : 1;
}
