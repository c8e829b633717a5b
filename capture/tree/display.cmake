# The window set of a row that shows images (display, status bar, analyses, conversion stage).
set(display_item_dir ${CMAKE_CURRENT_LIST_DIR}/impl/CoreApp/Model)
list(APPEND tree_sources ${display_item_dir}/DisplayableItem.cpp)
list(APPEND tree_libs capture_pipeline capture_analysis capture_statusbar)
if(VH_BUILD_TESTS)
  include(${CMAKE_CURRENT_LIST_DIR}/tests/display.cmake)
endif()
