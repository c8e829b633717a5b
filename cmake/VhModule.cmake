# Helpers that every module folder uses to declare its libraries and tests.

# vh_width_name(<var> <base>): the name of a library that is built in both widths, for the
# width being built: vhtl gives vhtlx64, or vhtlw32 in the 32-bit configuration (VH_W32).
function(vh_width_name var base)
  if(VH_W32)
    set(${var} ${base}w32 PARENT_SCOPE)
  else()
    set(${var} ${base}x64 PARENT_SCOPE)
  endif()
endfunction()

# Options for the test programs' own sources only (scripts/test gives -Og: the libraries under
# test keep the configuration's optimisation, and the test code compiles in about half the time).
set(VH_TEST_COMPILE_OPTIONS "" CACHE STRING "Extra compile options of test and corpus-replay programs")

# Each test program runs as one CTest test (a process per program): starting a sanitized
# program costs most of a second of processor time, which a process per case paid about 3,600
# times a run. VH_TEST_EACH_CASE=ON registers each case on its own instead (handy while working on
# one case: ctest -R names it); CTest then discovers the cases when the tests run.
option(VH_TEST_EACH_CASE "Register each GoogleTest case as a CTest test of its own" OFF)

# The longest test programs, longest first. They start first, in this order: a fresh clone has no
# timings of an earlier run, and CTest would otherwise start them in the order they are declared,
# so that one of them could be left running alone at the end of a run while the cores idle.
set(VH_LONG_TESTS
  capture_display_tests znx_event_contract_tests capture_assembled_tests board_tests
  kivo_shared_producer_tests kdl_pipeline_tests capture_image_files_tests sysinfo_tests
  znx_random_ops_tests tl_gentl_consumer_tests tl_binding_tests krt_avi_tests krt_core_tests
  znx_board_tests krt_jpeg_tests krt_codec_tests)

# The environment of every test: what a machine happens to have installed must not change what a
# test loads. The tests draw with Qt's raster engine and the software surfaces of platform/gfx, so
# Qt's xcb platform loads no OpenGL integration (on a machine with Mesa it would load the GL driver
# and unload it before the leak check, which then finds that driver's allocations in an unknown
# module); the generic theme, the compose input method and no style override keep a desktop's theme,
# input-method and style plug-ins out of a test started from that desktop.
set(VH_TEST_ENVIRONMENT QT_XCB_GL_INTEGRATION=none QT_QPA_PLATFORMTHEME=generic QT_IM_MODULE=compose
  QT_STYLE_OVERRIDE=)

# vh_test_environment(<test>...): gives tests registered with add_test the environment above.
# Every test registered in a module's folder calls it (the test_environment test checks that).
function(vh_test_environment)
  set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT ${VH_TEST_ENVIRONMENT})
endfunction()

# vh_add_test(<name> LABEL <module> SOURCES <files...> [LIBS <targets...>] [ENV <VAR=value...>]
#             [TIMEOUT <seconds>] [ALONE <case>] [SERIAL] [SCREEN])
# Builds one GoogleTest program and registers it with CTest, labelled with the module's name.
# Where VH_TEST_LOCALE names a locale, the program is registered a second time, as <name>_<language>
# (de_DE for de_DE.UTF-8), with LANG and LC_ALL set to it (not when each case is a test of its own).
# TIMEOUT bounds one case when each case runs on its own, else the whole program.
# ALONE names a case (suite.name) that runs in a process of its own, as its own CTest test: one
# whose program sets itself up differently when started for that case alone.
# SERIAL runs the program alone. SCREEN: the program captures or drives the whole screen; it runs
# on an X display of its own (vh_own_display) where Xvfb is installed, else alone on the shared
# test display.
function(vh_add_test name)
  if(NOT VH_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "SERIAL;SCREEN" "LABEL;TIMEOUT;ALONE" "SOURCES;LIBS;ENV" ${ARGN})
  # The 32-bit configuration builds the tests of the 32-bit deliverables' modules only; the
  # stand-ins they run on (registry, virtual board) are tested in the 64-bit build.
  if(VH_W32 AND NOT T_LABEL IN_LIST VH_W32_TEST_LABELS)
    return()
  endif()
  # The ThreadSanitizer configuration builds the tests it runs only: those of the threaded modules.
  if(VH_TSAN AND NOT T_LABEL IN_LIST VH_TSAN_TEST_LABELS)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 900) # the whole program
    if(VH_TEST_EACH_CASE)
      set(T_TIMEOUT 300) # one case
    endif()
  endif()
  if(VH_TSAN)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3") # ThreadSanitizer runs many times slower
  endif()
  # The Qt main that many test programs name among their sources is compiled once for all.
  set(qt_main ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp)
  set(shared_objects)
  if(qt_main IN_LIST T_SOURCES AND TARGET vh_qt_test_main)
    list(REMOVE_ITEM T_SOURCES ${qt_main})
    list(APPEND shared_objects vh_qt_test_main)
  endif()
  # Likewise the main of programs that take the locale of their environment.
  set(locale_main ${PROJECT_SOURCE_DIR}/platform/testing/src/locale_test_main.cpp)
  if(locale_main IN_LIST T_SOURCES AND TARGET vh_locale_test_main)
    list(REMOVE_ITEM T_SOURCES ${locale_main})
    list(APPEND shared_objects vh_locale_test_main)
  endif()
  if(VH_SANITIZE)
    list(APPEND shared_objects vh_asan_defaults)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${VH_TEST_COMPILE_OPTIONS})
  target_link_libraries(${name} PRIVATE ${shared_objects} ${T_LIBS} vh_testing GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  set(labels ${T_LABEL})
  if(VH_W32)
    list(APPEND labels w32)
  endif()
  # The test's environment goes in front of the program as an `env` launcher; values may hold spaces.
  set(launcher env VH_SOURCE_DIR=${CMAKE_SOURCE_DIR} ${T_ENV})
  if(T_SCREEN)
    vh_own_display(launcher screen_serial ${launcher})
    if(screen_serial)
      set(T_SERIAL TRUE)
    endif()
  endif()
  if(NOT VH_TEST_EACH_CASE)
    set(tests ${name})
    set(filter)
    if(T_ALONE)
      add_test(NAME ${name}/${T_ALONE} COMMAND ${launcher} $<TARGET_FILE:${name}> --gtest_filter=${T_ALONE})
      list(APPEND tests ${name}/${T_ALONE})
      set(filter --gtest_filter=-${T_ALONE})
    endif()
    add_test(NAME ${name} COMMAND ${launcher} $<TARGET_FILE:${name}> ${filter})
    # The same program again under the folder's second locale (VH_TEST_LOCALE, set by the top-level
    # CMakeLists.txt), its environment in front of the test's own.
    set(twins)
    if(VH_TEST_LOCALE)
      # A program whose main does not take its environment's locale would run its twin in the C
      # locale and pass without testing anything.
      if(NOT vh_qt_test_main IN_LIST shared_objects AND NOT vh_locale_test_main IN_LIST shared_objects)
        message(FATAL_ERROR "${name} runs a second time under ${VH_TEST_LOCALE}: its main must take the "
          "environment's locale (name platform/testing/src/locale_test_main.cpp or qt_test_main.cpp among its sources)")
      endif()
      string(REGEX REPLACE "[.@].*" "" suffix ${VH_TEST_LOCALE})
      # VH_TEST_LOCALE: the test mains of platform/testing fail where the program does not run under it.
      set(locale_launcher env LANG=${VH_TEST_LOCALE} LC_ALL=${VH_TEST_LOCALE} VH_TEST_LOCALE=${VH_TEST_LOCALE} ${launcher})
      if(T_ALONE)
        add_test(NAME ${name}_${suffix}/${T_ALONE}
          COMMAND ${locale_launcher} $<TARGET_FILE:${name}> --gtest_filter=${T_ALONE})
        list(APPEND twins ${name}_${suffix}/${T_ALONE})
      endif()
      add_test(NAME ${name}_${suffix} COMMAND ${locale_launcher} $<TARGET_FILE:${name}> ${filter})
      list(APPEND twins ${name}_${suffix})
    endif()
    set_tests_properties(${tests} ${twins} PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT} RUN_SERIAL ${T_SERIAL})
    vh_test_environment(${tests} ${twins})
    list(FIND VH_LONG_TESTS ${name} long_rank)
    if(long_rank GREATER_EQUAL 0)
      list(LENGTH VH_LONG_TESTS long_count)
      math(EXPR cost "1000 * (${long_count} - ${long_rank})")
      set_tests_properties(${name} PROPERTIES COST ${cost})
    endif()
    return()
  endif()
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} RUN_SERIAL ${T_SERIAL})
  # gtest_discover_tests flattens a list value into its other properties, so a script run after
  # its own sets the list properties of the discovered cases: the environment, and both labels of
  # the 32-bit build's cases.
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${script} "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\"\n    ENVIRONMENT \"${VH_TEST_ENVIRONMENT}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

find_package(Threads REQUIRED)

# vh_own_display(<command-var> <serial-var> <command...>): a test command that captures or drives
# the whole screen. Where Xvfb is installed the command runs on an X display of its own
# (platform/testing/scripts/own_display.sh) and the test may run beside the others: <serial-var>
# is set to FALSE. Else the command is left as it is and <serial-var> to TRUE (the test then needs
# the shared test display to itself).
find_program(VH_XVFB Xvfb)
function(vh_own_display command_var serial_var)
  if(VH_XVFB)
    set(${command_var} ${PROJECT_SOURCE_DIR}/platform/testing/scripts/own_display.sh ${ARGN} PARENT_SCOPE)
    set(${serial_var} FALSE PARENT_SCOPE)
  else()
    set(${command_var} ${ARGN} PARENT_SCOPE)
    set(${serial_var} TRUE PARENT_SCOPE)
  endif()
endfunction()

# vh_add_fuzz(<name> LABEL <module> SOURCES <harness> <files...> [LIBS <targets...>] CORPUS <dir>)
# A fuzz target defines LLVMFuzzerTestOneInput in its first source (the harness). With
# -DVH_FUZZ=ON and clang it is built as a libFuzzer program (fuzz_<name>), and the whole
# project is instrumented (see the top-level CMakeLists.txt). In every build it is also
# linked with a small driver that replays each file of the seed corpus, registered as a
# test, so that the ordinary build keeps the corpus passing.
option(VH_FUZZ "Build libFuzzer targets and instrument the whole project for them (clang only)" OFF)
function(vh_add_fuzz name)
  cmake_parse_arguments(F "" "LABEL;CORPUS" "SOURCES;LIBS" ${ARGN})
  # The ThreadSanitizer pass runs no corpus: the replay is single-threaded and checked by ASan.
  if(VH_BUILD_TESTS AND NOT VH_TSAN)
    add_executable(fuzz_replay_${name} ${F_SOURCES})
    target_compile_options(fuzz_replay_${name} PRIVATE ${VH_TEST_COMPILE_OPTIONS})
    target_link_libraries(fuzz_replay_${name} PRIVATE vh_fuzz_replay_main ${F_LIBS})
    if(VH_SANITIZE)
      target_link_libraries(fuzz_replay_${name} PRIVATE vh_asan_defaults)
    endif()
    add_test(NAME fuzz_replay_${name} COMMAND fuzz_replay_${name} ${F_CORPUS})
    set(labels ${F_LABEL} fuzz)
    if(VH_W32)
      list(APPEND labels w32)
    endif()
    set_tests_properties(fuzz_replay_${name} PROPERTIES LABELS "${labels}" TIMEOUT 300)
    vh_test_environment(fuzz_replay_${name})
  endif()
  if(VH_FUZZ AND NOT VH_W32)
    add_executable(fuzz_${name} ${F_SOURCES})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS})
    list(GET F_SOURCES 0 harness)
    get_filename_component(harness ${harness} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY VH_FUZZ_TARGETS "fuzz_${name}")
    set_property(GLOBAL APPEND PROPERTY VH_FUZZ_MANIFEST "fuzz_${name}\t${F_CORPUS}\t${harness}")
  endif()
endfunction()

# Writes fuzz_targets.tsv into the build folder (target, corpus folder, harness source; one
# target a line) for scripts/fuzz, and adds fuzz_all, which builds every fuzz target.
function(vh_fuzz_manifest)
  get_property(targets GLOBAL PROPERTY VH_FUZZ_TARGETS)
  get_property(lines GLOBAL PROPERTY VH_FUZZ_MANIFEST)
  list(JOIN lines "\n" text)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz_targets.tsv "${text}\n")
  add_custom_target(fuzz_all DEPENDS ${targets})
endfunction()
