# The layers of quorvik-cli, lowest first: each is a static library of the folders named, and it
# links only the layer below it (and so every layer under that). A layer's sources see only the
# headers of its own folders and of the layers below: each layer has an include root in the build
# tree (layers/<layer>/) holding a link to each of those folders, so an include against the
# direction does not build.
#
# Input: CORE_SOURCES (every source of the program but main.cpp, this system's side only).
# Output: the libraries qv_<layer>; quorvik_core, everything, for the programs and the tests.
set(QV_LAYERS
  "text:text"
  "base:util platform"
  "output:output"
  "context:context"
  "transfer:transfer"
  "config:config"
  "auth:auth"
  "client:client"
  "cli:cli"
  "shortcuts:shortcuts"
  "mcp:mcp"
  "commands:commands")
# The Windows helpers (their own library, cmake/windows.cmake) are visible to every layer.
set(QV_LAYER_VISIBLE win32)

set(below "")
foreach(entry ${QV_LAYERS})
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 layer)
  list(GET parts 1 folders)
  separate_arguments(folders)
  list(APPEND QV_LAYER_VISIBLE ${folders})
  set(root ${CMAKE_BINARY_DIR}/layers/${layer})
  file(MAKE_DIRECTORY ${root})
  foreach(folder ${QV_LAYER_VISIBLE})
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
  target_include_directories(qv_${layer} PUBLIC ${root})
  if(below)
    target_link_libraries(qv_${layer} PUBLIC qv_${below})
  endif()
  set(below ${layer})
endforeach()

add_library(quorvik_core INTERFACE)
target_link_libraries(quorvik_core INTERFACE qv_${below})
target_include_directories(quorvik_core INTERFACE ${CMAKE_SOURCE_DIR}/src)
