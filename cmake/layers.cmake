# The layers of quorvik-cli: each is a static library of the folders named, linked with the
# layers its row names, and its sources see only the headers of its own folders and of those
# layers (each layer has an include root in the build tree, layers/<layer>/, holding a link to
# each folder it may use), so an include that the table does not allow does not build. The rows
# are those of the layer table in docs/architecture.md, lowest first.
#
# Input: CORE_SOURCES (every source of the program but its entry, commands/main.cpp, this
# system's side only).
# Output: the libraries qv_<layer>; quorvik_core, everything, for the programs and the tests.
set(QV_LAYERS
  "text|text|"
  "base|status util platform|text"
  "output|output|base text"
  "context|context|base text"
  "transfer|transfer|base text"
  "config|config|transfer output base text"
  "auth|auth|config transfer output base text"
  "client|client|auth config transfer output base text"
  "cli|cli|base text"
  "shortcuts|shortcuts|cli client auth context transfer output base text"
  "mcp|mcp|shortcuts cli client transfer output base text"
  "commands|commands|mcp shortcuts cli client auth config context transfer output base text")

foreach(entry ${QV_LAYERS})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 layer)
  list(GET parts 1 folders)
  list(GET parts 2 uses)
  separate_arguments(folders)
  separate_arguments(uses)
  set(QV_FOLDERS_${layer} ${folders})
  # The Windows helpers (their own library, cmake/windows.cmake) are visible to every layer.
  set(visible win32 ${folders})
  foreach(used ${uses})
    list(APPEND visible ${QV_FOLDERS_${used}})
  endforeach()
  set(root ${CMAKE_BINARY_DIR}/layers/${layer})
  file(MAKE_DIRECTORY ${root})
  foreach(folder ${visible})
    if(NOT EXISTS ${root}/${folder})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
    endif()
  endforeach()
  set(sources "")
  foreach(folder ${folders})
    set(part ${CORE_SOURCES})
    list(FILTER part INCLUDE REGEX "/src/${folder}/")
    list(APPEND sources ${part})
  endforeach()
  add_library(qv_${layer} STATIC ${sources})
  target_include_directories(qv_${layer} PRIVATE ${root})
  foreach(used ${uses})
    target_link_libraries(qv_${layer} PUBLIC qv_${used})
  endforeach()
  set(top ${layer})
endforeach()

add_library(quorvik_core INTERFACE)
target_link_libraries(quorvik_core INTERFACE qv_${top})
target_include_directories(quorvik_core INTERFACE ${CMAKE_SOURCE_DIR}/src)
