# The credential store against a real Secret Service: gnome-keyring on a private session bus.
find_program(DBUS_RUN_SESSION dbus-run-session)
find_program(GNOME_KEYRING_DAEMON gnome-keyring-daemon)
find_program(SECRET_TOOL secret-tool)
find_program(DBUS_DAEMON dbus-daemon)
find_program(DBUS_MONITOR dbus-monitor)

add_executable(token_tool ${CMAKE_CURRENT_SOURCE_DIR}/keyring/token_tool.cpp)
target_link_libraries(token_tool PRIVATE quorvik_core)

add_executable(keyring_tests ${CMAKE_CURRENT_SOURCE_DIR}/keyring/keyring_test.cpp
                             ${CMAKE_CURRENT_SOURCE_DIR}/e2e/harness.cpp
                             ${CMAKE_CURRENT_SOURCE_DIR}/e2e/spawn.cpp)
target_include_directories(keyring_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(keyring_tests PRIVATE GTest::gtest GTest::gtest_main Threads::Threads)
if(TARGET testforge_lib)
  target_link_libraries(keyring_tests PRIVATE testforge_lib)
  target_compile_definitions(keyring_tests PRIVATE HAVE_TESTFORGE=1)
endif()
add_dependencies(keyring_tests token_tool quorvik-cli)
target_compile_definitions(keyring_tests PRIVATE
  QUORVIK_CLI_PATH="$<TARGET_FILE:quorvik-cli>"
  TOKEN_TOOL_PATH="$<TARGET_FILE:token_tool>"
  SYSTEM_PYTHON3="${SYSTEM_PYTHON3}"
  INSPECT_ITEMS_PATH="${CMAKE_CURRENT_SOURCE_DIR}/keyring/list_items.py")

if(DBUS_RUN_SESSION AND GNOME_KEYRING_DAEMON AND SECRET_TOOL AND DBUS_DAEMON AND DBUS_MONITOR
   AND SYSTEM_PYTHON3)
  add_test(NAME keyring
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/keyring/run_in_session.sh
                   $<TARGET_FILE:keyring_tests>)
  set_tests_properties(keyring PROPERTIES TIMEOUT 300)
else()
  quorvik_skip_suite(keyring "no Secret Service to test against: dbus-run-session, dbus-daemon, \
dbus-monitor, gnome-keyring-daemon, secret-tool or python3 missing (scripts/install-deps installs them)")
endif()
