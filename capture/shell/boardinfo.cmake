# The board information dialog (BoardInfo).
foreach(source BoardInfo/BoardInfoController.cpp BoardInfo/BoardInfoModel.cpp BoardInfo/BoardInfoView.cpp)
  list(APPEND shell_sources ${CMAKE_CURRENT_LIST_DIR}/${source})
endforeach()
list(APPEND shell_libs consumer)
