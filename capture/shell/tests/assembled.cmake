# Tests of the central controller with the assembled device tree, over the system's producer on the
# virtual board (not in the ThreadSanitizer build, as the controller's other tests).
if(VH_TSAN OR NOT TARGET TLVarnholt_SXN02 OR NOT TARGET KivoCapture)
  return()
endif()
vh_add_test(capture_assembled_tests LABEL capture
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/assembled_tests.cpp ${CMAKE_CURRENT_LIST_DIR}/assembled_files_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/assembled_stream_tests.cpp ${CMAKE_CURRENT_LIST_DIR}/assembled_first_connect_tests.cpp
    ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
  LIBS capture_shell Qt5::Test vh_kdriver vh_registry
  ENV GENICAM_GENTL64_PATH=$<TARGET_FILE_DIR:TLVarnholt_SXN02>)
target_include_directories(capture_assembled_tests PRIVATE
  ${PROJECT_SOURCE_DIR}/capture/tree/tests ${PROJECT_SOURCE_DIR}/consumer/tests
  ${PROJECT_SOURCE_DIR}/capture/pipeline/tests ${PROJECT_SOURCE_DIR}/capture/features/tests/model)
target_compile_definitions(capture_assembled_tests PRIVATE VH_TEST_OUTPUT="${CMAKE_BINARY_DIR}/test-output"
  PRODUCER_FILE="$<TARGET_FILE:TLVarnholt_SXN02>" KIVOCAPTURE_FILE="$<TARGET_FILE:KivoCapture>"
  IMAGE_FILES_CHECKER="/usr/bin/python3 ${PROJECT_SOURCE_DIR}/capture/pipeline/tests/image_files_check.py")
add_dependencies(capture_assembled_tests KivoCapture TLVarnholt_SXN02 znxlx64 znxsx01x64 znxsx05x64 znxsx13x64
  clpdvarnholt clservhl)
# Image sequences: recorded, saved, loaded and closed through the controller.
target_sources(capture_assembled_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/assembled_sequence_tests.cpp)
# The board's camera known to the producer, and what the operator meets around it.
target_sources(capture_assembled_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/assembled_camera_tests.cpp)
# Journeys a new user takes: quitting after a command, the event table during Live, configuration
# files that keep the camera, the layout across a restart.
target_sources(capture_assembled_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/assembled_journey_tests.cpp)
