# Line profile: the samples along one row or column segment, per colour plane, and the model that
# feeds it the newest converted image.
list(APPEND analysis_sources
  ${CMAKE_CURRENT_LIST_DIR}/lineprofile/LineProfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lineprofile/LineProfileModel.cpp
)
list(APPEND analysis_libs KivoDeviceFactory)
