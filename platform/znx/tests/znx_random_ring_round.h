// One round of the randomized test's ring model (znx_random_ring_round.cpp): the calls that change
// who has a capture buffer, drawn on one channel, each checked against the reference model.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace znxtest {

// Runs the round of `seed` on the first channel of the first virtual board (a second board's first
// channel serves as a merge master); failures carry the seed.
void runRingModelRound(uint64_t seed);
// The acquire operations and functions of the headers that the round draws, and those that leave
// a ring's buffers alone (each with why): together they must name every export of the headers.
const std::set<std::string>& ringModelDraws();
const std::set<std::string>& ringModelLeavesAlone();

} // namespace znxtest
