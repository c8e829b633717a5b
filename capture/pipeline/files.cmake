# Image files of the pipeline: BMP, TIFF, JPEG and RAW files, image sequences as folders of numbered
# files, and the RAW-file dialog (its form compiled by uic).
set(files_dir ${CMAKE_CURRENT_LIST_DIR}/files)
list(APPEND pipeline_sources
  ${files_dir}/ReplacingFile.cpp
  ${files_dir}/ImageFileNames.cpp
  ${files_dir}/ImageFileSave.cpp
  ${files_dir}/ImageFileLoad.cpp
  ${files_dir}/ImageSequenceFiles.cpp
  ${files_dir}/RawFileView.cpp
  ${files_dir}/RawFileForm.ui
)
set(CMAKE_AUTOUIC ON)
# The sequence files speak the device tree's in-memory sequence through its headers only: appending
# goes through an inline call in the caller, which links the tree.
add_library(capture_pipeline_files_headers INTERFACE)
# The dialog derives from its form: users of its header see the form's header that uic writes.
target_include_directories(capture_pipeline_files_headers INTERFACE ${files_dir}
  ${PROJECT_SOURCE_DIR}/capture/tree/impl ${CMAKE_CURRENT_BINARY_DIR}/capture_pipeline_autogen/include)
list(APPEND pipeline_libs capture_pipeline_files_headers)
