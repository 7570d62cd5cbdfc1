// The two flags of every list the forge answers page by page; PageQuery sends their values.
#pragma once

#include "shortcuts/common/shortcut.h"

namespace qv::shortcuts {

inline const Flag kPageFlag{.Name = "page", .Short = "p", .Usage = "Page number", .Default = "1"};
inline const Flag kLimitFlag{
    .Name = "limit", .Short = "l", .Usage = "Items per page", .Default = "20"};

}  // namespace qv::shortcuts
