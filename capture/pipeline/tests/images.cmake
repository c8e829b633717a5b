# Tests of the pipeline's images: subject and pool.
set(images_tests ${CMAKE_CURRENT_LIST_DIR})
vh_add_test(capture_images_tests LABEL capture
  SOURCES ${images_tests}/image_subject_tests.cpp ${images_tests}/image_pool_tests.cpp
  LIBS capture_pipeline)

# Pixel helpers against QImage; converter judged by OpenCV and numpy (the conversion library's checker);
# the conversion stage.
vh_add_test(capture_conversion_tests LABEL capture
  SOURCES ${images_tests}/pixel_format_helpers_tests.cpp ${images_tests}/image_converter_tests.cpp
          ${images_tests}/image_conversion_tests.cpp
  LIBS capture_pipeline ${CMAKE_DL_LIBS})
if(TARGET capture_conversion_tests)
  target_compile_definitions(capture_conversion_tests PRIVATE
    PIPELINE_CHECKER="ZIF_CHECK_DIR=${PROJECT_SOURCE_DIR}/platform/zif/tests /usr/bin/python3 ${images_tests}/pipeline_check.py")
endif()

# The meters on the Qt event loop.
vh_add_test(capture_meter_tests LABEL capture
  SOURCES ${images_tests}/meter_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
  LIBS capture_pipeline)

# The acquisition engine over copies of the consumer tests' tree fixture, built into a folder of its
# own (the program's folder is searched for producers).
vh_add_test(capture_engine_tests LABEL capture
  SOURCES ${images_tests}/acq_engine_tests.cpp
  LIBS capture_pipeline
  ENV FIXTURE_TREE=$<TARGET_FILE:fixture_tree>)
if(TARGET capture_engine_tests)
  target_include_directories(capture_engine_tests PRIVATE ${PROJECT_SOURCE_DIR}/consumer/tests
    ${PROJECT_SOURCE_DIR}/consumer/tests/fixture_producer)
  add_dependencies(capture_engine_tests fixture_tree)
  set_target_properties(capture_engine_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/engine_bin)
endif()

# The engine end to end through the system's producer over the virtual board (the producer's folder is
# searched).
if(TARGET TLVarnholt_SXN02)
  vh_add_test(capture_engine_end_to_end_tests LABEL capture
    SOURCES ${images_tests}/engine_end_to_end_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
    LIBS capture_pipeline vh_kdriver vh_registry
    ENV GENICAM_GENTL64_PATH=$<TARGET_FILE_DIR:TLVarnholt_SXN02>)
  add_dependencies(capture_engine_end_to_end_tests TLVarnholt_SXN02 znxlx64 znxsx05x64 clpdvarnholt clservhl)
endif()
