# The Windows package: both programs in bin\, the PowerShell completion script, the README, the
# copyright file and version.txt (the version text of the build) beside it, as a zip that
# unpacks into a folder quorvik-cli\ and as an NSIS installer that can put bin\ on the PATH (its
# options page asks: not at all, for all users or for the current user).
#
# The completion script is written by the Linux build's quorvik-cli (QUORVIK_HOST_BUILD): the
# build machine cannot run the Windows program, and both write the same bytes from the same code
# (the wine tests compare them).
install(TARGETS quorvik-cli showcase RUNTIME DESTINATION bin)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/debian/copyright
              ${VERSION_DIR}/version.txt DESTINATION .)
if(QUORVIK_HOST_BUILD)
  set(POWERSHELL_COMPLETION ${CMAKE_BINARY_DIR}/completions/quorvik-cli.ps1)
  add_custom_command(
    OUTPUT ${POWERSHELL_COMPLETION}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/completions
    COMMAND ${QUORVIK_HOST_BUILD}/quorvik-cli completion powershell > ${POWERSHELL_COMPLETION}
    DEPENDS ${QUORVIK_HOST_BUILD}/quorvik-cli
    COMMENT "Writing the PowerShell completion script")
  # Made for packaging (`make package-windows`), so that `make windows` needs no Linux build.
  add_custom_target(completions DEPENDS ${POWERSHELL_COMPLETION})
  install(FILES ${POWERSHELL_COMPLETION} DESTINATION .)
endif()

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_NAME quorvik-cli)
set(CPACK_PACKAGE_VENDOR "quorvik-cli developers")
# The version text of the build (with the revision between releases), read when cpack runs.
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_version.cmake)
set(CPACK_QUORVIK_VERSION_FILE ${VERSION_DIR}/version.txt)
set(CPACK_QUORVIK_VERSIONED_FILE_NAME ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Command-line client and local dashboard for the Quorvik forge")
set(CPACK_SYSTEM_NAME windows-x64)
# The installer's folder, and the one folder the zip unpacks into (see cpack_version.cmake).
set(CPACK_PACKAGE_INSTALL_DIRECTORY quorvik-cli)
set(CPACK_NSIS_DISPLAY_NAME quorvik-cli)
set(CPACK_NSIS_PACKAGE_NAME quorvik-cli)
# 64-bit programs go to "Program Files", not to "Program Files (x86)".
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
# bin\ on PATH when the user asks for it, and taken off it again by the uninstaller.
set(CPACK_NSIS_MODIFY_PATH ON)
include(CPack)
