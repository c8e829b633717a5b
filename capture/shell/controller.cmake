# The outside-tool launcher (the tools and their search folders, the started process and the thread
# that waits for it), the central controller with its handlers, and the program KivoCapture.
foreach(source launcher/UtilityTools.cpp launcher/WinProcess.cpp launcher/UtilityLauncher.cpp
               controller/TreeModel.cpp controller/KivoCaptureController.cpp
               controller/DeviceHandlers.cpp controller/SelectionHandlers.cpp controller/ToolHandlers.cpp
               controller/MenuHandlers.cpp controller/SettingsHandlers.cpp
               controller/DisplayHandlers.cpp controller/DisplayableWindows.cpp controller/FileHandlers.cpp
               controller/AcquisitionHandlers.cpp controller/FeatureBrowserPanes.cpp)
  list(APPEND shell_sources ${CMAKE_CURRENT_LIST_DIR}/${source})
endforeach()
# The image-sequence handlers.
list(APPEND shell_sources ${CMAKE_CURRENT_LIST_DIR}/controller/SequenceHandlers.cpp)
list(APPEND shell_libs consumer capture_app_globals capture_preferences capture_tree capture_pipeline
  capture_features capture_analysis vh_settings_save vh_filereplace)

# The program: everything but main lives in capture_shell, which the tests drive in-process.
add_executable(KivoCapture ${CMAKE_CURRENT_LIST_DIR}/app/main.cpp ${CMAKE_CURRENT_LIST_DIR}/app/app.qrc)
set_target_properties(KivoCapture PROPERTIES AUTORCC ON)
target_link_libraries(KivoCapture PRIVATE capture_shell)
