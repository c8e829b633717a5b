# Tests of the pipeline's display: the Qt renderer, the display-library wrappers, the canvas and the
find_package(Qt5 COMPONENTS Test REQUIRED)
# display widget, on the test display (xcb under xvfb). They capture the screen: each on a display of its own.
set(display_tests ${CMAKE_CURRENT_LIST_DIR})
vh_add_test(capture_display_tests LABEL capture SCREEN
  SOURCES ${display_tests}/kdl_qt_tests.cpp ${display_tests}/kdl_wrapper_tests.cpp
    ${display_tests}/kdl_canvas_tests.cpp $<$<TARGET_EXISTS:capture_pipeline_images_headers>:${display_tests}/display_widget_tests.cpp>
    $<$<TARGET_EXISTS:capture_pipeline_images_headers>:${display_tests}/unpacked_copy_tests.cpp>
    ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
  LIBS capture_pipeline vh_registry Qt5::Test
  ENV QT_QPA_PLATFORM=xcb LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/platform/gfx/tests/lsan.supp
    "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 allocator_may_return_null=1 suppressions=${display_tests}/tsan_qt.supp")
if(TARGET capture_display_tests)
  target_include_directories(capture_display_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/gfx/tests
    ${PROJECT_SOURCE_DIR}/display/tests)
endif()
if(TARGET capture_display_tests)
  target_compile_definitions(capture_display_tests PRIVATE VH_PIPELINE_TESTS="${display_tests}")
endif()

# Live frames of the virtual board through the system's producer and the acquisition engine to a
# display (the producer's folder is searched).
if(TARGET TLVarnholt_SXN02 AND TARGET capture_pipeline_images_headers)
  vh_add_test(capture_display_live_tests LABEL capture SCREEN
    SOURCES ${display_tests}/display_live_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
    LIBS capture_pipeline vh_kdriver vh_registry
    ENV GENICAM_GENTL64_PATH=$<TARGET_FILE_DIR:TLVarnholt_SXN02> QT_QPA_PLATFORM=xcb
      LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/platform/gfx/tests/lsan.supp
      "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 allocator_may_return_null=1 suppressions=${display_tests}/tsan_qt.supp")
  if(TARGET capture_display_live_tests)
    target_include_directories(capture_display_live_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/gfx/tests)
    target_compile_definitions(capture_display_live_tests PRIVATE VH_PIPELINE_TESTS="${display_tests}")
    add_dependencies(capture_display_live_tests TLVarnholt_SXN02 znxlx64 znxsx05x64 znxsx01x64 znxsx13x64 clpdvarnholt clservhl)
  endif()
endif()
