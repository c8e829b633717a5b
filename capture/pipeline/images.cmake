# Images of the pipeline: observers and subjects, the acquisition engine and its parameter lock, the
# meters, the pixel-format helpers, the converter and the conversion stage, the image pool.
set(images_dir ${CMAKE_CURRENT_LIST_DIR}/images)
list(APPEND pipeline_sources
  ${images_dir}/ImageSubject.cpp
  ${images_dir}/ImagePool.cpp
  ${images_dir}/ToImagePtr.cpp
  ${images_dir}/Pixel.cpp
  ${images_dir}/PixelFormatHelpers.cpp
  ${images_dir}/ImageConverter.cpp
  ${images_dir}/ImageConversion.cpp
  ${images_dir}/TLParamsLock.cpp
  ${images_dir}/AcqEngine.cpp
  ${images_dir}/Framerate.cpp
  ${images_dir}/ImageCounter.cpp
)
# The consumer library's throw-site helper names the raising function as the messages spell it.
include_directories(${PROJECT_SOURCE_DIR}/consumer/src)
add_library(capture_pipeline_images_headers INTERFACE)
target_include_directories(capture_pipeline_images_headers INTERFACE ${images_dir})
list(APPEND pipeline_libs capture_pipeline_images_headers KivoDeviceFactory consumer znxblx64 znxilx64
  vh_memory_budget)
