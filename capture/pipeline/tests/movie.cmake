# Tests of movie playback: the movie with its timer slot called directly, the controller publishing to
# an observer, and the player view driven by QTest.
find_package(Qt5 COMPONENTS Test REQUIRED)
vh_add_test(capture_movie_tests LABEL capture
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/movie_tests.cpp ${CMAKE_CURRENT_LIST_DIR}/movie_player_view_tests.cpp
          ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
  LIBS capture_pipeline capture_tree Qt5::Test)
