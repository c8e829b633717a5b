# The application-wide preferences (Preferences): the node map of the compiled-in description
# AppSettings.xml, its readers and persistence text. A library of its own (capture_preferences):
# the device tree reads the preferences, and the shell's controller builds on the device tree.
add_library(capture_preferences STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Preferences/PreferencesPort.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Preferences/resources/preferences.qrc)
set_target_properties(capture_preferences PROPERTIES AUTORCC ON POSITION_INDEPENDENT_CODE ON)
target_include_directories(capture_preferences PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(capture_preferences PUBLIC Qt5::Core GenApi)
if(VH_BUILD_TESTS)
  include(${CMAKE_CURRENT_LIST_DIR}/tests/prefs.cmake)
endif()
