// The version text of this build, from the generated version.cpp (cmake/version.cmake): the
// project's version, with the git revision appended for builds between releases
// ("0.1.0+g1a2b3c4"), or "dev" when neither is known.
#pragma once

namespace qv::util {

extern const char* const Version;

}  // namespace qv::util
