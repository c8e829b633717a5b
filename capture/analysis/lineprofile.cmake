# Line profile calculation: the samples along one row or column segment, per colour plane.
list(APPEND analysis_sources
  ${CMAKE_CURRENT_LIST_DIR}/lineprofile/LineProfile.cpp
)
list(APPEND analysis_libs KivoDeviceFactory)
