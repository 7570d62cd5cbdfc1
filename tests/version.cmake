# cmake/version.cmake, which gives the build its version text, on small source trees.
add_test(NAME version_text COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/version/check.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(version_text PROPERTIES TIMEOUT 60)
