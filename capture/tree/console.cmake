# The message console (impl/Console): controller, severity filter, view and its form. It receives
# the records of the application's error reporter, so it is built where that reporter is.
if(TARGET capture_app_globals)
  set(console_dir ${CMAKE_CURRENT_LIST_DIR}/impl/Console)
  list(APPEND tree_sources
    ${console_dir}/ConsoleController.cpp
    ${console_dir}/ConsoleFilterModel.cpp
    ${console_dir}/ConsoleIcons.cpp
    ${console_dir}/ConsoleView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/resources/console.qrc
  )
  add_library(capture_console_headers INTERFACE)
  # The view's header includes its generated form.
  target_include_directories(capture_console_headers INTERFACE ${CMAKE_CURRENT_LIST_DIR}/impl
    ${CMAKE_CURRENT_BINARY_DIR}/capture_tree_autogen/include)
  list(APPEND tree_libs capture_app_globals capture_console_headers consumer)
endif()
