# The output benchmark program (bench/format.sh); built only when asked for.
add_executable(bench_format EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/bench_format.cpp)
target_link_libraries(bench_format PRIVATE quorvik_core)
