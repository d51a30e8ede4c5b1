// Figures in words, for every message, the --verbose lines, the report
// pages and the demo, so that a figure reads the same wherever it shows.
#pragma once

#include <optional>
#include <string>

#include "cli/chain.h"
#include "cli/units.h"

namespace aswf_render {

// snprintf with one double: Format("%+.1f dB", gainDb).
std::string Format(const char* pattern, double value);

// "1.500 s".
std::string Seconds(double seconds);
// Frames at a sample rate, as seconds: "0.680 s".
std::string FramesAsSeconds(long long frames, int sampleRate);

// A pitch ratio and its key change: "0.890899 (-2.00 semitones)", with the
// cents of a key between semitones: "1.0293 (+0.50 semitones, +50 cents)".
std::string RatioWithSemitones(double ratio);

// A key change in cents, "+210 cents", for one that is no whole number of
// semitones (tuning to a recording off A = 440 Hz); "" for a whole one.
std::string CentsOfKey(double semitones);

// The settings in force, every stage named, for --verbose: mix is the
// matrix set (nullopt: none), and a band's Q is the library's at the
// input's sample rate.
std::string DescribeSettings(const ChainSettings& settings, const std::optional<Mix>& mix,
                             int sampleRate);

// The settings asked for in one short line, for the report's pages and
// index: tempo and key always, the other stages only when they act, and
// the engine.
std::string SummariseSettings(const ChainSettings& settings);

}  // namespace aswf_render
