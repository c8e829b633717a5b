// The statistics of one histogram plane as the panels show them.
#pragma once

#include <cstdint>

struct HistoStatistics {
    int32_t minimum = 0;
    int32_t maximum = 0;
    double mean = 0.0;
    double variance = 0.0;
    double standardDeviation = 0.0;
};
