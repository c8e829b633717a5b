# Tests of the stream rows, the model's acquisition commands and the sequence rows over the system's
# producer on the virtual board.
find_package(Qt5 COMPONENTS Test REQUIRED)
if(TARGET TLVarnholt_SXN02)
  # Through the model (its worker is a QThread: not in the ThreadSanitizer build, as model.cmake
  # explains).
  if(NOT VH_TSAN)
    vh_add_test(capture_stream_tests LABEL capture
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/stream_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
      LIBS capture_tree Qt5::Test vh_registry vh_kdriver
      ENV GENICAM_GENTL64_PATH=$<TARGET_FILE_DIR:TLVarnholt_SXN02>)
  endif()
  # The row alone: the engine's thread, the display's and the recorder's hand-over to the GUI thread,
  # also under ThreadSanitizer (Qt's own hand-overs suppressed, as in the display tests).
  vh_add_test(capture_stream_row_tests LABEL capture
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/stream_row_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
    LIBS capture_tree Qt5::Test vh_registry vh_kdriver
    ENV GENICAM_GENTL64_PATH=$<TARGET_FILE_DIR:TLVarnholt_SXN02>
      "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 allocator_may_return_null=1 suppressions=${PROJECT_SOURCE_DIR}/capture/pipeline/tests/tsan_qt.supp")
  foreach(test capture_stream_tests capture_stream_row_tests)
    if(TARGET ${test})
      target_include_directories(${test} PRIVATE ${PROJECT_SOURCE_DIR}/consumer/tests)
      add_dependencies(${test} TLVarnholt_SXN02 znxlx64 znxsx01x64 znxsx05x64 znxsx13x64 clpdvarnholt clservhl)
    endif()
  endforeach()
endif()
# Configuration files and image sizes of an open stream through the model (no ThreadSanitizer build:
# the model's worker is a QThread, as above).
if(TARGET TLVarnholt_SXN02 AND NOT VH_TSAN)
  vh_add_test(capture_stream_config_tests LABEL capture
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/stream_config_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
    LIBS capture_tree Qt5::Test vh_registry vh_kdriver
    ENV GENICAM_GENTL64_PATH=$<TARGET_FILE_DIR:TLVarnholt_SXN02>)
  if(TARGET capture_stream_config_tests)
    target_include_directories(capture_stream_config_tests PRIVATE ${PROJECT_SOURCE_DIR}/consumer/tests)
    add_dependencies(capture_stream_config_tests TLVarnholt_SXN02 znxlx64 znxsx01x64 znxsx05x64 znxsx13x64
      clpdvarnholt clservhl)
  endif()
endif()
