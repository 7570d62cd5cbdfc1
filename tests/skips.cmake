# The list of skipped suites that `make test` ends with (scripts/report-skips).
add_test(NAME skipped_suites_report COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/skips/check.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(skipped_suites_report PROPERTIES TIMEOUT 60)
