#include "chain/open.h"

#include "chain/output.h"
#include "eq/equaliser.h"
#include "mix/matrix.h"
#include "pitch/pitch.h"
#include "source/wave_source.h"
#include "stretch/stretch.h"
#include "vocal/vocal_stage.h"

namespace aswf {
namespace {

// May throw when memory cannot be obtained.
OpenResult Open(AswfStream& stream, const char* path) {
    const OpenResult result = OpenSource(stream, path);
    if (result != OpenResult::kOpened) return result;
    OpenVocal(stream);
    OpenMix(stream);
    OpenStretch(stream);
    OpenPitch(stream);
    // The equaliser starts disabled with every band off: the record's zero.
    OpenOutput(stream);
    return OpenResult::kOpened;
}

}  // namespace

OpenResult OpenStream(AswfStream& stream, const char* path) noexcept {
    try {
        const OpenResult result = Open(stream, path);
        if (result != OpenResult::kOpened) stream = AswfStream{};
        return result;
    } catch (...) {
        // The file needs more memory than can be had: a failed record.
        stream = AswfStream{};
        return OpenResult::kOutOfMemory;
    }
}

}  // namespace aswf
