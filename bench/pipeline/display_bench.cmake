# The capture display: the display thread's work per frame beside memcpy, and the Qt renderer from
# Unlock to painted beside QImage::rgbSwapped and QPainter::drawImage.
find_package(Qt5 REQUIRED COMPONENTS Widgets)
if(TARGET capture_pipeline_images_headers)
  vh_add_bench(pipeline_display_thread SOURCES ${CMAKE_CURRENT_LIST_DIR}/display_thread_bench.cpp
    LIBS capture_pipeline vh_gfx)
endif()
vh_add_bench(pipeline_qt_renderer SOURCES ${CMAKE_CURRENT_LIST_DIR}/qt_renderer_bench.cpp LIBS capture_pipeline)
