# Tests of the feature browser's views and editors (Qt Widgets, under xvfb-run or offscreen).
find_package(Qt5 COMPONENTS Test REQUIRED)
set(features_views_tests_dir ${CMAKE_CURRENT_LIST_DIR}/../views)

vh_add_test(capture_features_spinbox_tests LABEL capture
  SOURCES ${features_views_tests_dir}/spinbox_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
  LIBS capture_features Qt5::Test)

vh_add_test(capture_features_editor_tests LABEL capture
  SOURCES ${features_views_tests_dir}/numeric_editor_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
  LIBS capture_features Qt5::Test)

vh_add_test(capture_features_delegate_tests LABEL capture
  SOURCES ${features_views_tests_dir}/delegate_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
  LIBS capture_features Qt5::Test)
target_include_directories(capture_features_delegate_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../model)

vh_add_test(capture_features_view_tests LABEL capture
  SOURCES ${features_views_tests_dir}/view_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
  LIBS capture_features Qt5::Test)

# What each kind of editor writes when the user leaves it, types into it or changes its unit,
# judged by the device's registers.
vh_add_test(capture_features_editor_writes_tests LABEL capture
  SOURCES ${features_views_tests_dir}/editor_writes_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
  LIBS capture_features Qt5::Test)
target_include_directories(capture_features_editor_writes_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../model)

# Editors left by focus (Tab, a click outside the tree): the window must stay the active one, so
# the program has a display of its own.
vh_add_test(capture_features_editor_focus_tests LABEL capture SCREEN
  SOURCES ${features_views_tests_dir}/editor_focus_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
  LIBS capture_features Qt5::Test)
target_include_directories(capture_features_editor_focus_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../model)
