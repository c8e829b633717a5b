# Sources compiled on their own in the unity build (see VH_UNITY_BUILD in CMakeLists.txt): each
# repeats a name that another source of its target also defines at file scope (a helper in an
# anonymous namespace, a static, a using-directive that makes two names meet), so the two cannot
# share a batch. Paths are relative to the project's root.
set(VH_UNITY_SOLO
  board/tests/sxn_flash_test.cpp
  capture/analysis/lineprofile/LineProfileModel.cpp
  capture/analysis/panels/AoiForm.cpp
  capture/tree/impl/Console/ConsoleFilterModel.cpp
  display/src/display_parameters.cpp
  imaging/codecs/tests/avi_reader_tests.cpp
  oslayer/src/os/vhl_spinlock.cpp
  platform/genicam/src/clprotocol/SerialLibraries.cpp
  platform/genicam/src/clprotocol/XmlCache.cpp
  platform/genicam/tests/callback_tests.cpp
  platform/kdriver/src/flash_spi.cpp
  producer/binding/tests/scripted/device_impl_cxp_test.cpp
  producer/framework/src/Device.cpp
  tools/sysinfo/src/SoftwareSections.cpp
  tools/zarniccapture/src/RecentFiles.cpp
  trace/lib/tests/trace_exit_test.cpp
)

# Targets compiled file by file: the imaging library's sources each keep many small helpers of
# the same names (look-ups, clamps, tables) at file scope.
set(VH_UNITY_OFF_TARGETS KrtZnx32)

# Marks the listed sources in every folder of the build, after all targets are declared.
function(vh_unity_exclusions)
  if(NOT CMAKE_UNITY_BUILD)
    return()
  endif()
  foreach(target IN LISTS VH_UNITY_OFF_TARGETS)
    if(TARGET ${target})
      set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
    endif()
  endforeach()
  set(folders ${PROJECT_SOURCE_DIR})
  set(pending ${PROJECT_SOURCE_DIR})
  while(pending)
    list(POP_FRONT pending folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    list(APPEND pending ${subfolders})
  endwhile()
  list(TRANSFORM VH_UNITY_SOLO PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE files)
  set_source_files_properties(${files} DIRECTORY ${folders} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
