# The outside-tool launcher: the tools and their search folders, the started process and the
# thread that waits for it.
foreach(source launcher/UtilityTools.cpp launcher/WinProcess.cpp launcher/UtilityLauncher.cpp)
  list(APPEND shell_sources ${CMAKE_CURRENT_LIST_DIR}/${source})
endforeach()
list(APPEND shell_libs consumer)
