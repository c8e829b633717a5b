# Movie playback of image sequences: the movie, its controller and the player view with its form and
# icons. The sequence interface comes from the device tree's headers.
set(movie_dir ${CMAKE_CURRENT_LIST_DIR}/movie)
qt5_wrap_ui(movie_form ${movie_dir}/MediaPlayerForm.ui)
# The form is generated here alone, also should the library turn on AUTOUIC.
set_source_files_properties(${movie_dir}/MoviePlayerView.cpp PROPERTIES SKIP_AUTOUIC ON)
include_directories(${CMAKE_CURRENT_BINARY_DIR})
list(APPEND pipeline_sources
  ${movie_dir}/Movie.cpp
  ${movie_dir}/MovieController.cpp
  ${movie_dir}/MoviePlayerView.cpp
  ${movie_form}
  ${movie_dir}/resources/movie.qrc
)
list(APPEND pipeline_libs capture_rows_headers)
