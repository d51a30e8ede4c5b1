// The 2x2 channel matrix, in source positions, over the vocal stage's frames.
// Owns stream.mix; keeps no state and consumes no reset flag. A mono stream
// passes through untouched. ReadMixed is declared with the chain in
// core/render.h.
#pragma once

#include "core/render.h"
