# The Debian package of this build: its contents and a lintian run without errors or warnings.
add_test(NAME debian_package COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/package/check.sh ${CMAKE_BINARY_DIR})
set_tests_properties(debian_package PROPERTIES TIMEOUT 300)
