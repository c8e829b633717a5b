# Panels the analysis widgets embed: the bounded line edit, the area-of-interest panel, the
# statistics panel with its per-plane columns, and what the plots share.
list(APPEND analysis_sources
  ${CMAKE_CURRENT_LIST_DIR}/panels/LineEditStyle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panels/AoiForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panels/AoiView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panels/HistoStatisticsForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panels/HistoStatisticsView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panels/StatisticsColumns.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panels/PlotSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panels/SidePanel.cpp
)
list(APPEND analysis_libs capture_features)
