# The dashboard's own code in-process, for what no outside test can bring about (a thread that
# cannot be started). Built from the showcase sources, without its main and its page.
if(TARGET showcase)
  set(SHOWCASE_UNIT_SOURCES ${SHOWCASE_SOURCES})
  list(FILTER SHOWCASE_UNIT_SOURCES EXCLUDE REGEX "/src/showcase/main\\.cpp$")
  add_executable(showcase_unit_tests ${CMAKE_CURRENT_SOURCE_DIR}/showcase_unit/server_test.cpp
                                     ${SHOWCASE_UNIT_SOURCES})
  target_include_directories(showcase_unit_tests PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(showcase_unit_tests PRIVATE qv_text GTest::gtest GTest::gtest_main
                        nlohmann_json::nlohmann_json Threads::Threads)
  if(HTTPLIB_FOUND)
    target_link_libraries(showcase_unit_tests PRIVATE PkgConfig::HTTPLIB)
  else()
    target_include_directories(showcase_unit_tests SYSTEM PRIVATE ${HTTPLIB_INCLUDE_DIR})
  endif()
  gtest_discover_tests(showcase_unit_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 60)
endif()
