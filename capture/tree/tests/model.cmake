# Tests of the device tree's model: the image sequence and the sequence recorder.
find_package(Qt5 COMPONENTS Test REQUIRED)
set(model_tests_dir ${CMAKE_CURRENT_LIST_DIR})

vh_add_test(capture_recorder_tests LABEL capture
  SOURCES ${model_tests_dir}/recorder_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
  LIBS capture_tree Qt5::Test)

# Not in the ThreadSanitizer build: the worker is a QThread, and Qt (not instrumented) orders its
# posted events and QThread::wait with futexes the sanitizer cannot see, so it reports races on
# Qt's own event objects and on whatever the two threads hand over through them. The data the
# threads share (the factory's device list) is guarded by the factory's mutex, which the consumer's
# own ThreadSanitizer tests cover; the recorder's cross-thread path runs in that build above.
# The model, the enumeration worker, the refresh row and connecting devices over copies of the
# consumer's tree fixture.
# Built into a folder of its own: producer discovery searches the program's folder, which must not
# hold the system's producer.
if(NOT VH_TSAN)
  vh_add_test(capture_model_tests LABEL capture
    SOURCES ${model_tests_dir}/worker_tests.cpp ${model_tests_dir}/model_tests.cpp
            ${model_tests_dir}/connection_tests.cpp
            ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
    LIBS capture_tree Qt5::Test
    ENV FIXTURE_TREE=$<TARGET_FILE:fixture_tree>)
endif()
if(TARGET capture_model_tests)
  target_include_directories(capture_model_tests PRIVATE
    ${PROJECT_SOURCE_DIR}/consumer/tests ${PROJECT_SOURCE_DIR}/consumer/tests/fixture_producer)
  set_target_properties(capture_model_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/model_bin)
  add_dependencies(capture_model_tests fixture_tree)
endif()

# The first tree from the system's producer over the virtual board, and connecting its devices (its
# worker is the same QThread: not in the ThreadSanitizer build either, for the reason above).
if(TARGET TLVarnholt_SXN02 AND NOT VH_TSAN)
  vh_add_test(capture_model_producer_tests LABEL capture
    SOURCES ${model_tests_dir}/model_producer_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
    LIBS capture_tree Qt5::Test vh_registry
    ENV GENICAM_GENTL64_PATH=$<TARGET_FILE_DIR:TLVarnholt_SXN02>)
  if(TARGET capture_model_producer_tests)
    target_include_directories(capture_model_producer_tests PRIVATE ${PROJECT_SOURCE_DIR}/consumer/tests)
    add_dependencies(capture_model_producer_tests TLVarnholt_SXN02 znxlx64 znxsx01x64 znxsx05x64 znxsx13x64
      clpdvarnholt clservhl)
  endif()
endif()
