#include "cli/flag.h"

#include "text/text.h"

namespace qv::cli {

// Any text but the words of true counts as false without complaint.
bool BoolDefault(const Flag& flag) { return text::ParseBool(flag.default_value).value_or(false); }

}  // namespace qv::cli
