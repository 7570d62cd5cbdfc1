# quorvik-cli mcp serve driven by the official MCP client library and by the MCP Inspector's
# command-line mode, its schemas compiled by a strict JSON Schema 2020-12 validator (npm
# @modelcontextprotocol/sdk, @modelcontextprotocol/inspector and ajv, pinned by
# tests/mcp/package-lock.json and installed by run.sh with npm ci), against the demonstration forge.
if(TARGET testforge)
  find_program(NODE_PROGRAM node)
  find_program(NPM_PROGRAM npm)
  if(NODE_PROGRAM AND NPM_PROGRAM)
    add_test(NAME mcp_client_library
             COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/mcp/run.sh
             WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/mcp)
    set_tests_properties(mcp_client_library PROPERTIES
      TIMEOUT 300
      ENVIRONMENT "QUORVIK_CLI_BIN=$<TARGET_FILE:quorvik-cli>;DEMO_FORGE_BIN=$<TARGET_FILE:testforge>")
  else()
    quorvik_skip_suite(mcp_client_library
                       "no MCP client to run: node or npm missing (scripts/install-deps installs them)")
  endif()
endif()
