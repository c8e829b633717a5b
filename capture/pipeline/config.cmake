# GenICam configuration files: a device's node maps saved to and loaded from one zip (QuaZip). Needs the
# feature browser's module types, so it is left out of builds without the feature browser (ThreadSanitizer).
if(NOT "capture/features" IN_LIST VH_MODULES)
  return()
endif()
find_package(QuaZip-Qt5 REQUIRED)
list(APPEND pipeline_sources
  ${CMAKE_CURRENT_LIST_DIR}/config/ConfigurationFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config/EntryWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config/ProbeValues.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config/SettingsCheck.cpp
)
list(APPEND pipeline_libs capture_features GenApi QuaZip::QuaZip)
