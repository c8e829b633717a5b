# File version notes: every deliverable carries an ELF note "Varnholt" with its version.
#
# The versions themselves are set here and nowhere else: every program and library carries the
# release's version, and a library whose own interface reports another version carries that one.
# The producer answers TL_INFO_VERSION with its version (vh_version_parts below), which the capture
# application's producer gates compare with what its event table, register console and I/O editor
# need. The fourth part of every version is VH_BUILD_NUMBER.
#
# vh_file_version(<target>) gives one program or library the note. Any target may call it, of
# either width: the note is compiled with the target's own flags. vh_file_version_all() (called
# once at the end of the top level) gives it to every program and shared library of the build that
# is not a test, fuzz or benchmark program.
set(VH_BUILD_NUMBER 0 CACHE STRING "Build number written into every file version note")
set(VH_FILE_VERSION_TEMPLATE ${CMAKE_SOURCE_DIR}/platform/fileversion/version_note.c.in)

# The release: KivoCapture's about text names it, and the GenTL producer carries it.
set(VH_RELEASE_VERSION 1.6.1)
# Libraries whose interface reports a version of their own (KRT_PARAM_VERSION of the imaging library).
set(VH_VERSION_KrtZnx32 4.6.7)

# The four parts (major, minor, patch, build number) of a deliverable's version, into <out>.
function(vh_version_parts target out)
  if(DEFINED VH_VERSION_${target})
    set(version ${VH_VERSION_${target}})
  else()
    set(version ${VH_RELEASE_VERSION})
  endif()
  string(REPLACE "." ";" parts "${version}")
  list(APPEND parts ${VH_BUILD_NUMBER})
  set(${out} ${parts} PARENT_SCOPE)
endfunction()

function(vh_file_version target)
  get_target_property(done ${target} VH_FILE_VERSION)
  if(done)
    return()
  endif()
  set(VH_NOTE_TARGET ${target})
  vh_version_parts(${target} parts)
  list(GET parts 0 VH_V0)
  list(GET parts 1 VH_V1)
  list(GET parts 2 VH_V2)
  list(GET parts 3 VH_V3)
  foreach(v VH_V0 VH_V1 VH_V2 VH_V3)
    if("${${v}}" STREQUAL "")
      set(${v} 0)
    endif()
  endforeach()
  set(out ${CMAKE_BINARY_DIR}/version_notes/${target}_version_note.c)
  configure_file(${VH_FILE_VERSION_TEMPLATE} ${out} @ONLY)
  target_sources(${target} PRIVATE ${out})
  set_target_properties(${target} PROPERTIES VH_FILE_VERSION ON)
endfunction()

function(_vh_file_version_dir dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    get_target_property(imported ${t} IMPORTED)
    if(imported OR t MATCHES "(_tests?$|^fuzz_|^bench_|_bench$|_test_|^test_)")
      continue()
    endif()
    vh_file_version(${t})
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _vh_file_version_dir(${sub})
  endforeach()
endfunction()

function(vh_file_version_all)
  _vh_file_version_dir(${CMAKE_SOURCE_DIR})
endfunction()
