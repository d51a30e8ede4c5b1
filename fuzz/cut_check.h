// The cut-differential harness's check: front-to-back output does not
// depend on how the host cuts its requests, and two handles given the same
// calls give the same codes. Two handles on one small file get the same
// script of settings, resets and jumps; each span of output is rendered by
// the first in one request and by the second in pieces that tile it (of 0,
// 1, 2, 3, 5, 7, odd and large frame counts, now and then a request with no
// buffer, which must change nothing), every piece in a guarded buffer. Any
// code that differs is a finding. A float file may carry one NaN or
// infinite sample: a third handle then plays the same file with that
// sample 0, as the first does, and must give the same codes away from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "memory_file.h"

namespace aswf::fuzz {

// The two files of a run: the one both compared handles play, and for a
// file with a non-finite sample, the same file with that sample 0.
struct CutFiles {
    MemoryFile played;
    MemoryFile clean;
};

// One run: the first bytes choose the file (see cut_check.cpp), the rest
// are the script. Returns "" when every promise held; a file that cannot be
// written is no failure.
std::string RunCutInput(CutFiles& files, const uint8_t* data, size_t size);

}  // namespace aswf::fuzz
