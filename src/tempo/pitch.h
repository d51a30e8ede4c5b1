// Pitch change by linear-interpolation resampling. Positions are output
// positions; output x reads stretched position x * pitch. Owns
// stream.pitch; keeps no state and consumes no reset flag. ReadPitched is
// declared with the chain in core/render.h; at pitch 1.0 exactly it is the
// stretch stage's read.
#pragma once

#include "core/render.h"
