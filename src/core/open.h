// Opening and defaults of a stream record.
#pragma once

#include <cstdint>

#include "core/stream.h"

namespace aswf {

// Reads the header into a value-initialised record, then sets every default
// that is not zero and allocates every owned array. 0, 1 or 2; the record is
// untouched on 1 and 2. May throw when memory cannot be obtained.
int32_t OpenStream(AswfStream& stream, const char* path);

}  // namespace aswf
