# Read by cpack when it builds a package: the version text of the build it packages.
if(EXISTS "${CPACK_QUORVIK_VERSION_FILE}")
  file(STRINGS "${CPACK_QUORVIK_VERSION_FILE}" CPACK_PACKAGE_VERSION LIMIT_COUNT 1)
  set(CPACK_DEBIAN_PACKAGE_VERSION "${CPACK_PACKAGE_VERSION}")
  # The zip and the installer are named after it too (the Debian package names itself).
  if(CPACK_QUORVIK_VERSIONED_FILE_NAME)
    set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME}")
  endif()
endif()
