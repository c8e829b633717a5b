# Tests of the image files: names, files of every format judged by ImageMagick, libtiff's tools, djpeg
# and numpy/OpenCV references (image_files_check.py), files made by ImageMagick loaded, failing writes,
# image sequences over the device tree's in-memory sequence; the RAW-file dialog through QTest.
# The files run no threads of their own: they stay out of the ThreadSanitizer build.
if(VH_TSAN)
  return()
endif()
find_package(Qt5 COMPONENTS Test REQUIRED)
set(files_tests ${CMAKE_CURRENT_LIST_DIR})
vh_add_test(capture_image_files_tests LABEL capture
  SOURCES ${files_tests}/image_file_names_tests.cpp ${files_tests}/image_file_save_tests.cpp
          ${files_tests}/image_file_load_tests.cpp ${files_tests}/image_sequence_files_tests.cpp
          ${files_tests}/image_files_asan_options.cpp
  LIBS capture_pipeline capture_tree vh_sync_recorder)
vh_add_test(capture_raw_dialog_tests LABEL capture
  SOURCES ${files_tests}/raw_file_view_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
  LIBS capture_pipeline Qt5::Test)
if(TARGET capture_image_files_tests)
  target_include_directories(capture_image_files_tests PRIVATE ${PROJECT_SOURCE_DIR}/capture/tree/tests)
  target_compile_definitions(capture_image_files_tests PRIVATE
    IMAGE_FILES_CHECKER="/usr/bin/python3 ${files_tests}/image_files_check.py")
endif()
