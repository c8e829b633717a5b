# Tests of the feature browser's data side: records, the tree model and its items over small test
# descriptions, and the auto-updaters over a grabber and a camera description.
find_package(Qt5 COMPONENTS Test REQUIRED)
set(features_model_tests_dir ${CMAKE_CURRENT_LIST_DIR}/../model)

vh_add_test(capture_features_records_tests LABEL capture
  SOURCES ${features_model_tests_dir}/records_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/locale_test_main.cpp
  LIBS capture_features)

# The refresh pass runs on a thread of its own here. Qt is not instrumented: the arguments of the
# queued signals it carries to the GUI thread are made on one thread and dropped on the other
# through synchronisation the sanitizer does not see, so reports with a Qt frame are left out (the
# display tests' list); the records and the model's sets, which our threads share, stay checked.
vh_add_test(capture_features_model_tests LABEL capture
  SOURCES ${features_model_tests_dir}/model_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
  LIBS capture_features Qt5::Test
  ENV "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 allocator_may_return_null=1 suppressions=${PROJECT_SOURCE_DIR}/capture/pipeline/tests/tsan_qt.supp")

vh_add_test(capture_features_autoupdate_tests LABEL capture
  SOURCES ${features_model_tests_dir}/autoupdate_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/locale_test_main.cpp
  LIBS capture_features)

# End to end over the system's producer and the virtual board's Camera Link camera. The browsers'
# refreshers hand over to the GUI thread inside Qt: under ThreadSanitizer those hand-overs are left
# out, as in the display tests.
if(TARGET TLVarnholt_SXN02)
  vh_add_test(capture_features_producer_tests LABEL capture
    SOURCES ${features_model_tests_dir}/producer_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
    LIBS capture_features vh_kdriver vh_registry Qt5::Test
    ENV GENICAM_GENTL64_PATH=$<TARGET_FILE_DIR:TLVarnholt_SXN02>
      "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 allocator_may_return_null=1 suppressions=${PROJECT_SOURCE_DIR}/capture/pipeline/tests/tsan_qt.supp")
  if(TARGET capture_features_producer_tests)
    target_include_directories(capture_features_producer_tests PRIVATE ${PROJECT_SOURCE_DIR}/consumer/tests)
    target_compile_definitions(capture_features_producer_tests PRIVATE VH_TEST_OUTPUT="${CMAKE_BINARY_DIR}/test-output")
    add_dependencies(capture_features_producer_tests TLVarnholt_SXN02 znxlx64 znxsx05x64 znxsx01x64 znxsx13x64 clpdvarnholt clservhl)
  endif()
endif()
