# Tests of the outside-tool launcher and the central controller.
find_package(Qt5 COMPONENTS Test REQUIRED)
set(controller_tests_dir ${CMAKE_CURRENT_LIST_DIR})

# None of these is in the ThreadSanitizer build: the tool's wait and the device tree's enumeration
# run on QThreads whose hand-over Qt orders with futexes the sanitizer cannot see.
if(VH_TSAN)
  return()
endif()
vh_add_test(capture_launcher_tests LABEL capture
  SOURCES ${controller_tests_dir}/launcher_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
  LIBS capture_shell Qt5::Test)

# Over the system's producer on the virtual board, in the program folder beside our own tools.
if(TARGET TLVarnholt_SXN02 AND TARGET KivoCapture)
  vh_add_test(capture_controller_tests LABEL capture
    SOURCES ${controller_tests_dir}/controller_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
    LIBS capture_shell Qt5::Test vh_kdriver vh_registry
    ENV GENICAM_GENTL64_PATH=$<TARGET_FILE_DIR:TLVarnholt_SXN02>)
  target_include_directories(capture_controller_tests PRIVATE
    ${PROJECT_SOURCE_DIR}/capture/tree/tests ${PROJECT_SOURCE_DIR}/consumer/tests)
  target_compile_definitions(capture_controller_tests PRIVATE VH_TEST_OUTPUT="${CMAKE_BINARY_DIR}/test-output")
  add_dependencies(capture_controller_tests TLVarnholt_SXN02 znxlx64 znxsx01x64 znxsx05x64 znxsx13x64
    clpdvarnholt clservhl tracedesk clsetup vh_sysinfo)
endif()

# Over copies of the consumer's tree fixture, in a folder of its own: producer discovery searches
# the program's folder, which must not hold the system's producer.
if(TARGET KivoCapture)
  vh_add_test(capture_controller_fixture_tests LABEL capture
    SOURCES ${controller_tests_dir}/controller_fixture_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
    LIBS capture_shell Qt5::Test
    ENV FIXTURE_TREE=$<TARGET_FILE:fixture_tree>)
endif()
if(TARGET capture_controller_fixture_tests)
  target_include_directories(capture_controller_fixture_tests PRIVATE
    ${PROJECT_SOURCE_DIR}/consumer/tests ${PROJECT_SOURCE_DIR}/consumer/tests/fixture_producer)
  set_target_properties(capture_controller_fixture_tests PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/controller_bin)
  add_dependencies(capture_controller_fixture_tests fixture_tree)
endif()
