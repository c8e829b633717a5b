# Line profile: the samples along one row or column segment, per colour plane, the model that feeds
# it the newest converted image, the widget with its segment panel, and the controller.
list(APPEND analysis_sources
  ${CMAKE_CURRENT_LIST_DIR}/lineprofile/LineProfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lineprofile/LineProfileModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lineprofile/ProfileAoiForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lineprofile/LineProfileAoiView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lineprofile/LineProfileForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lineprofile/LineProfileWidget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lineprofile/LineProfileController.cpp
)
list(APPEND analysis_libs KivoDeviceFactory)
