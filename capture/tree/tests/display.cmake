# Tests of the displayable item: the window set of one image source on the test display (xcb under
# xvfb), with the display library's virtual adapter from a registry of the test's own. Under
# ThreadSanitizer Qt's own hand-overs to the GUI thread are left out, as in the display tests.
find_package(Qt5 COMPONENTS Test REQUIRED)
vh_add_test(capture_displayable_item_tests LABEL capture
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/displayable_item_tests.cpp
    ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
  LIBS capture_tree vh_registry Qt5::Test
  ENV QT_QPA_PLATFORM=xcb LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/platform/gfx/tests/lsan.supp
    "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 allocator_may_return_null=1 suppressions=${PROJECT_SOURCE_DIR}/capture/pipeline/tests/tsan_qt.supp")
