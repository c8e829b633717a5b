# Tests of the board information dialog against the system's producer over virtual boards.
find_package(Qt5 COMPONENTS Test REQUIRED)
if(TARGET TLVarnholt_SXN02)
  vh_add_test(capture_boardinfo_tests LABEL capture
    SOURCES ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp ${CMAKE_CURRENT_LIST_DIR}/boardinfo_tests.cpp
    LIBS capture_shell Qt5::Test vh_kdriver vh_registry
    ENV GENICAM_GENTL64_PATH=$<TARGET_FILE_DIR:TLVarnholt_SXN02>)
  # The fixture of the device tools' tests: virtual boards and the producer's devices.
  target_include_directories(capture_boardinfo_tests PRIVATE ${PROJECT_SOURCE_DIR}/capture/tree/tests)
  add_dependencies(capture_boardinfo_tests TLVarnholt_SXN02 znxlx64 znxsx01x64 znxsx05x64 znxsx13x64
    clpdvarnholt clservhl)
endif()
