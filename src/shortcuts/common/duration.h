// The compact duration notation: "0s", "850ns", "12.5µs", "350.123456ms", "1.5s", "2m3.25s",
// "1h0m2s".
#pragma once

#include <chrono>
#include <string>

namespace qv::shortcuts {

std::string FormatDuration(std::chrono::nanoseconds d);

}  // namespace qv::shortcuts
