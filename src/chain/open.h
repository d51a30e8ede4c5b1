// Opening a stream record: each stage's OpenX in chain order, from the
// source up, which sets the stage's defaults and sizes its buffers.
#pragma once

#include "core/open_result.h"
#include "core/stream.h"

namespace aswf {

// Opens into a value-initialised record. On anything but kOpened the record
// is value-initialised again.
OpenResult OpenStream(AswfStream& stream, const char* path) noexcept;

}  // namespace aswf
