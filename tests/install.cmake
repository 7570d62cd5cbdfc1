add_test(NAME install_into_prefix
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install/check.sh ${CMAKE_BINARY_DIR})
set_tests_properties(install_into_prefix PROPERTIES TIMEOUT 120)
