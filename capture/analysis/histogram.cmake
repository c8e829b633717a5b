# Histogram: bins and statistics per colour plane inside a region, and the model that feeds it
# the newest converted image.
list(APPEND analysis_sources
  ${CMAKE_CURRENT_LIST_DIR}/AnalysisFormats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/histogram/Histogram.cpp
  ${CMAKE_CURRENT_LIST_DIR}/histogram/HistogramModel.cpp
)
list(APPEND analysis_libs capture_pipeline capture_app_globals)
