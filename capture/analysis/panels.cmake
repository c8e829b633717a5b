# Panels the analysis widgets embed: the bounded line edit, the area-of-interest panel and the
# statistics panel.
list(APPEND analysis_sources
  ${CMAKE_CURRENT_LIST_DIR}/panels/LineEditStyle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panels/AoiForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panels/AoiView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panels/HistoStatisticsForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panels/HistoStatisticsView.cpp
)
list(APPEND analysis_libs capture_features)
