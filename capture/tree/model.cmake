# The device tree's model with its mirror tree and the data-stream row, and connecting devices; the
# enumeration worker, the enumeration-in-progress row, the in-memory image sequence and the sequence
# recorder.
set(model_dir ${CMAKE_CURRENT_LIST_DIR}/impl/CoreApp/Model)
list(APPEND tree_sources
  ${model_dir}/ModelResources.cpp
  ${model_dir}/GenTLWorker.cpp
  ${model_dir}/RefreshItem.cpp
  ${model_dir}/HardwareNode.cpp
  ${model_dir}/GenTLItemStream.cpp
  ${model_dir}/GenTLModel.cpp
  ${model_dir}/GenTLModelConnection.cpp
  ${model_dir}/ImageSequence.cpp
  ${model_dir}/SequenceRecorderModel.cpp
  ${model_dir}/SequenceRecorderController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resources/model.qrc
)
list(APPEND tree_libs capture_pipeline capture_preferences)
