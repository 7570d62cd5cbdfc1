// Finds the quorvik-cli executable that the dashboard starts for every run request.
#pragma once

#include <string>

namespace showcase {

// Looks beside the dashboard's own executable, then in its parent directory, then in the working
// directory and its parent, each time first for "quorvik-cli.exe" and then for "quorvik-cli".
// The first candidate whose file status can be read (a directory counts too) is returned as an
// absolute path; when there is none, the bare name "quorvik-cli" is returned, which the
// executable search path resolves at each start.
std::string FindCLIBinary();

}  // namespace showcase
