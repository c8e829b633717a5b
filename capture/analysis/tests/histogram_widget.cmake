# The histogram widget and controller under a display (QTest), with screenshots for people.
# Not in the ThreadSanitizer build: the controller runs a Qt event loop on its own thread, and Qt's
# hand-overs between threads (its event dispatcher's wake-ups, its object and connection locks) sit
# in the uninstrumented Qt libraries, so every run would report them. The model's threading is
# checked there by the model tests.
if(NOT VH_TSAN)
  vh_add_test(capture_analysis_histogram_widget_tests LABEL capture
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/histogram_widget_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
    LIBS capture_analysis Qt5::Test)
endif()
