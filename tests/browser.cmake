# The dashboard in a real browser: headless Chromium driven by playwright-core, against the real
# showcase and quorvik-cli and the demonstration forge.
if(TARGET showcase AND TARGET testforge)

  find_program(NODE_PROGRAM node)
  find_program(NPM_PROGRAM npm)
  find_program(CHROMIUM_PROGRAM chromium)
  if(NODE_PROGRAM AND NPM_PROGRAM AND CHROMIUM_PROGRAM)
    set(BROWSER_ARTIFACTS ${CMAKE_CURRENT_BINARY_DIR}/browser-artifacts)
    add_test(NAME showcase_browser
             COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/browser/run.sh
             WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/browser)
    set_tests_properties(showcase_browser PROPERTIES
      TIMEOUT 300
      ENVIRONMENT "SHOWCASE_BIN=$<TARGET_FILE:showcase>;QUORVIK_CLI_BIN=$<TARGET_FILE:quorvik-cli>;DEMO_FORGE_BIN=$<TARGET_FILE:testforge>;CHROMIUM_BIN=${CHROMIUM_PROGRAM};ARTIFACT_DIR=${BROWSER_ARTIFACTS}")
  else()
    quorvik_skip_suite(showcase_browser
                       "no browser to drive: node, npm or chromium missing (scripts/install-deps installs them)")
  endif()
endif()
