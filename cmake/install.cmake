# Installation: both programs (stripped), the shell completion scripts where bash, zsh and fish
# look for them under the prefix, the gzipped man pages, the copyright file and changelog; and a
# Debian package built with CPack.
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

# Programs are installed without their symbols and debug information, whether by `make install`,
# `cmake --install` or CPack; the build tree keeps them for debugging.
install(CODE "set(CMAKE_INSTALL_DO_STRIP TRUE)")
install(TARGETS quorvik-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET showcase)
  install(TARGETS showcase RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${COMPLETION_DIR}/quorvik-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${COMPLETION_DIR}/_quorvik-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
install(FILES ${COMPLETION_DIR}/quorvik-cli.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
# Man pages and changelog carry the version; cmake/version.cmake writes and gzips them.
install(FILES ${VERSION_DIR}/quorvik-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET showcase)
  install(FILES ${VERSION_DIR}/showcase.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/copyright ${VERSION_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvik-cli)
# The package takes the version text of the build (with the revision between releases), read
# when cpack runs, not when the tree was configured.
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_version.cmake)
set(CPACK_QUORVIK_VERSION_FILE ${VERSION_DIR}/version.txt)
set(CPACK_PACKAGE_CONTACT "quorvik-cli developers <dev@quorvik.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Command-line client and local dashboard for the Quorvik forge")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "quorvik-cli works with the REST API of a Quorvik code forge from the terminal:
repositories, issues (also in batches), pull requests, releases, branches, CI
builds, commits, milestones, labels, webhooks, organizations, users and search,
and raw API requests, with the login kept in the system keyring. Results are
written as JSON, YAML or an aligned table.
.
showcase is a small local web dashboard that runs the same commands from a
browser.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# Linked libraries are found by dpkg-shlibdeps; libcurl, libsecret and libjq are loaded at run time,
# so they are declared by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.74), libsecret-1-0, libjq1, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "git, gnome-keyring")
set(CPACK_STRIP_FILES ON)
include(CPack)
