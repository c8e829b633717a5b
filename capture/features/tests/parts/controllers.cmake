# Tests of the feature browser controllers: the filter, one browser with its refresh thread, and
# the tabs of browsers over a module chain with the grabber-camera synchronisation.
set(features_controllers_tests_dir ${CMAKE_CURRENT_LIST_DIR}/../controllers)

vh_add_test(capture_features_filter_tests LABEL capture
  SOURCES ${features_controllers_tests_dir}/filter_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
  LIBS capture_features Qt5::Test)

vh_add_test(capture_features_controller_tests LABEL capture
  SOURCES ${features_controllers_tests_dir}/controller_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
  LIBS capture_features Qt5::Test
  ENV "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 allocator_may_return_null=1 suppressions=${PROJECT_SOURCE_DIR}/capture/pipeline/tests/tsan_qt.supp")

vh_add_test(capture_features_genicam_controller_tests LABEL capture
  SOURCES ${features_controllers_tests_dir}/genicam_controller_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
  LIBS capture_features Qt5::Test
  ENV "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 allocator_may_return_null=1 suppressions=${PROJECT_SOURCE_DIR}/capture/pipeline/tests/tsan_qt.supp")
