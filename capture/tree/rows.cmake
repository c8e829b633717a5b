# The device rows (producer, interface, device, with the device's register commands) and the
# register console with its command language. Headers are included from impl/.
add_library(capture_rows_headers INTERFACE)
target_include_directories(capture_rows_headers INTERFACE ${CMAKE_CURRENT_LIST_DIR}/impl)

set(rows_dir ${CMAKE_CURRENT_LIST_DIR}/impl)
# The command language alone, also compiled into its fuzz target.
set(regaccess_sources
  ${rows_dir}/CommandLine/CommandParser.cpp
  ${rows_dir}/CommandLine/RegisterAccessCommandParser.cpp
)
list(APPEND tree_sources
  ${regaccess_sources}
  ${rows_dir}/CommandLine/CommandLineHelp.cpp
  ${rows_dir}/CommandLine/CommandLineModel.cpp
  ${rows_dir}/CommandLine/CommandLineOutputView.cpp
  ${rows_dir}/CommandLine/CommandLineView.cpp
  ${rows_dir}/CommandLine/CommandLineController.cpp
  ${rows_dir}/CoreApp/Model/ModelItem.cpp
  ${rows_dir}/CoreApp/Model/GuiItem.cpp
  ${rows_dir}/CoreApp/Model/GenTLItem.cpp
  ${rows_dir}/CoreApp/Model/GenTLItemSystem.cpp
  ${rows_dir}/CoreApp/Model/GenTLItemInterface.cpp
  ${rows_dir}/CoreApp/Model/GenTLItemDevice.cpp
  ${rows_dir}/CoreApp/Model/GenTLItemDeviceRegisters.cpp
  ${rows_dir}/CoreApp/Model/RowIcons.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resources/rows.qrc
)
list(APPEND tree_libs consumer capture_rows_headers)
