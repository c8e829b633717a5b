// One round of the randomized test's tap geometries (znx_random_tap_round.cpp): camera tap geometries,
// depths and sizes drawn and committed while the channel runs and while it is stopped, every frame
// judged against the camera's pattern as the geometry in force arranges it.
#pragma once

#include <cstdint>

namespace znxtest {

// Runs the round of `seed` on the first channel of the first virtual board; failures carry the seed.
void runTapRound(uint64_t seed);

} // namespace znxtest
