# Read by cpack for each package it builds: the version text of the build it packages, and the
# layout of the Windows zip.
if(EXISTS "${CPACK_QUORVIK_VERSION_FILE}")
  file(STRINGS "${CPACK_QUORVIK_VERSION_FILE}" CPACK_PACKAGE_VERSION LIMIT_COUNT 1)
  set(CPACK_DEBIAN_PACKAGE_VERSION "${CPACK_PACKAGE_VERSION}")
  # The zip and the installer are named after it too (the Debian package names itself).
  if(CPACK_QUORVIK_VERSIONED_FILE_NAME)
    set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME}")
  endif()
endif()
# The Windows zip unpacks into one folder named like the installer's, without the version (that
# is in version.txt), so that an upgrade unpacked over it keeps the PATH entry of its bin folder.
if(CPACK_GENERATOR STREQUAL "ZIP" AND CPACK_PACKAGE_INSTALL_DIRECTORY)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGING_INSTALL_PREFIX "/${CPACK_PACKAGE_INSTALL_DIRECTORY}")
endif()
