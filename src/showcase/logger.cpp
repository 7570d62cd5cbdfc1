#include "showcase/logger.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#include "showcase/platform/system.h"

namespace showcase {

void LogLine(const std::string& message) {
  static std::mutex mutex;
  std::tm local = platform::LocalTime(std::time(nullptr));
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  std::string line = std::string(stamp) + " " + message;
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  std::lock_guard<std::mutex> lock(mutex);
  platform::WriteText(stderr, line);
  std::fflush(stderr);
}

}  // namespace showcase
