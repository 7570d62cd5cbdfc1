# The Windows build (cross-compiled with cmake/mingw-w64-x86_64.cmake). Third-party libraries
# come from the prefix that scripts/windows-third-party builds from Debian's source packages;
# the toolchain file searches it. Both programs are linked statically, so that a user copies
# two files and needs no DLL but the system's own.
find_package(Threads REQUIRED)
find_package(CURL CONFIG REQUIRED)
find_library(YAML_CPP_STATIC NAMES libyaml-cpp.a REQUIRED)
find_path(YAML_CPP_INCLUDE yaml-cpp/yaml.h REQUIRED)
# libjq is linked (there is no system copy to load), with oniguruma for its regular expressions;
# libjq uses shlwapi for its module paths.
set(QUORVIK_LINK_JQ ON)
find_path(JQ_INCLUDE jq.h REQUIRED)
find_library(ONIG_STATIC NAMES libonig.a REQUIRED)
set(JQ_EXTRA_LIBRARIES ${ONIG_STATIC} shlwapi)
# nlohmann-json is header-only: the installed Debian header, linked into the prefix.
find_path(NLOHMANN_JSON_INCLUDE nlohmann/json.hpp REQUIRED)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${NLOHMANN_JSON_INCLUDE})

# Windows 10 or later; <windows.h> without the min/max macros and without winsock 1 (the
# dashboard's HTTP library brings winsock 2).
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN
                        YAML_CPP_STATIC_DEFINE)
add_link_options(-static)
# Every thread gets the 8 MiB of stack it has on Linux (Windows reserves 2 MiB by default): the
# nesting limits of the JSON readers, whose parsing and writing recurse, are sized for that.
add_link_options(-Wl,--stack,8388608)
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  add_link_options(-s)
endif()

# The Windows helpers both programs use: UTF-16 text, command lines, child processes.
file(GLOB WIN32_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/win32/*.cpp)
add_library(qv_win32 STATIC ${WIN32_SOURCES})
target_include_directories(qv_win32 PUBLIC ${CMAKE_SOURCE_DIR}/src)
