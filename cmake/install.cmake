# Installation: both programs, the shell completion scripts where bash, zsh and fish look for
# them under the prefix, the man page; and a Debian package built with CPack.
if(WIN32)
  include(cmake/install_windows.cmake)
  return()
endif()
include(GNUInstallDirs)

set(COMPLETION_DIR ${CMAKE_BINARY_DIR}/completions)
add_custom_command(
  OUTPUT ${COMPLETION_DIR}/quorvik-cli ${COMPLETION_DIR}/_quorvik-cli ${COMPLETION_DIR}/quorvik-cli.fish
  COMMAND ${CMAKE_COMMAND} -E make_directory ${COMPLETION_DIR}
  COMMAND $<TARGET_FILE:quorvik-cli> completion bash > ${COMPLETION_DIR}/quorvik-cli
  COMMAND $<TARGET_FILE:quorvik-cli> completion zsh > ${COMPLETION_DIR}/_quorvik-cli
  COMMAND $<TARGET_FILE:quorvik-cli> completion fish > ${COMPLETION_DIR}/quorvik-cli.fish
  DEPENDS quorvik-cli
  COMMENT "Writing the shell completion scripts")
add_custom_target(completions ALL DEPENDS ${COMPLETION_DIR}/quorvik-cli)

install(TARGETS quorvik-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET showcase)
  install(TARGETS showcase RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${COMPLETION_DIR}/quorvik-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${COMPLETION_DIR}/_quorvik-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
install(FILES ${COMPLETION_DIR}/quorvik-cli.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
install(FILES ${CMAKE_SOURCE_DIR}/docs/quorvik-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvik-cli)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "quorvik-cli developers <dev@quorvik.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Command-line client and local dashboard for the Quorvik forge")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# Linked libraries are found by dpkg-shlibdeps; libcurl and libsecret are loaded at run time,
# so they are declared by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.74), libsecret-1-0, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "git, gnome-keyring")
set(CPACK_STRIP_FILES ON)
include(CPack)
