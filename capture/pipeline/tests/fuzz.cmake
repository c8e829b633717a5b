# The pipeline's readers of outside files under libFuzzer: configuration files (".zgcf") loaded into
# node maps, and image files (BMP, TIFF, JPEG, RAW, stored sequences). Their corpora are replayed in
# every build.
set(pipeline_fuzz ${CMAKE_CURRENT_LIST_DIR})
if("capture/features" IN_LIST VH_MODULES)
  vh_add_fuzz(capture_configuration_file LABEL capture
    SOURCES ${pipeline_fuzz}/fuzz_configuration_file.cpp LIBS capture_pipeline
    CORPUS ${pipeline_fuzz}/corpus/configuration_file)
  foreach(target fuzz_replay_capture_configuration_file fuzz_capture_configuration_file)
    if(TARGET ${target})
      target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform/genicam/tests)
    endif()
  endforeach()
endif()
if(NOT VH_TSAN)
  vh_add_fuzz(capture_image_files LABEL capture
    SOURCES ${pipeline_fuzz}/fuzz_image_files.cpp LIBS capture_pipeline
    CORPUS ${pipeline_fuzz}/corpus/image_files)
endif()
