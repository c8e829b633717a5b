# Tests of the pipeline's images: subject and pool; pixel helpers against QImage, the converter judged
# by OpenCV and numpy (the conversion library's checker) and the conversion stage; the meters on the Qt
# event loop; the acquisition engine over the consumer tests' tree fixture and end to end.
set(images_tests ${CMAKE_CURRENT_LIST_DIR})
vh_add_test(capture_images_tests LABEL capture
  SOURCES ${images_tests}/image_subject_tests.cpp ${images_tests}/image_pool_tests.cpp
  LIBS capture_pipeline)
vh_add_test(capture_conversion_tests LABEL capture
  SOURCES ${images_tests}/pixel_format_helpers_tests.cpp ${images_tests}/image_converter_tests.cpp
          ${images_tests}/image_conversion_tests.cpp
  LIBS capture_pipeline ${CMAKE_DL_LIBS})
vh_add_test(capture_meter_tests LABEL capture
  SOURCES ${images_tests}/meter_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
  LIBS capture_pipeline)
# Built into a folder of its own: the program's folder is searched for producers. A start turns the
# Qt event loop while its ring is made: Qt's own hand-offs are not instrumented (as for the display).
vh_add_test(capture_engine_tests LABEL capture
  SOURCES ${images_tests}/acq_engine_tests.cpp
  LIBS capture_pipeline
  ENV FIXTURE_TREE=$<TARGET_FILE:fixture_tree>
      "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 allocator_may_return_null=1 suppressions=${images_tests}/tsan_qt.supp")
# The system's producer over the virtual board, from the producer's folder.
if(TARGET TLVarnholt_SXN02)
  vh_add_test(capture_engine_end_to_end_tests LABEL capture
    SOURCES ${images_tests}/engine_end_to_end_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
    LIBS capture_pipeline vh_kdriver vh_registry
    ENV GENICAM_GENTL64_PATH=$<TARGET_FILE_DIR:TLVarnholt_SXN02>)
  add_dependencies(capture_engine_end_to_end_tests TLVarnholt_SXN02 znxlx64 znxsx05x64 znxsx13x64 clpdvarnholt clservhl)
endif()

if(NOT TARGET capture_images_tests)
  return()
endif()
# Every test collects reports with the consumer tests' collector.
foreach(t capture_images_tests capture_conversion_tests capture_meter_tests capture_engine_tests
          capture_engine_end_to_end_tests)
  if(TARGET ${t})
    target_include_directories(${t} PRIVATE ${PROJECT_SOURCE_DIR}/consumer/tests
      ${PROJECT_SOURCE_DIR}/consumer/tests/fixture_producer)
  endif()
endforeach()
target_compile_definitions(capture_conversion_tests PRIVATE
  PIPELINE_CHECKER="ZIF_CHECK_DIR=${PROJECT_SOURCE_DIR}/platform/zif/tests /usr/bin/python3 ${images_tests}/pipeline_check.py")
add_dependencies(capture_engine_tests fixture_tree)
set_target_properties(capture_engine_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/engine_bin)
