# Tests of the model's file side: image-file rows, the displayed image saved, the file filters, and,
# over the system's producer on the virtual board, configuration files, the software trigger and
# image sizes (the producer's folder is searched; the test display is xcb under xvfb).
find_package(Qt5 COMPONENTS Test REQUIRED)
if(TARGET TLVarnholt_SXN02 AND NOT VH_TSAN)
  vh_add_test(capture_fileops_tests LABEL capture
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/file_rows_tests.cpp ${CMAKE_CURRENT_LIST_DIR}/config_file_tests.cpp
      ${CMAKE_CURRENT_LIST_DIR}/config_restore_tests.cpp ${CMAKE_CURRENT_LIST_DIR}/config_refusal_tests.cpp
      ${CMAKE_CURRENT_LIST_DIR}/config_judged_tests.cpp
      ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
    LIBS capture_tree vh_registry vh_kdriver Qt5::Test
    ENV GENICAM_GENTL64_PATH=$<TARGET_FILE_DIR:TLVarnholt_SXN02> QT_QPA_PLATFORM=xcb
      LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/platform/gfx/tests/lsan.supp)
  if(TARGET capture_fileops_tests)
    target_include_directories(capture_fileops_tests PRIVATE ${PROJECT_SOURCE_DIR}/consumer/tests)
    add_dependencies(capture_fileops_tests TLVarnholt_SXN02 znxlx64 znxsx01x64 znxsx05x64 znxsx13x64
      clpdvarnholt clservhl)
  endif()
endif()
if(TARGET capture_fileops_tests)
  target_include_directories(capture_fileops_tests PRIVATE ${PROJECT_SOURCE_DIR}/capture/pipeline/tests)
  target_compile_definitions(capture_fileops_tests PRIVATE
    IMAGE_FILES_CHECKER="/usr/bin/python3 ${PROJECT_SOURCE_DIR}/capture/pipeline/tests/image_files_check.py")
endif()
