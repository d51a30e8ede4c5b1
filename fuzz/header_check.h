// The header harness's oracle: a model of the header walk and of the
// source, written from the rules the library states, held against what a
// handle on the same bytes reports and renders. Only a bounded number of
// frames is rendered, at a few positions, through the stages whose cost
// does not grow with the sample rate, so that a header declaring 1 MHz
// costs what one declaring 8 kHz does (apart from its window).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "memory_file.h"

namespace aswf::fuzz {

// path names a regular file holding exactly the size bytes at data.
// Returns "" when every promise held, else the first one broken.
std::string CheckWaveFile(const std::string& path, const uint8_t* data, size_t size);

// One run of the header harness: the bytes become the file. A file that
// cannot be written is no failure of the library's ("" then too).
std::string RunHeaderInput(MemoryFile& file, const uint8_t* data, size_t size);

}  // namespace aswf::fuzz
