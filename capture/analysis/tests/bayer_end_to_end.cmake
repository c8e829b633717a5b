# End to end with the image pipeline: a BayerRG8 image through a display, its conversion stage and the
# histogram model, judged per plane by np.bincount of OpenCV's demosaic of the same mosaic. The
# display draws on a display of its own (xcb under xvfb), like the display tests; the
# threads of the display and the stage are checked under ThreadSanitizer by their own tests.
if(NOT VH_TSAN)
  add_executable(bayer_histogram_probe ${CMAKE_CURRENT_LIST_DIR}/bayer_histogram_probe.cpp)
  target_link_libraries(bayer_histogram_probe PRIVATE capture_analysis)
  vh_own_display(bayer_command bayer_serial
    /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/bayer_histogram_numpy.py $<TARGET_FILE:bayer_histogram_probe>)
  add_test(NAME capture_analysis_bayer_histogram_numpy COMMAND ${bayer_command})
  set_tests_properties(capture_analysis_bayer_histogram_numpy PROPERTIES LABELS capture TIMEOUT 300
    RUN_SERIAL ${bayer_serial} SKIP_RETURN_CODE 77
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/platform/gfx/tests/lsan.supp")
  vh_test_environment(capture_analysis_bayer_histogram_numpy)
endif()
