# The Markdown manual, generated from the command tree at every build into build/manual; the
# test manual_is_up_to_date compares it with the checked-in docs/manual (`make manual` copies
# it there).
add_executable(quorvik-manual ${CMAKE_SOURCE_DIR}/tools/manual_main.cpp)
target_link_libraries(quorvik-manual PRIVATE quorvik_core)

set(MANUAL_DIR ${CMAKE_BINARY_DIR}/manual)
add_custom_command(
  OUTPUT ${MANUAL_DIR}/.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${MANUAL_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MANUAL_DIR}
  COMMAND $<TARGET_FILE:quorvik-manual> ${MANUAL_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${MANUAL_DIR}/.stamp
  DEPENDS quorvik-manual
  COMMENT "Writing the manual")
add_custom_target(manual_pages ALL DEPENDS ${MANUAL_DIR}/.stamp)
