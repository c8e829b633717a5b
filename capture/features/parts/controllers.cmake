# The feature browser controllers: one browser over one node map with its refresh thread and
# filter, and the tabs of browsers over a GenTL module chain with the grabber-camera sync.
list(APPEND features_sources
  ${CMAKE_CURRENT_LIST_DIR}/../controllers/ModelRefresh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../controllers/FeatureBrowserFilterModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../controllers/FeatureBrowserController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../controllers/GenICamFeatureBrowserController.cpp
)
