# The dashboard program. It talks to quorvik-cli only through its command line, so it links
# nothing of quorvik_core.
# cpp-httplib: the packaged library where pkg-config knows it (Debian splits it into a header and
# a shared library), else the single-header form (so on Windows).
if(NOT WIN32)
  pkg_check_modules(HTTPLIB IMPORTED_TARGET cpp-httplib)
endif()
if(NOT HTTPLIB_FOUND)
  find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
endif()

# Platform code sits behind src/showcase/platform/system.h; each system brings its own side
# (platform/posix/, platform/windows/), as quorvik-cli's src/platform/ does.
if(WIN32)
  list(FILTER SHOWCASE_SOURCES EXCLUDE REGEX "/showcase/platform/posix/")
else()
  list(FILTER SHOWCASE_SOURCES EXCLUDE REGEX "/showcase/platform/windows/")
endif()

# The page is embedded byte for byte as a C++ array, regenerated whenever index.html changes.
set(SHOWCASE_PAGE ${CMAKE_SOURCE_DIR}/src/showcase/page/index.html)
set(SHOWCASE_PAGE_SOURCE ${CMAKE_BINARY_DIR}/generated/showcase/page_data.cpp)
add_custom_command(
  OUTPUT ${SHOWCASE_PAGE_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${SHOWCASE_PAGE} -DOUTPUT=${SHOWCASE_PAGE_SOURCE}
          -P ${CMAKE_SOURCE_DIR}/cmake/showcase_embed.cmake
  DEPENDS ${SHOWCASE_PAGE} ${CMAKE_SOURCE_DIR}/cmake/showcase_embed.cmake
  COMMENT "Embedding the dashboard page")

add_executable(showcase ${SHOWCASE_SOURCES} ${SHOWCASE_PAGE_SOURCE})
target_include_directories(showcase PRIVATE ${CMAKE_SOURCE_DIR}/src)
# The text helpers are the one library of quorvik-cli's that the dashboard links.
target_link_libraries(showcase PRIVATE qv_text nlohmann_json::nlohmann_json Threads::Threads)
if(HTTPLIB_FOUND)
  target_link_libraries(showcase PRIVATE PkgConfig::HTTPLIB)
else()
  target_include_directories(showcase SYSTEM PRIVATE ${HTTPLIB_INCLUDE_DIR})
endif()
if(WIN32)
  target_link_libraries(showcase PRIVATE qv_win32 ws2_32 bcrypt)
  # The whole queue the system allows, at the library's own listen(): Windows ignores a second
  # listen() (platform::WidenListenQueue).
  target_compile_definitions(showcase PRIVATE CPPHTTPLIB_LISTEN_BACKLOG=SOMAXCONN)
endif()
