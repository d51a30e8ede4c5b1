// The vocal stage's quality material, made in code, and the measure of
// what the stage does to each source: a mix of a centred voice-like
// source with vibrato, a bass and drums in the centre, and three side
// instruments with stereo reverb, beside two mono sources panned by level
// alone (30 %: L 0.9, R 0.4; 15 %: L 0.8, R 0.6). Shared by the vocal
// stage's quality floors and bench/quality_vocal.cpp, so that both judge
// by the same rules (bench/README.md).
//
// A source's figure is the output of a mix minus the output of the same
// mix without that source, through the same settings, against the source
// alone: what the source's presence does to the rest counts as its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace aswf::test {

constexpr int32_t kVocalRate = 44100;

// Interleaved stereo, left then right.
using Signal = std::vector<double>;

struct VocalSource {
    const char* name;
    const char* kind;  // voice, centre, side, panned
    Signal samples;
    bool inMix;  // false: measured as added to the mix, one at a time
};

// In order: the voice, the bass, the drums, the piano (left, with reverb),
// the strings (right, with reverb), the pad, the part panned by 30 % and
// the one by 15 %. combined puts the panned parts into the mix as well.
std::vector<VocalSource> VocalMaterial(int32_t frames, bool combined);

// Frames left out at each end of every measure, where blocks meet the
// file's edges.
constexpr size_t kEdgeFrames = kVocalRate / 2;

// The energy over both channels, kEdgeFrames left out at each end.
double Energy(const Signal& s);
Signal Minus(const Signal& a, const Signal& b);
Signal Plus(const Signal& a, const Signal& b);

}  // namespace aswf::test
