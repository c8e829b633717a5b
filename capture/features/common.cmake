# What the feature browser shares with the image files and the analysis panels: the GenTL module
# types and the marking of an editor whose value is off its grid.
list(APPEND features_sources
  ${CMAKE_CURRENT_LIST_DIR}/common/GenTLModuleType.cpp
  ${CMAKE_CURRENT_LIST_DIR}/common/InvalidValueMarking.cpp
)
