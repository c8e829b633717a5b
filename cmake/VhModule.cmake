# Helpers that every module folder uses to declare its tests.

# vh_add_test(<name> LABEL <module> SOURCES <files...> [LIBS <targets...>] [ENV <VAR=value...>])
# Builds one GoogleTest program and registers each of its test cases with CTest,
# labelled with the module's name. Cases are discovered when the tests run, so a
# sanitizer build does not run the programs at build time.
function(vh_add_test name)
  if(NOT VH_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} vh_testing GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT} ENVIRONMENT "VH_SOURCE_DIR=${CMAKE_SOURCE_DIR};${T_ENV}")
endfunction()

find_package(Threads REQUIRED)
