# Works out the version text and writes the files that carry it. Runs at configure time and at
# every build (cmake -P), so a new commit shows without configuring again; each file is written
# only when its content changes, so an unchanged version rebuilds and relinks nothing.
#
# The version is the project's, set by project(VERSION) in CMakeLists.txt. A build from a git
# working copy whose HEAD is not the release commit (the one tagged v<version>) appends the
# revision it was built from, as in 0.1.0+g1a2b3c4. Without git or a .git entry in the source
# directory (a source tarball) the version stands alone; "dev" only when no version is set.
#
# Input:  -DVERSION=<project version> -DSOURCE_DIR=<source tree> -DOUTPUT_DIR=<directory>
# Output: version.txt (the text and a line break), version.cpp (qv::util::Version), the man pages
#         docs/*.1 naming the version, and gzipped, changelog.gz (the Debian package's
#         changelog, with an entry for a build between releases).
cmake_minimum_required(VERSION 3.20)

set(revision "")
set(revision_date "")
find_program(GIT_PROGRAM git)
if(GIT_PROGRAM AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_PROGRAM}" -C "${SOURCE_DIR}" rev-parse --short=7 HEAD
                  OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(failed)
    set(revision "")
  endif()
  if(revision)
    execute_process(COMMAND "${GIT_PROGRAM}" -C "${SOURCE_DIR}" tag --points-at HEAD
                            --list "v${VERSION}"
                    OUTPUT_VARIABLE release_tag OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND "${GIT_PROGRAM}" -C "${SOURCE_DIR}" log -1 --format=%cD HEAD
                    OUTPUT_VARIABLE revision_date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(release_tag)
      set(revision "")
    endif()
  endif()
endif()

if(VERSION STREQUAL "")
  set(text "dev")
else()
  set(text "${VERSION}")
endif()
if(revision)
  string(APPEND text "+g${revision}")
endif()

# Writes `content` to `path` unless the file already holds exactly that. With GZIP, beside it
# `path`.gz as well, gzipped with maximum compression and no name or time stamp inside (so the
# same text always gives the same bytes), made again whenever the text is written.
function(write_if_changed path content)
  cmake_parse_arguments(arg "GZIP" "" "" ${ARGN})
  if(EXISTS "${path}" AND (NOT arg_GZIP OR EXISTS "${path}.gz"))
    file(READ "${path}" old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${content}")
  if(arg_GZIP)
    execute_process(COMMAND gzip -9nc "${path}" OUTPUT_FILE "${path}.gz" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "gzip ${path} failed")
    endif()
  endif()
endfunction()

file(MAKE_DIRECTORY "${OUTPUT_DIR}")
write_if_changed("${OUTPUT_DIR}/version.txt" "${text}\n")
write_if_changed("${OUTPUT_DIR}/version.cpp" "\
// Written by cmake/version.cmake: the version text of this build.
#include \"util/version.h\"

namespace qv::util {

const char* const Version = \"${text}\";

}  // namespace qv::util
")

set(QUORVIK_VERSION "${text}")
foreach(page quorvik-cli.1 showcase.1)
  file(READ "${SOURCE_DIR}/docs/${page}" source)
  string(CONFIGURE "${source}" source @ONLY)
  write_if_changed("${OUTPUT_DIR}/${page}" "${source}" GZIP)
endforeach()

# The package's changelog: the released versions, and above them an entry for this build when
# it lies between releases (dated by its commit, so the same revision gives the same file).
file(READ "${SOURCE_DIR}/packaging/debian/changelog" changelog)
if(revision)
  if(revision_date STREQUAL "")
    string(TIMESTAMP revision_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  endif()
  set(changelog "quorvik-cli (${text}) unstable; urgency=medium\n\n  * Build of revision ${revision}, after version ${VERSION}.\n\n -- quorvik-cli developers <dev@quorvik.example>  ${revision_date}\n\n${changelog}")
endif()
write_if_changed("${OUTPUT_DIR}/changelog" "${changelog}" GZIP)
