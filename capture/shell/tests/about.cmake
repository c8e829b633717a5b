# Tests of the about dialog and its module table against the modules this process loads (the
# system's producer among them).
find_package(Qt5 COMPONENTS Test REQUIRED)
if(TARGET TLVarnholt_SXN02)
  vh_add_test(capture_about_tests LABEL capture
    SOURCES ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp ${CMAKE_CURRENT_LIST_DIR}/about_tests.cpp
    LIBS capture_shell Qt5::Test
    ENV ABOUT_PRODUCER=$<TARGET_FILE:TLVarnholt_SXN02> ABOUT_PROBE=$<TARGET_FILE:about_test_probe>
    # The dialog's picture and fonts start Qt's own threads, whose hand-offs the sanitizer cannot see.
    "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 allocator_may_return_null=1 suppressions=${PROJECT_SOURCE_DIR}/capture/pipeline/tests/tsan_qt.supp")
  if(TARGET capture_about_tests)
    # A small module without version note, loaded under names of the test's choosing.
    add_library(about_test_probe MODULE ${CMAKE_CURRENT_LIST_DIR}/about_probe.cpp)
    add_dependencies(capture_about_tests TLVarnholt_SXN02 about_test_probe)
  endif()
endif()
