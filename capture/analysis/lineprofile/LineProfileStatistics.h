// Statistics of one colour plane of a line profile, widened for display.
#pragma once

#include <cstdint>

struct LineProfileStatistics {
    int32_t minimum = 0;
    int32_t maximum = 0;
    double mean = 0;
    double variance = 0;
    double standardDeviation = 0;
};
