# The stand-in forge is built on Debian's compiled cpp-httplib library.
if(TARGET testforge_lib)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  target_link_libraries(testforge_lib PUBLIC PkgConfig::HTTPLIB)
endif()
