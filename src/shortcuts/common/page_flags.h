// The two flags of every list the forge answers page by page; PageQuery sends their values.
#pragma once

#include "shortcuts/common/shortcut.h"

namespace qv::shortcuts {

inline const Flag kPageFlag{.name = "page",
                            .shorthand = "p",
                            .usage = "Page number",
                            .default_value = "1",
                            .integer = Flag::Range{1, cli::kNoMaximum}};
inline const Flag kLimitFlag{.name = "limit",
                             .shorthand = "l",
                             .usage = "Items per page",
                             .default_value = "20",
                             .integer = Flag::Range{1, cli::kNoMaximum}};

}  // namespace qv::shortcuts
