// Pitch change by linear-interpolation resampling. Positions are output
// positions; output x reads stretched position x * pitch. Owns
// stream.pitch.settings; keeps no state and consumes no reset flag. On the
// high-quality engine ReadPitched hands the request to ReadPitchedHigh
// (tempo/pitch_high.h). ReadPitched is declared with the chain in
// core/render.h; at pitch 1.0 exactly it is the stretch stage's read.
#pragma once

#include "core/render.h"
