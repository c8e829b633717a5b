# The view side of the feature browser: the 64-bit spin box and the numeric feature editors.
list(APPEND features_sources
  ${CMAKE_CURRENT_LIST_DIR}/../editors/QLongLongValidator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../editors/QLongLongSpinBox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../editors/FeatureDelegateFloatView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../editors/FeatureDelegateIntegralView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../editors/EditorDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../editors/FeatureDelegate.cpp
)
list(APPEND features_libs vh_widgets)
