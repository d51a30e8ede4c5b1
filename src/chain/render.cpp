#include "chain/render.h"

#include "chain/output.h"
#include "core/request_frames.h"
#include "eq/equaliser.h"

namespace aswf {

void RenderFrames(AswfStream& stream, int32_t outputPos, int32_t count, StereoFrame* out) {
    ReadEqualised(stream, outputPos, count, out);
    ApplyVolume(stream, out, count);
}

void GetData(AswfStream& stream, void* buffer, int32_t outputPos, int32_t count, int32_t bits,
             int32_t outChannels) {
    RequestFrames& work = stream.output.work.rendered;
    StereoFrame* frames = nullptr;
    try {
        frames = TakeFrames(work, count);
        RenderFrames(stream, outputPos, count, frames);
    } catch (...) {
        // Out of memory somewhere in the chain: the request is silence.
        ReleasePitchTemporaries(stream);
        ReleaseOnce(work);
        WriteSilenceCodes(count, bits, outChannels, buffer);
        return;
    }
    WriteCodes(frames, count, bits, outChannels, buffer);
    ReleaseOnce(work);
}

void RaiseResets(AswfStream& stream) {
    stream.vocal.reset = true;
    stream.stretch.reset = true;
    stream.pitch.reset = true;
    stream.eq.reset = true;
}

}  // namespace aswf
