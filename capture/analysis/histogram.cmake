# Histogram calculation: bins and statistics per colour plane inside a region.
list(APPEND analysis_sources
  ${CMAKE_CURRENT_LIST_DIR}/histogram/Histogram.cpp
)
