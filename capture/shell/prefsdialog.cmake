# The preferences dialog (Preferences): the settings browser over the preferences node map, built on
# the feature browser's model, filter, view and delegate.
foreach(source Preferences/PreferencesView.cpp Preferences/PreferencesController.cpp)
  list(APPEND shell_sources ${CMAKE_CURRENT_LIST_DIR}/${source})
endforeach()
list(APPEND shell_libs capture_preferences capture_features)
