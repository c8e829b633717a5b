# Tests of the application-wide preferences.
vh_add_test(capture_prefs_tests LABEL capture
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/prefs_tests.cpp
  LIBS capture_preferences)

# Aravis's GenICam engine judges the description itself.
add_test(NAME capture_prefs_aravis
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/prefs_aravis.py
    ${PROJECT_SOURCE_DIR}/capture/shell/Preferences/resources/AppSettings.xml)
set_tests_properties(capture_prefs_aravis PROPERTIES LABELS capture TIMEOUT 60
  ENVIRONMENT ARAVIS_BINDING_DIR=${PROJECT_SOURCE_DIR}/platform/genicam/tests)
vh_test_environment(capture_prefs_aravis)
