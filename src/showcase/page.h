// The dashboard page, embedded at build time from page/index.html and served unchanged.
#pragma once

#include <string_view>

namespace showcase {

std::string_view IndexHTML();

}  // namespace showcase
