# Tests of the configuration files: five node maps of a small description over memory ports, archives
# judged and written by Python's zipfile (config_zip.py).
if(NOT "capture/features" IN_LIST VH_MODULES)
  return()
endif()
vh_add_test(capture_config_tests LABEL capture
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/configuration_file_tests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/configuration_refusal_tests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/configuration_selector_tests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/probe_values_tests.cpp
          ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
  LIBS capture_pipeline vh_sync_recorder)
target_include_directories(capture_config_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/genicam/tests)
target_compile_definitions(capture_config_tests PRIVATE CONFIG_ZIP_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/config_zip.py")
