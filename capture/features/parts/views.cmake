# The view side of the feature browser: the 64-bit spin box and the numeric feature editors.
list(APPEND features_sources
  ${CMAKE_CURRENT_LIST_DIR}/../editors/QLongLongValidator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../editors/QLongLongSpinBox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../editors/FeatureDelegateFloatView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../editors/FeatureDelegateIntegralView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../editors/EditorDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../editors/FeatureDelegate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../views/QLineEditDefaultText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../views/FeatureBrowserView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../views/GlobalSettingsView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../resources/features.qrc
)
list(APPEND features_libs vh_widgets capture_app_globals)
