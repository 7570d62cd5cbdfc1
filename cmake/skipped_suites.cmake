# Test suites that cannot run in this build tree say so in one line each:
#
#   quorvik_skip_suite(<suite> "<why, and what installs the missing piece>")
#
# The configuration writes them to skipped-suites.txt in the build tree; scripts/report-skips
# lists them (and the tests ctest skipped at run time) at the end of `make test`, and fails the
# run when CI=true, so a missing install step cannot pass unnoticed.
set(QUORVIK_SKIPPED_SUITES_FILE ${CMAKE_BINARY_DIR}/skipped-suites.txt)
file(WRITE ${QUORVIK_SKIPPED_SUITES_FILE} "")

function(quorvik_skip_suite suite reason)
  string(REPLACE "\n" " " reason "${reason}")
  file(APPEND ${QUORVIK_SKIPPED_SUITES_FILE} "${suite}\t${reason}\n")
  message(STATUS "test suite ${suite} skipped: ${reason}")
endfunction()
