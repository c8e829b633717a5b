# Tests of the device rows and the register console.
find_package(Qt5 COMPONENTS Test REQUIRED)
set(rows_tests_dir ${CMAKE_CURRENT_LIST_DIR})
set(qt_test_main ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp)

# The command language as one table, the console model's checks, the help text.
vh_add_test(capture_regaccess_tests LABEL capture
  SOURCES ${rows_tests_dir}/regaccess_parser_tests.cpp LIBS capture_tree)

# Rows and console over copies of the consumer's tree fixture, whose CoaXPress devices serve the
# register-access features. Built into a folder of its own: producer discovery searches the
# program's folder, which must not hold the system's producer.
vh_add_test(capture_rows_tests LABEL capture
  SOURCES ${rows_tests_dir}/rows_tests.cpp ${rows_tests_dir}/console_tests.cpp ${qt_test_main}
  LIBS capture_tree Qt5::Test
  ENV FIXTURE_TREE=$<TARGET_FILE:fixture_tree>)
if(TARGET capture_rows_tests)
  target_include_directories(capture_rows_tests PRIVATE
    ${PROJECT_SOURCE_DIR}/consumer/tests ${PROJECT_SOURCE_DIR}/consumer/tests/fixture_producer)
  set_target_properties(capture_rows_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/rows_bin)
  add_dependencies(capture_rows_tests fixture_tree)
endif()

# A Camera Link channel of the system's producer over the virtual board.
if(TARGET TLVarnholt_SXN02)
  vh_add_test(capture_rows_producer_tests LABEL capture
    SOURCES ${rows_tests_dir}/producer_rows_tests.cpp ${qt_test_main}
    LIBS capture_tree Qt5::Test
    ENV GENICAM_GENTL64_PATH=$<TARGET_FILE_DIR:TLVarnholt_SXN02>)
  if(TARGET capture_rows_producer_tests)
    target_include_directories(capture_rows_producer_tests PRIVATE ${PROJECT_SOURCE_DIR}/consumer/tests)
    add_dependencies(capture_rows_producer_tests TLVarnholt_SXN02 znxlx64 znxsx05x64 znxsx01x64 znxsx13x64 clpdvarnholt clservhl)
  endif()
endif()

# The command-language parser under libFuzzer; its seed corpus is replayed in every build.
vh_add_fuzz(regaccess_parser LABEL capture
  SOURCES ${rows_tests_dir}/fuzz_regaccess_parser.cpp ${regaccess_sources}
  LIBS consumer_strings vhl_lib
  CORPUS ${rows_tests_dir}/corpus/regaccess_parser)
foreach(target fuzz_replay_regaccess_parser fuzz_regaccess_parser)
  if(TARGET ${target})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/capture/tree/impl)
  endif()
endforeach()
