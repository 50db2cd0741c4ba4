# The real mv_x played by the test input plugin on a large and a small picture at once: a program
# of its own, run by hand (not by ctest), since each run takes about 25 s.
if(TARGET mv_x AND TARGET mvx_driver)
  mv_benchmark(bench_player ${CMAKE_CURRENT_LIST_DIR}/PlayerBench.cpp)
  add_dependencies(bench_player mv_x mvx_driver)
  target_compile_definitions(bench_player PRIVATE MV_X_PROGRAM="$<TARGET_FILE:mv_x>"
    MV_PROGRAM_DIR="${MV_PROGRAM_DIR}" MV_DRIVER_PLUGINS="${CMAKE_BINARY_DIR}/tests/plugins")
endif()
