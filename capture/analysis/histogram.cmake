# Histogram: bins and statistics per colour plane inside a region, the model that feeds it the
# newest converted image, the widget with its plot, and the controller that ties them together.
list(APPEND analysis_sources
  ${CMAKE_CURRENT_LIST_DIR}/AnalysisFormats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/histogram/Histogram.cpp
  ${CMAKE_CURRENT_LIST_DIR}/histogram/HistogramModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/histogram/HistogramForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/histogram/HistogramWidget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/histogram/HistogramController.cpp
)
list(APPEND analysis_libs capture_pipeline capture_app_globals QCustomPlot)
