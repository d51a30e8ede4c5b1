/*
 * Builds strings from figures and settings; the numbers go through Format, one double for each
 * call. DescribeSettings writes each stage out, including those that are off, using the matrix and
 * sample rate passed in; SummariseSettings needs neither and leaves out stages that are off or at
 * their default. Both take the key in semitones as 12 log2 of the pitch ratio, which needs a pitch
 * above 0, and share CentsOfKey for keys between semitones.
 */
#include "cli/text.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "cli/utf8.h"

namespace aswf_render {

// The pattern must consume exactly one double; text beyond 63 characters is cut.
std::string Format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string Seconds(double seconds) { return Format("%.3f s", seconds); }

std::string FramesAsSeconds(long long frames, int sampleRate) {
    // The cast comes before the division: 32640 frames at 48000 give 0.680 s, where whole-number
    // division would give 0.
    return Seconds(static_cast<double>(frames) / sampleRate);
}

std::string CentsOfKey(double semitones) {
    const double cents = semitones * 100.0;
    // Whole semitones to within a hundredth of a cent are whole.
    if (std::abs(cents - 100.0 * std::round(semitones)) < 0.01) return "";
    // Rounding to tenths first decides the pattern: 33.04 cents becomes 33 and prints as "+33
    // cents", while 31.5 keeps its decimal.
    const double tenths = std::round(cents * 10.0) / 10.0;
    return Format(tenths == std::round(tenths) ? "%+.0f cents" : "%+.1f cents", tenths);
}

std::string RatioWithSemitones(double ratio) {
    const double semitones = 12.0 * std::log2(ratio);
    const std::string cents = CentsOfKey(semitones);
    return Format("%g", ratio) + " (" + Format("%+.2f", semitones) + " semitones" +
           (cents.empty() ? "" : ", " + cents) + ")";
}

std::string DescribeSettings(const ChainSettings& s, const std::optional<Mix>& mix,
                             int sampleRate) {
    // The library speed is tempo over pitch: tempo 1.2 at pitch 1.5 shows 0.8.
    std::string text = "  settings: tempo " + Format("%g", s.tempo) + ", pitch " +
                       RatioWithSemitones(s.pitch) + ", library speed " +
                       Format("%g", s.tempo / s.pitch);
    if (s.vocalMode == 0) {
        text += "; vocal off";
    } else {
        text += std::string("; vocal ") + (s.vocalMode == 1 ? "cancel" : "extract") + " " +
                Format("%g", s.vocalLowHz) + ".." + Format("%g", s.vocalHighHz) +
                " Hz, phase limit " + Format("%g", s.phaseLimitRadians * 180.0 / std::numbers::pi) +
                " deg";
    }
    text += "; mix ";
    text += mix ? mix->name + " (" + Format("%g", mix->ll) + "," + Format("%g", mix->lr) + "," +
                      Format("%g", mix->rl) + "," + Format("%g", mix->rr) + ")"
                : std::string("stereo");
    if (s.eq.empty()) {
        text += "; eq off";
    } else {
        text += "; eq";
        for (const EqBand& band : s.eq) {
            text += ' ';
            // Shows the Q from LibraryQ for either kind of band, then the octaves where the width
            // was given that way.
            text += Format("%g", band.frequencyHz) + ":" + Format("%+g", band.gainDb) +
                    "dB:" + Format("%g", LibraryQ(band, sampleRate));
            if (band.octaves > 0.0) text += " (" + Format("%g", band.octaves) + " oct)";
        }
    }
    text += "; volume " + Format("%g", s.volume);
    // Zero volume has no logarithm to show; 0.5 reads as -6.0 dB.
    if (s.volume > 0.0) text += " (" + Format("%+.1f", 20.0 * std::log10(s.volume)) + " dB)";
    text += "; formant ";
    text += FormantName(s.formant);
    return text + "; engine " + QualityName(s.quality);
}

std::string SummariseSettings(const ChainSettings& s) {
    // For the report's pages, set as print sets figures: x and - as the
    // signs they stand for.
    const double semitones = 12.0 * std::log2(s.pitch);
    const std::string cents = CentsOfKey(semitones);
    std::string text = std::string("tempo ") + kTimes + Format("%g", s.tempo) + ", key " +
                       MinusSign(Format("%+.2f", semitones)) + " semitones" +
                       (cents.empty() ? "" : " (" + MinusSign(cents) + ")");
    if (s.vocalMode != 0) {
        text += std::string(", vocal ") + (s.vocalMode == 1 ? "cancel " : "extract ") +
                Format("%g", s.vocalLowHz) + kEnDash + Format("%g", s.vocalHighHz) + " Hz";
    }
    if (s.mix) text += ", mix " + s.mix->name;
    for (const EqBand& band : s.eq) {
        // Without a sample rate a width in octaves cannot become a Q here, so each band shows its
        // width as it was given.
        text += ", eq " + Format("%g Hz ", band.frequencyHz) +
                MinusSign(Format("%+g dB ", band.gainDb)) +
                (band.octaves > 0.0 ? Format("%g octaves", band.octaves) : Format("Q %g", band.q));
    }
    if (s.volume != 1.0) text += ", volume " + Format("%g", s.volume);
    if (s.formant != ASWF_DEFAULT_FORMANT) {
        text += ", formant ";
        text += FormantName(s.formant);
    }
    return text + ", engine " + QualityName(s.quality);
}

}  // namespace aswf_render
