# Histogram calculation: the rules as tables, and numpy (with OpenCV for 8-bit images) judging the
# bins and statistics that a probe prints for generated images.
vh_add_test(capture_analysis_histogram_tests LABEL capture
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/histogram_tests.cpp LIBS capture_analysis)

add_executable(histogram_probe ${CMAKE_CURRENT_LIST_DIR}/histogram_probe.cpp)
target_link_libraries(histogram_probe PRIVATE capture_analysis)
add_test(NAME capture_analysis_histogram_numpy
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/histogram_numpy.py $<TARGET_FILE:histogram_probe>)
set_tests_properties(capture_analysis_histogram_numpy PROPERTIES LABELS capture TIMEOUT 300)
vh_test_environment(capture_analysis_histogram_numpy)

# The histogram model headless: formats, unpacking, area-of-interest clamping and idle ticks.
vh_add_test(capture_analysis_histogram_model_tests LABEL capture
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/histogram_model_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
  LIBS capture_analysis Qt5::Test)
