# The Windows programs under wine are a suite of their own, run by `make test-windows`
# (tests/windows/). This build names it among the skipped suites when the machine could not run
# it: without mingw-w64 or wine.
find_program(MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(WINE_PROGRAM wine)
if(NOT MINGW_CXX OR NOT WINE_PROGRAM)
  quorvik_skip_suite(wine "no Windows build to test: mingw-w64 or wine missing \
(scripts/install-deps windows installs them; make test-windows runs the suite)")
endif()
