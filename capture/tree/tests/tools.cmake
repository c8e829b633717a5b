# Tests of the event managers, the event table and the I/O editor.
find_package(Qt5 COMPONENTS Test REQUIRED)
vh_add_test(capture_events_tests LABEL capture
  SOURCES ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp ${CMAKE_CURRENT_LIST_DIR}/event_manager_tests.cpp ${CMAKE_CURRENT_LIST_DIR}/event_table_tests.cpp
  LIBS capture_tree Qt5::Test)
target_include_directories(capture_events_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
vh_add_test(capture_io_layout_tests LABEL capture SOURCES ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp ${CMAKE_CURRENT_LIST_DIR}/io_layout_tests.cpp LIBS capture_tree Qt5::Test)
target_include_directories(capture_io_layout_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})

# Against the system's producer over the virtual board (the producer's folder is searched).
if(TARGET TLVarnholt_SXN02)
  vh_add_test(capture_tools_producer_tests LABEL capture
    SOURCES ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp ${CMAKE_CURRENT_LIST_DIR}/event_producer_tests.cpp ${CMAKE_CURRENT_LIST_DIR}/io_editor_tests.cpp
    LIBS capture_tree Qt5::Test vh_kdriver vh_registry znx_headers
    ENV GENICAM_GENTL64_PATH=$<TARGET_FILE_DIR:TLVarnholt_SXN02>)
  target_include_directories(capture_tools_producer_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  add_dependencies(capture_tools_producer_tests TLVarnholt_SXN02 znxlx64 znxsx01x64 znxsx05x64 znxsx13x64
    clpdvarnholt clservhl)
endif()
