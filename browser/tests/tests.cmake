# Tests of the feature-browser library, on the test display (xcb under xvfb).
#   browser_qt_host_tests  in a Qt program with its own application object
#   browser_plugin_tests   in a program without one, as in a host that is not a Qt program
#   browser_host_tests     a host program of plain XCB and GLib (no Qt) that loads the library
#                          with dlopen; xprop and xwininfo judge the hosted dialog
#   browser_exports        the library's dynamic symbols against its interface
set(browser_tests_dir ${CMAKE_CURRENT_LIST_DIR})
set(browser_test_includes ${PROJECT_SOURCE_DIR}/capture/features/tests)
set(browser_lsan LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/platform/gfx/tests/lsan.supp)

vh_add_test(browser_qt_host_tests LABEL browser SCREEN
  SOURCES ${browser_tests_dir}/qt_host_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
  LIBS KivoBrowser Qt5::Widgets Qt5::Test
  ENV QT_QPA_PLATFORM=xcb ${browser_lsan})
vh_add_test(browser_plugin_tests LABEL browser SCREEN
  SOURCES ${browser_tests_dir}/plugin_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/locale_test_main.cpp
  LIBS KivoBrowser Qt5::Widgets
  ENV QT_QPA_PLATFORM=xcb ${browser_lsan})
foreach(t browser_qt_host_tests browser_plugin_tests)
  if(TARGET ${t})
    target_include_directories(${t} PRIVATE ${browser_test_includes})
  endif()
endforeach()

find_package(PkgConfig REQUIRED)
pkg_check_modules(BROWSER_HOST REQUIRED IMPORTED_TARGET xcb glib-2.0)
vh_add_test(browser_host_tests LABEL browser SCREEN
  SOURCES ${browser_tests_dir}/host_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/locale_test_main.cpp
  LIBS GenApi PkgConfig::BROWSER_HOST ${CMAKE_DL_LIBS}
  ENV ${browser_lsan})
if(TARGET browser_host_tests)
  target_include_directories(browser_host_tests PRIVATE ${browser_test_includes} ${PROJECT_SOURCE_DIR}/browser/include
    ${PROJECT_SOURCE_DIR}/platform/winhost/tests)
  target_compile_definitions(browser_host_tests PRIVATE KIVOBROWSER_LIBRARY="$<TARGET_FILE:KivoBrowser>"
    VH_TEST_OUTPUT="${CMAKE_BINARY_DIR}/test-output")
  add_dependencies(browser_host_tests KivoBrowser)
  add_test(NAME browser_exports
    COMMAND ${browser_tests_dir}/check_exports.sh $<TARGET_FILE:KivoBrowser> ${PROJECT_SOURCE_DIR}/display/include/kdl.h)
  set_tests_properties(browser_exports PROPERTIES LABELS browser)
  vh_test_environment(browser_exports)
endif()
