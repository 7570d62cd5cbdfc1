if(TARGET showcase AND TARGET testforge)
  add_test(NAME demo_starts_and_stops
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/demo/check.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  set_tests_properties(demo_starts_and_stops PROPERTIES TIMEOUT 180)
endif()
