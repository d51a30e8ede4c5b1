/*
 * Measures and cuts UTF-8 text byte by byte, and sets a leading minus for print. Utf8CharLength
 * checks a whole character, while Utf8Prefix looks only at continuation bits.
 */
#include "cli/utf8.h"

namespace aswf_render {

size_t Utf8CharLength(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    // C0 and C1 could only begin overlong forms, and F5 upwards only code points past U+10FFFF, so
    // they get 0.
    const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                          : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                         : 0;
    if (length == 0 || at + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80) return 0;
    }
    // The second byte's range rules out overlong forms, UTF-16 surrogates
    // and code points past U+10FFFF.
    const unsigned char second = byte(at + 1);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) {
        return 0;
    }
    return length;
}

std::string Utf8Prefix(const std::string& text, size_t bytes) {
    if (text.size() <= bytes) return text;
    // text[end] is the first byte left out. While it continues a character, the cut moves back: a
    // two-byte character with a limit of 1 gives an empty string.
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string MinusSign(std::string figure) {
    if (!figure.empty() && figure[0] == '-') figure.replace(0, 1, "\u2212");
    return figure;
}

}  // namespace aswf_render
