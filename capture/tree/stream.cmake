# The data-stream row's acquisition set-up and the model's acquisition commands, the sequence rows
# (loaded and recorded) with their operations, and the feature browsers of opened devices and streams.
set(stream_dir ${CMAKE_CURRENT_LIST_DIR}/impl/CoreApp/Model)
list(APPEND tree_sources
  ${stream_dir}/GenTLItemStreamAcquisition.cpp
  ${stream_dir}/GenTLModelStreams.cpp
  ${stream_dir}/GenTLModelSequences.cpp
  ${stream_dir}/ImageSequenceItem.cpp
  ${stream_dir}/StreamImageSequenceItem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resources/stream.qrc
)
list(APPEND tree_libs capture_pipeline capture_features capture_statusbar)
if(VH_BUILD_TESTS)
  include(${CMAKE_CURRENT_LIST_DIR}/tests/stream.cmake)
endif()
