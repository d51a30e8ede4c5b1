// UTF-8 text as names arrive: from anywhere, and not always well formed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace aswf_render {

// The length of the well-formed UTF-8 character that starts at text[at]
// (1 for ASCII), or 0 when no character starts there: a stray
// continuation byte, an overlong form, a surrogate, a cut sequence.
size_t Utf8CharLength(std::string_view text, size_t at);

// The longest start of text of at most `bytes` bytes that does not cut a
// character in two.
std::string Utf8Prefix(const std::string& text, size_t bytes);

// A figure as print sets it, for pages: a leading hyphen-minus ("-3.0 dB",
// "+-" never occurs) becomes the minus sign U+2212.
std::string MinusSign(std::string figure);

// The range separator of "150–14000 Hz", U+2013.
inline constexpr const char* kEnDash = "\u2013";
// The sign of a ratio, "×1.25", U+00D7.
inline constexpr const char* kTimes = "\u00d7";

}  // namespace aswf_render
