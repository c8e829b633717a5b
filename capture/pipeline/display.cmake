# Display of the pipeline: the display library compiled in with its Qt renderer, the wrappers over
# its interface, the canvas a display draws on, and the display widget with its display thread.
set(display_dir ${CMAKE_CURRENT_LIST_DIR}/display)
list(APPEND pipeline_sources
  ${display_dir}/CQtFrameStore.cpp
  ${display_dir}/CKDLQtDevice.cpp
  ${display_dir}/CQtGraphicsDevice.cpp
  ${display_dir}/CQtGraphicsBackBuffer.cpp
  ${display_dir}/QtGraphicsBackEnd.cpp
  ${display_dir}/KdlStatus.cpp
  ${display_dir}/CKDLRaii.cpp
  ${display_dir}/CKDLDisplayRaii.cpp
  ${display_dir}/CKDLImageRaii.cpp
  ${display_dir}/CKDLCanvas.cpp
)
# The display widget stands on the images part (subject and observers, meters, pool, converter and
# pixel helpers).
if(TARGET capture_pipeline_images_headers)
  list(APPEND pipeline_sources ${display_dir}/CDisplay.cpp ${display_dir}/CDisplayMouse.cpp
    ${display_dir}/UnpackedCopy.cpp ${display_dir}/DisplayMemory.cpp)
endif()
add_library(capture_pipeline_display_headers INTERFACE)
target_include_directories(capture_pipeline_display_headers INTERFACE ${display_dir})
# kdl_objects: the display library's objects go into this library (the application carries the
# interface in its own build, with the plain-message exception family).
list(APPEND pipeline_libs capture_pipeline_display_headers kdl_objects vhl_lib consumer KivoApiHeaders
  KivoDeviceFactory)
