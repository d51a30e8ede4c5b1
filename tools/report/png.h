// Images for the report's pages, which carry everything inline: an 8-bit
// palette PNG, written without compression (a spectrogram of a few hundred
// by a hundred pixels stays small), as a data: URI.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace aswf_report {

// 256 colours, red, green and blue each.
using Palette = std::array<uint8_t, 3 * 256>;

// The PNG of width x height palette indices, row by row from the top, as
// "data:image/png;base64,...".
std::string PngDataUri(int width, int height, const std::vector<uint8_t>& indices,
                       const Palette& palette);

// From dark (0) to light (255) through blue, purple, orange and yellow:
// brightness rises all the way, so the order of levels reads in grey too.
Palette HeatPalette();

}  // namespace aswf_report
