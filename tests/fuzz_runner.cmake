# scripts/run-fuzz (behind `make fuzz`) against stand-in fuzz targets, run twice in one tree.
add_test(NAME fuzz_runner COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_runner/check.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(fuzz_runner PROPERTIES TIMEOUT 60)
