// Counts the heap allocations of the whole process (every thread, C and C++), for tests and
// benchmarks that show a steady state allocates nothing. The program adds
// platform/testing/src/allocation_count.cpp to its sources.
#pragma once

#include <cstdint>

namespace vhtest {

// Allocations (malloc, calloc, realloc, aligned forms, operator new) since the program started,
// leaving out those made under an ignored library.
uint64_t allocationCount();

// From now on an allocation made with a function of the shared library holding `address` anywhere on
// its call stack is not counted: the virtual board and its driver stand in for hardware and a kernel,
// whose work costs a real process no heap.
void ignoreAllocationsUnder(const void* address);
// Counts every allocation again (telling them apart unwinds each allocation's stack: slow).
void stopIgnoringAllocations();

// While on, each counted allocation's call stack goes to standard error (sanitizer builds only):
// for finding where a steady state still allocates.
void traceAllocations(bool on);

} // namespace vhtest
