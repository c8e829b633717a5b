# Image files of the pipeline: BMP, TIFF, JPEG and RAW files, image sequences as folders of numbered
# files, and the RAW-file dialog with its form.
set(files_dir ${CMAKE_CURRENT_LIST_DIR}/files)
qt5_wrap_ui(files_form ${files_dir}/RawFileForm.ui)
# The form is generated here alone, also should the library turn on AUTOUIC.
set_source_files_properties(${files_dir}/RawFileView.cpp PROPERTIES SKIP_AUTOUIC ON)
list(APPEND pipeline_sources
  ${files_dir}/ImageFileNames.cpp
  ${files_dir}/ImageFileSave.cpp
  ${files_dir}/ImageFileLoad.cpp
  ${files_dir}/ImageFileWhole.cpp
  ${files_dir}/DecoderWarnings.cpp
  ${files_dir}/ImageSequenceFiles.cpp
  ${files_dir}/RawFileView.cpp
  ${files_form}
)
# The sequence files speak the device tree's in-memory sequence through its headers only: appending
# goes through an inline call in the caller, which links the tree. The dialog derives from its form,
# so users of its header see the form's header too.
add_library(capture_pipeline_files_headers INTERFACE)
target_include_directories(capture_pipeline_files_headers INTERFACE ${files_dir}
  ${PROJECT_SOURCE_DIR}/capture/tree/impl ${CMAKE_CURRENT_BINARY_DIR})
list(APPEND pipeline_libs capture_pipeline_files_headers vh_filereplace)
