# Line profile calculation: the segment checks and getters as tables, and numpy judging the samples
# and statistics that a probe prints for generated images along rows and columns.
vh_add_test(capture_analysis_lineprofile_tests LABEL capture
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lineprofile_tests.cpp LIBS capture_analysis)

add_executable(lineprofile_probe ${CMAKE_CURRENT_LIST_DIR}/lineprofile_probe.cpp)
target_link_libraries(lineprofile_probe PRIVATE capture_analysis)
add_test(NAME capture_analysis_lineprofile_numpy
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/lineprofile_numpy.py $<TARGET_FILE:lineprofile_probe>)
set_tests_properties(capture_analysis_lineprofile_numpy PROPERTIES LABELS capture TIMEOUT 300)
vh_test_environment(capture_analysis_lineprofile_numpy)

# The line profile model headless: hand-over, unpacking, refused formats, segment repairs, size
# changes, and ticks while a thread hands images over.
vh_add_test(capture_analysis_lineprofile_model_tests LABEL capture
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lineprofile_model_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
  LIBS capture_analysis Qt5::Test)

# Ticks extracting while a feeder thread hands over Mono12p images, each with its own offset: numpy
# generates and packs the images and finds every printed profile to be exactly one image's segment.
add_executable(lineprofile_model_probe ${CMAKE_CURRENT_LIST_DIR}/lineprofile_model_probe.cpp)
target_link_libraries(lineprofile_model_probe PRIVATE capture_analysis)
add_test(NAME capture_analysis_lineprofile_model_numpy
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/lineprofile_model_numpy.py $<TARGET_FILE:lineprofile_model_probe>)
set_tests_properties(capture_analysis_lineprofile_model_numpy PROPERTIES LABELS capture TIMEOUT 300)
vh_test_environment(capture_analysis_lineprofile_model_numpy)
