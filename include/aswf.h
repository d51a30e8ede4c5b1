/*
 * aswf: pull-model audio rendering over RIFF/WAVE files.
 *
 * A host opens a file by path, receives an opaque handle and asks for any
 * stretch of frames at any output position. Frames travel through a fixed
 * chain: vocal cancel/extract, 2x2 channel matrix, time stretch, pitch
 * change, ten-band equaliser, master volume; they arrive as 8-bit unsigned
 * or 16-bit signed PCM codes, the 16-bit ones as little-endian bytes
 * whatever the machine's byte order, or as unclipped floats
 * (AswfGetFloat), interleaved left then right.
 *
 * Input: RIFF/WAVE with integer PCM of 8, 16, 24 or 32 bits (format tag 1)
 * or IEEE float of 32 or 64 bits (tag 3), mono or stereo. The extensible
 * format tag and compressed data are refused.
 *
 * Time bases. Positions and counts are frames (one sample per channel).
 * Source positions count the file's frames; output positions count the
 * frames a host renders. Output position x plays the file at about source
 * position speed * pitch * x (AswfSetSpeed, AswfSetPitch): the tempo is
 * speed x pitch times the file's and the pitch is pitch times the file's.
 * With every setting neutral, output position x is source frame x.
 *
 * Rendered length. A file of F frames lasts about F / (speed * pitch)
 * output frames: exactly F with speed and pitch 1; otherwise the stretch
 * stage, which places 40 ms blocks within a 30 ms seek window, may end it
 * up to one block (40 ms of output) later, or earlier by up to a block and
 * the seek window heard at the rendered tempo, 0.03 / (speed * pitch)
 * seconds: at speed 0.25 and pitch 0.25 about half a second. With
 * ASWF_QUALITY_HIGH, at the speeds that engine takes (see AswfSetSpeed),
 * the sound ends within a millisecond of F / (speed * pitch) at pitch 1; at
 * another pitch the resampler's filter, which reaches half its length past
 * the frame it makes, carries it up to 68 / pitch output frames further
 * below pitch 1 (half of its 136 taps; 6.2 ms at pitch 0.25 and 44.1 kHz)
 * and up to 72 above it (1.6 ms at 44.1 kHz). The
 * equaliser's decay and the vocal stage's last block can carry sound
 * further, by up to about blockSize / (speed * pitch) output frames
 * (blockSize: see AswfSetVcut; four times that with the high-quality
 * engine). For a speed above 0, every position
 * beyond that renders silence, and so does every position before 0,
 * except the frames just before 0 into which the stretch and vocal stages,
 * which work on blocks, can carry the start of the file. A speed of 0
 * plays the first frames at every position, before 0 too, and a negative
 * speed plays the file at negative output positions (see AswfSetSpeed).
 *
 * Results. Every function returns an int32_t: ASWF_OK, or one of the codes
 * below from AswfInit, AswfSetPitch, AswfSetQuality and AswfSetFormant
 * only. Settings are stored as given; only AswfSetPitch, AswfSetQuality and
 * AswfSetFormant refuse a value, and AswfSetEQPrm switches off bands it
 * cannot apply. Every setting takes effect at the next request that
 * reaches its stage; the functions below say what a change does to a
 * render in progress.
 *
 * Handles. A null handle, and a handle whose AswfInit failed, are
 * harmless: every call on them returns ASWF_OK and changes nothing
 * (AswfSetPitch, AswfSetQuality and AswfSetFormant still refuse a value
 * out of range), AswfGetData writes silence codes and AswfGetFloat zeros.
 * AswfExit releases either kind.
 *
 * Threads. The library has no threads, callbacks, locks or global state.
 * Calls on one handle must not overlap: a host that uses a handle from
 * several threads serialises the calls itself. Different handles share
 * nothing and may be used from different threads at the same time.
 *
 * Files. The file is not held open: it is read by path when AswfInit runs
 * and again whenever a render needs a part of it outside the ten seconds
 * in memory. Keep it in place and unchanged until AswfExit; frames that
 * cannot be read any more (the file was removed or replaced) render as
 * silence, and a file that comes back is read again. Only regular files
 * are opened, so a named pipe or a device never blocks a call.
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
#define ASWF_ERR_OPEN 1   /* the file cannot be opened (or the path is too long) */
#define ASWF_ERR_FORMAT 2 /* the file is not a usable WAVE file */
#define ASWF_ERR_PITCH 3  /* pitch ratio outside [ASWF_PITCH_MIN, ASWF_PITCH_MAX] */
#define ASWF_ERR_ARG 4    /* a mode the setter does not know (AswfSetQuality, AswfSetFormant) */

/* The library's own defaults, for a C host that offers these settings
 * (this project's hosts take the same values from one table). A new handle
 * starts at the speed, pitch, volume and matrix below; the vocal stage's
 * band and phase limit, and the equaliser's Q, are what a host passes
 * where its user gives none. */
#define ASWF_DEFAULT_SPEED 1.0  /* AswfSetSpeed: the stretch stage bypassed */
#define ASWF_DEFAULT_PITCH 1.0  /* AswfSetPitch: the file's key */
#define ASWF_DEFAULT_VOLUME 1.0 /* AswfSetVolume: unity gain */
/* AswfSetCh(handle, LL, LR, RL, RR): the identity, frames untouched. */
#define ASWF_DEFAULT_MATRIX_LL 1.0
#define ASWF_DEFAULT_MATRIX_LR 0.0
#define ASWF_DEFAULT_MATRIX_RL 0.0
#define ASWF_DEFAULT_MATRIX_RR 1.0
#define ASWF_DEFAULT_VOCAL_LOW_HZ 150.0    /* AswfSetVcut's lowHz */
#define ASWF_DEFAULT_VOCAL_HIGH_HZ 14000.0 /* AswfSetVcut's highHz */
/* AswfSetVcut's phaseLimit in radians: 20 degrees, pi / 9. */
#define ASWF_DEFAULT_PHASE_LIMIT 0.3490658503988659
/* AswfSetEQPrm's Q for a band given without one: about an octave wide at
 * half its gain in dB. */
#define ASWF_DEFAULT_EQ_Q 8.0
/* AswfSetFormant: the formants move with the key. */
#define ASWF_DEFAULT_FORMANT ASWF_FORMANT_MOVE

/* The pitch ratios AswfSetPitch admits, both included: two octaves either
 * way. */
#define ASWF_PITCH_MIN 0.25
#define ASWF_PITCH_MAX 4.0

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

/* Opens the WAVE file at path (a NUL-terminated narrow string, opened as
 * it is: on Windows in the ANSI code page and of at most 259 bytes, as its
 * narrow file functions take; elsewhere of up to PATH_MAX - 1 bytes, 4095
 * on Linux). The path is kept and the file reopened by it, so a relative
 * path must stay valid: change the working directory, and the rest of the
 * file renders as silence.
 * A handle is stored through *handle whatever the result, before the file
 * is examined: release it with AswfExit also after a failure. Returns
 * ASWF_OK, ASWF_ERR_OPEN (no such file, unreadable, not a regular file
 * (a directory, a named pipe, a device), a longer path, a null path or a
 * null handle pointer, which receives nothing) or
 * ASWF_ERR_FORMAT (not RIFF/WAVE, an unsupported coding, a broken header,
 * or more memory than can be had). A new handle has every setting neutral:
 * vocal stage off, identity matrix, speed 1, pitch 1, equaliser off,
 * volume 1; its renders return the file's own samples. */
ASWF_API int32_t ASWF_CALL AswfInit(AswfHandle* handle, const char* path) ASWF_NOEXCEPT;

/* Releases the handle and everything it owns; the handle must not be used
 * again. A null handle is ignored. */
ASWF_API int32_t ASWF_CALL AswfExit(AswfHandle handle) ASWF_NOEXCEPT;

/* The file's format: format tag (1 integer PCM, 3 IEEE float), frames
 * per second, bits per sample of one channel, channel count (1 or 2) and
 * the number of whole frames its data chunk claims (of those within the
 * file's first 2147483647 bytes). That is the header's figure, not what
 * the file holds: a file cut short, or saved from a writer on a pipe that
 * could not fill in the size, claims more, and the frames past its end
 * render as silence. A null pointer skips that value.
 * On a failed handle all five are 0; on a null handle nothing is written. */
ASWF_API int32_t ASWF_CALL AswfGetFormat(AswfHandle handle, int32_t* formatTag, int32_t* sampleRate,
                                         int32_t* bitsPerSample, int32_t* channels,
                                         int32_t* frameCount) ASWF_NOEXCEPT;

/* Renders count frames from output position into buffer, through the
 * whole chain, and always returns ASWF_OK. bits 16 gives int16_t codes
 * (silence 0), any other value uint8_t codes (silence 128); channels 2
 * gives interleaved stereo (L R L R ...), any other value mono, which is
 * the processed left channel alone (set a matrix for a mono mix). buffer
 * receives count * (channels == 2 ? 2 : 1) codes of that width; a mono
 * file fills the right codes with silence. A count of 0 or less writes
 * nothing, but the chain still runs for no frames: a pending reset is
 * taken and the stretch stage may place its next block. A null buffer with
 * a count above 0 skips the whole request: the chain does not run, nothing
 * changes, and a reset asked for by AswfClrSts waits for the next request.
 * The conversion rounds half away from zero and saturates at the codes'
 * limits.
 *
 * Any position may be asked for, in any order; positions before 0 and past
 * the end render as the file header comment says. Each stage carries some
 * state from one request to the next, so a host that plays a file reads
 * on from where the last request ended: the vocal stage's output depends
 * only on the position and its settings, while the stretch stage and the
 * equaliser join a jump as if the signal were continuous (AswfClrSts
 * starts them afresh). A request needs temporaries of 16 bytes per frame
 * and, with a pitch other than 1, another 16 bytes per frame times the
 * pitch (64 more at pitch 4); if they cannot be had, the request renders
 * silence. The handle keeps them for the requests that follow, so that
 * once it has served a request of a count at a pitch, requests of that
 * count or fewer at that pitch or lower allocate nothing (as a real-time
 * host needs); they grow for a longer request and go with AswfExit.
 * Temporaries beyond 2^20 frames are taken for their request alone. With
 * ASWF_QUALITY_HIGH a key change keeps, besides, its filter's table and
 * the frames of one pass of 2048 output frames, likewise: about 1 MB up to
 * pitch 1, growing to about 3.5 MB at pitch 4. */
ASWF_API int32_t ASWF_CALL AswfGetData(AswfHandle handle, void* buffer, int32_t position,
                                       int32_t count, int32_t bits, int32_t channels) ASWF_NOEXCEPT;

/* Renders count frames from output position into buffer as float samples
 * of the machine's own byte order, and always returns ASWF_OK: the frames
 * AswfGetData converts to codes, after the volume, each rounded to the
 * nearest float and not clipped, so a boost or a matrix that takes a
 * sample past full scale gives values beyond +-1 here where AswfGetData
 * saturates (a host that writes codes or plays the floats clips them
 * itself). Full scale is 1.0: a 16-bit code c reads as c / 32767, so at
 * neutral settings the floats times 32767, rounded, are the file's codes.
 * A NaN sample gives 0.0f, as AswfGetData gives the silence code;
 * infinities, and doubles beyond float's range, give an infinity of their
 * sign. channels 2 gives interleaved stereo, any other value the left
 * channel alone; buffer receives count * (channels == 2 ? 2 : 1) floats, a
 * mono file's right ones 0.0f. Positions, the order of requests, the state
 * carried between them, a count of 0 or less, a null buffer, the
 * temporaries and a request whose memory cannot be had (silence: 0.0f) are
 * as for AswfGetData, and a request of either kind carries on from the
 * other. A null or failed handle writes 0.0f. Exported at ordinal 15. */
ASWF_API int32_t ASWF_CALL AswfGetFloat(AswfHandle handle, float* buffer, int32_t position,
                                        int32_t count, int32_t channels) ASWF_NOEXCEPT;

/* Discards the state the vocal stage, the stretch stage and the equaliser
 * carry from one request to the next, as a host does after a seek: the
 * equaliser's filter memory at the start of the next request, the vocal
 * stage's current block at its next read, and the stretch stage's block
 * and overlap at its next read with a speed other than 1 (at speed 1 the
 * stage is bypassed and the reset waits). Settings are kept. */
ASWF_API int32_t ASWF_CALL AswfClrSts(AswfHandle handle) ASWF_NOEXCEPT;

/* Channel matrix, after the vocal stage: left out = ll*L + rl*R, right out
 * = lr*L + rr*R, as ratios (1, 0, 0, 1 is the default and passes frames
 * untouched; 0.5, 0.5, 0.5, 0.5 is a mono mix; 0, 1, 1, 0 swaps). Stored
 * unchecked and unclipped: the output conversion saturates. Mono files are
 * never remixed. Takes effect for frames read from the file from the next
 * request on; while the stretch stage is active, input it already holds
 * (at most about a quarter of a second, half a second with
 * ASWF_QUALITY_HIGH) keeps the previous mix. */
ASWF_API int32_t ASWF_CALL AswfSetCh(AswfHandle handle, double ll, double lr, double rl,
                                     double rr) ASWF_NOEXCEPT;

/* Ten peaking bands, applied in order after the pitch stage: centre
 * frequencies in Hz, gains in dB (+ boosts, - cuts; the band has exactly
 * this gain at its centre and unity gain at 0 Hz and at half the sample
 * rate) and Q values (larger is narrower), ten of each; the arrays are read
 * during the call and not kept, and a null one among them makes the call
 * change nothing, the enable flag included. enable 0 switches the
 * equaliser off, anything else on; it is off when a handle opens. A band with gain 0 is
 * off. A band is also switched off (stored with gain 0) when its frequency
 * is at or above half the sample rate, when its frequency, gain or Q is not
 * finite, when its frequency or Q is 0 or less, or when its coefficients
 * would overflow. Takes effect at the next request, with the filter memory
 * of every band cleared. A mono file is filtered in its one channel. A
 * band whose output for a frame is not finite (a NaN or infinite sample,
 * or an overflow) leaves that frame as it is (NaN converts to silence, an
 * infinity to full scale) and restarts from rest at the next frame. */
ASWF_API int32_t ASWF_CALL AswfSetEQPrm(AswfHandle handle, int32_t enable,
                                        const double frequenciesHz[10], const double gainsDb[10],
                                        const double qs[10]) ASWF_NOEXCEPT;

/* Pitch ratio, by resampling: 2 is an octave up, 0.5 an octave down, a
 * change of s semitones is 2^(s/12). It also multiplies the tempo, which is
 * speed x pitch: AswfSetPitch(h, p) with AswfSetSpeed(h, 1 / p) changes the
 * key alone. Accepted in [0.25, 4], both ends included (default 1); any
 * other ratio, NaN included, returns ASWF_ERR_PITCH and keeps the previous
 * one. The mapping is absolute (output position x reads about
 * speed * pitch * x), so a change moves the source position that a given
 * output position plays: a host that changes it while playing from output
 * position x continues from x * old (speed * pitch) / new (speed * pitch).
 * Takes effect at the next request (within the stretch stage, at its next
 * block, 40 ms of output). */
ASWF_API int32_t ASWF_CALL AswfSetPitch(AswfHandle handle, double ratio) ASWF_NOEXCEPT;

/* Tempo of the stretch stage, without a change of pitch: source frames per
 * stretched frame, so 2 plays twice as fast (half the duration) and 0.5 at
 * half speed; the tempo heard is speed x pitch times the file's. Default 1,
 * which bypasses the stage. Stored unchecked: 0 repeats the first frames of
 * the file at every position; a negative speed steps backwards block by
 * block (each block still plays forward), so that output position x still
 * reads about source position speed * pitch * x: the file plays at
 * negative positions, from 0 down to about -frames / |speed * pitch|, and
 * positions after the first block past 0 render silence. A block whose
 * source position (its output position times speed * pitch) is not finite
 * or not within 32 bits has no input: it renders the previous block's
 * continuation fading out over 20 ms, then silence. So a change to such a
 * speed (NaN, infinite, huge) plays the block in hand to its end, fades
 * out and falls silent; and since output position 0 times any finite
 * speed is 0, a huge speed on a fresh handle still plays the first block
 * and its fade (60 ms, 2646 frames at 44.1 kHz), where NaN or an infinity
 * is silent from the start. Like the pitch, the mapping is absolute: see
 * AswfSetPitch for continuing after a change. Takes effect at the stage's
 * next block (40 ms of output). A block is trunc((0.04 * sampleRate) *
 * pitch) frames, in doubles in that order; where that is 0, a sample rate
 * times pitch below 25 Hz (a file of 24 Hz or less at pitch 1, of 99 Hz or
 * less at pitch 0.25), every speed other than 1 renders silence at every
 * position, with either engine. Speed 1 bypasses the stage, so such a file
 * still plays at its own tempo times the pitch.
 *
 * With ASWF_QUALITY_HIGH (AswfSetQuality), at speeds from 1/64 to 2.5 and
 * for files of 8000 to 768000 frames per second, the stage is a phase
 * vocoder that keeps held tones clean and attacks sharp and on time: each
 * attack it finds in the file plays as it was, at its natural output
 * position (its file position / (speed * pitch)), and the end of the file
 * keeps its natural position too (within the bound of "Rendered length" at
 * the top). A frame depends on the file from 0.3 s before to 0.3 s after
 * its own position in it, and on the frames back to the last attack; a
 * render after a jump or a reset warms up through at most 0.19 s of frames
 * (at 44.1 kHz, about as long at other rates), and is
 * the continuous one from the first attack in them on, or else from the
 * next attack (for a file without attacks, from the next of the frames,
 * 12 s apart, that reset every phase). Request sizes change nothing. At other speeds and rates the
 * stage places its blocks as the exact engine does. The method and its
 * figures: docs/engines.md. */
ASWF_API int32_t ASWF_CALL AswfSetSpeed(AswfHandle handle, double ratio) ASWF_NOEXCEPT;

/* Vocal stage, before the matrix: mode 0 off (default), 1 cancels the
 * centre of a stereo mix (where a lead voice usually sits), any other value
 * keeps only the centre. It works on square-root-Hann windowed blocks of
 * blockSize frames (1024 below 16 kHz, 2048 below 32 kHz, 4096 below
 * 64 kHz, 8192 below 128 kHz, 16384 from 128 kHz) that overlap by half. A
 * frequency bin k, at k * sampleRate / blockSize Hz, may count as centre
 * when floor(blockSize * lowHz / sampleRate) <= k <
 * floor(blockSize * highHz / sampleRate), the band edges (in Hz, default
 * 150 and 14000) limited to 0 .. half the sample rate: each edge is taken
 * down to a whole bin, so a bin up to one bin below lowHz counts and one
 * up to a bin below highHz does not. It counts when its left and right
 * phases differ by less than phaseLimit, in radians
 * (default 0.3490658503988659 rad = 20 degrees = pi / 9), with a weight
 * that tapers to 0 near the limit (docs/engines.md). Magnitudes are
 * scaled, phases kept. Stored unchecked: a band with
 * lowHz >= highHz, or a phaseLimit of 0 or less, holds no centre (cancel
 * then passes the signal, extract gives silence). While the stage is on,
 * the first blockSize / 2 frames of the file fade in from silence: no block
 * precedes them. Mono files pass unchanged. Takes effect at the next
 * block the stage computes (every blockSize / 2 source frames); the block
 * in hand keeps the old settings. A NaN or infinite sample of a stereo
 * file leaves its channel silent in the two blocks that hold it (from the
 * start of the half block before its own to the end of the one after it,
 * 3 * blockSize / 2 frames) and changes the other channel there; the rest
 * of the file is untouched.
 *
 * With ASWF_QUALITY_HIGH (AswfSetQuality) the same settings drive another
 * method: blocks of 4 * blockSize frames overlap by three quarters, a new
 * setting takes effect at the next of them (every blockSize frames), and
 * no fade-in at the start. It estimates, bin by bin, the part that both
 * channels share within phaseLimit, and keeps a part panned by level to
 * one side; the centre part is subtracted from both channels (cancel) or
 * kept alone in both (extract), so that cancel plus extract gives the
 * input. A wider limit takes more; the band edges, mono and the reset are
 * as above. A NaN or infinite sample is taken as 0: the codes are those of
 * the file with that sample silent. The method and its figures:
 * docs/engines.md. */
ASWF_API int32_t ASWF_CALL AswfSetVcut(AswfHandle handle, int32_t mode, double lowHz, double highHz,
                                       double phaseLimit) ASWF_NOEXCEPT;

/* Master gain, a ratio applied last (not dB: 10^(dB/20) converts); 1.0,
 * the default, leaves the signal untouched, 0 gives silence and a negative
 * gain inverts. Stored unchecked and unclipped: the output conversion
 * saturates. Takes effect at the next request. */
ASWF_API int32_t ASWF_CALL AswfSetVolume(AswfHandle handle, double gain) ASWF_NOEXCEPT;

/* Engines for AswfSetQuality. */
#define ASWF_QUALITY_EXACT 0 /* the default: the chain as described above, code for code */
#define ASWF_QUALITY_HIGH 1  /* the high-quality engine */

/* Chooses the engine that renders: ASWF_QUALITY_EXACT (the default) is the
 * chain this header describes, and gives the same codes in every release;
 * ASWF_QUALITY_HIGH keeps the same settings, units, positions and time
 * bases, but may replace a stage's method by a better-sounding one, so its
 * codes may change between releases. It takes a NaN or infinite sample of
 * the file as silence (and one that a setting makes, where its stretch and
 * pitch stages search or filter their input), so that such a sample is a
 * dropout of its own and changes nothing a few milliseconds away. Any
 * other mode returns ASWF_ERR_ARG and keeps the engine. Takes effect at
 * the next request; a change of engine discards the state carried between
 * requests, as AswfClrSts does, so that no block built by one engine is
 * finished by the other. Setting the engine already in use changes
 * nothing. Exported at ordinal 13. */
ASWF_API int32_t ASWF_CALL AswfSetQuality(AswfHandle handle, int32_t mode) ASWF_NOEXCEPT;

/* Modes for AswfSetFormant. */
#define ASWF_FORMANT_MOVE 0 /* the default: the formants move with the key */
#define ASWF_FORMANT_KEEP 1 /* the spectral envelope stays in place as the key changes */

/* What a key change does to a voice's formants, the peaks of its spectral
 * envelope that make a vowel and a voice sound as they do:
 * ASWF_FORMANT_MOVE (the default) moves them with the key, as resampling
 * does, so that a voice a few semitones up sounds smaller;
 * ASWF_FORMANT_KEEP keeps the envelope where the file has it while the
 * partials move, so that the voice keeps its size and vowels. Any other
 * mode returns ASWF_ERR_ARG and keeps the mode in force. It applies with
 * ASWF_QUALITY_HIGH, where it takes effect at the next block the stretch
 * stage builds, with no reset. With ASWF_QUALITY_EXACT the mode is stored
 * and has no effect: the codes are those of ASWF_FORMANT_MOVE, and a later
 * AswfSetQuality(handle, ASWF_QUALITY_HIGH) renders with it. Exported at
 * ordinal 14. */
ASWF_API int32_t ASWF_CALL AswfSetFormant(AswfHandle handle, int32_t mode) ASWF_NOEXCEPT;

/* Pointer types for hosts that load the library at run time
 * (GetProcAddress, dlsym). On 32-bit Windows they carry __cdecl, whatever
 * the host's default convention; x64 has a single convention. */
typedef int32_t(ASWF_CALL* AswfGetVersionProc)(void);
typedef int32_t(ASWF_CALL* AswfInitProc)(AswfHandle*, const char*);
typedef int32_t(ASWF_CALL* AswfExitProc)(AswfHandle);
typedef int32_t(ASWF_CALL* AswfGetFormatProc)(AswfHandle, int32_t*, int32_t*, int32_t*, int32_t*,
                                              int32_t*);
typedef int32_t(ASWF_CALL* AswfGetDataProc)(AswfHandle, void*, int32_t, int32_t, int32_t, int32_t);
typedef int32_t(ASWF_CALL* AswfGetFloatProc)(AswfHandle, float*, int32_t, int32_t, int32_t);
typedef int32_t(ASWF_CALL* AswfClrStsProc)(AswfHandle);
typedef int32_t(ASWF_CALL* AswfSetChProc)(AswfHandle, double, double, double, double);
typedef int32_t(ASWF_CALL* AswfSetEQPrmProc)(AswfHandle, int32_t, const double*, const double*,
                                             const double*);
typedef int32_t(ASWF_CALL* AswfSetPitchProc)(AswfHandle, double);
typedef int32_t(ASWF_CALL* AswfSetSpeedProc)(AswfHandle, double);
typedef int32_t(ASWF_CALL* AswfSetVcutProc)(AswfHandle, int32_t, double, double, double);
typedef int32_t(ASWF_CALL* AswfSetVolumeProc)(AswfHandle, double);
typedef int32_t(ASWF_CALL* AswfSetQualityProc)(AswfHandle, int32_t);
typedef int32_t(ASWF_CALL* AswfSetFormantProc)(AswfHandle, int32_t);

#ifdef __cplusplus
}
#endif

#endif /* ASWF_H */
