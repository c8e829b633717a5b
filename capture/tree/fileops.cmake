# The device tree's image-file rows and the model's file, configuration-file, software-trigger,
# filter and image-size operations.
set(fileops_dir ${CMAKE_CURRENT_LIST_DIR}/impl/CoreApp/Model)
list(APPEND tree_sources
  ${fileops_dir}/FileIcons.cpp
  ${fileops_dir}/FileItem.cpp
  ${fileops_dir}/GenTLModelFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resources/files.qrc
)
list(APPEND tree_libs capture_pipeline)
if(VH_BUILD_TESTS)
  include(${CMAKE_CURRENT_LIST_DIR}/tests/fileops.cmake)
endif()
