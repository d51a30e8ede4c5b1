/*
 * Serves the host's requests for audio by pulling frames through the chain into temporaries held
 * by the stream, then converting them to integer codes or floats. Both entry points share one
 * render path and differ only in the writers they pass.
 */
#include "chain/render.h"

#include "chain/output.h"
#include "core/request_frames.h"
#include "eq/equaliser.h"

namespace aswf {

void RenderFrames(AswfStream& stream, int32_t outputPos, int32_t count, StereoFrame* out) {
    ReadEqualised(stream, outputPos, count, out);
    // Works in place on the frames the equaliser has just filled, so it has to come second.
    ApplyVolume(stream, out, count);
}

namespace {

// One request's render into the handle's temporaries, handed to write; on
// out of memory anywhere in the chain the host gets silence instead.
template <typename Write, typename Silence>
void RenderRequest(AswfStream& stream, int32_t outputPos, int32_t count, Write write,
                   Silence silence) {
    RequestFrames& work = stream.output.work.rendered;
    StereoFrame* frames = nullptr;
    try {
        frames = TakeFrames(work, count);
        RenderFrames(stream, outputPos, count, frames);
    } catch (...) {
        ReleasePitchTemporaries(stream);
        ReleaseOnce(work);
        silence();
        return;
    }
    // The host's buffer is first touched here, once the whole render has succeeded, so a failure
    // part way never leaves partial output.
    write(frames);
    ReleaseOnce(work);
}

}  // namespace

void GetData(AswfStream& stream, void* buffer, int32_t outputPos, int32_t count, int32_t bits,
             int32_t outChannels) {
    // The lambdas may capture by reference because RenderRequest calls one of them before
    // returning.
    RenderRequest(
        stream, outputPos, count,
        [&](const StereoFrame* frames) { WriteCodes(frames, count, bits, outChannels, buffer); },
        [&] { WriteSilenceCodes(count, bits, outChannels, buffer); });
}

void GetFloat(AswfStream& stream, float* buffer, int32_t outputPos, int32_t count,
              int32_t outChannels) {
    RenderRequest(
        stream, outputPos, count,
        [&](const StereoFrame* frames) { WriteFloats(frames, count, outChannels, buffer); },
        [&] { WriteSilenceFloats(count, outChannels, buffer); });
}

// Only flags are set, so repeated calls before the next render act as one.
void RaiseResets(AswfStream& stream) {
    stream.vocal.reset = true;
    stream.stretch.reset = true;
    stream.pitch.reset = true;
    stream.eq.reset = true;
}

}  // namespace aswf
