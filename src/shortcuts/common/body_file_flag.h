// --body-file, beside the --body of the commands that post a text: the text read from a file or
// from standard input, for a body too long or too awkward to quote on a command line.
#pragma once

#include "shortcuts/common/shortcut.h"

namespace qv::shortcuts {

inline const Flag kBodyFileFlag{
    .name = "body-file",
    .usage = "Read the body from a file, or \"-\" for standard input (instead of --body)",
    .command_line_only = true};

}  // namespace qv::shortcuts
