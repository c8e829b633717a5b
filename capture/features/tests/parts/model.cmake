# Tests of the feature browser's data side: records, the tree model and its items over small test
# descriptions, and the auto-updaters over a grabber and a camera description.
find_package(Qt5 COMPONENTS Test REQUIRED)
set(features_model_tests_dir ${CMAKE_CURRENT_LIST_DIR}/../model)

vh_add_test(capture_features_records_tests LABEL capture
  SOURCES ${features_model_tests_dir}/records_tests.cpp
  LIBS capture_features)

vh_add_test(capture_features_model_tests LABEL capture
  SOURCES ${features_model_tests_dir}/model_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
  LIBS capture_features Qt5::Test)

vh_add_test(capture_features_autoupdate_tests LABEL capture
  SOURCES ${features_model_tests_dir}/autoupdate_tests.cpp
  LIBS capture_features)
