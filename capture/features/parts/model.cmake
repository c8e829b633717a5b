# The data side of the feature browser: feature records, the value cells of the tree, the tree
# model over one node map, and the auto-updaters that keep a frame grabber in step with its camera.
list(APPEND features_sources
  ${CMAKE_CURRENT_LIST_DIR}/../model/FeatureDataBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../model/IntegerData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../model/FloatData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../model/EnumData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../model/FeatureItemTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../model/ItemWrites.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../model/RefreshNodeCallback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../model/FeatureBrowserModelItem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../model/FeatureBrowserModelItemCategory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../model/FeatureBrowserModelItemInteger.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../model/FeatureBrowserModelItemEnum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../model/FeatureBrowserModelItemBoolean.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../model/FeatureBrowserModelItemFloat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../model/FeatureBrowserModelItemString.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../model/FeatureBrowserModelItemRegister.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../model/FeatureBrowserModelItemCommand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../model/ChangedRanges.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../model/FeatureBrowserModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../autoupdate/AutoUpdaterNodeCallbackBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../autoupdate/AutoUpdaterHeightNodeCallback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../autoupdate/AutoUpdaterScanTypeNodeCallback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../autoupdate/AutoUpdaterTapGeometryNodeCallback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../autoupdate/AutoUpdaterInterlacedNodeCallback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../autoupdate/AutoUpdaters.cpp
)
list(APPEND features_libs consumer GenApi)
