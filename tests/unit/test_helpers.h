// What the unit tests share: a temporary directory, whole-file reads and writes, a file's
// permission bits, a JSON text's value, environment variables put back after a test, and PyYAML
// reading YAML back.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "output/value.h"

namespace qv::testing_support {

// A new directory below the system's temporary directory, named PREFIX-XXXXXX; "" when it cannot
// be made.
inline std::string MakeTempDir(const std::string& prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  return mkdtemp(tmpl.data()) != nullptr ? tmpl : "";
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

// The permission bits of `path`; fails the running test when it cannot be read.
inline mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// The value of a JSON text; fails the running test (and gives null) when it is not one.
inline Value Parsed(const std::string& text) {
  std::string error;
  std::optional<Value> v = output::ParseJSON(text, &error);
  EXPECT_TRUE(v.has_value()) << text << ": " << error;
  return v ? std::move(*v) : Value();
}

// The values of some environment variables, set again (or unset, where they were unset) by
// Restore.
class SavedEnvironment {
 public:
  explicit SavedEnvironment(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      const char* v = getenv(name.c_str());
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  void Restore() const {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Has PyYAML read YAML documents back (tests/unit/yaml_reads_back.py, run with the system's
// python3 and Debian's python3-yaml): each case is [string, document, places], a place being the
// list of mapping keys that leads to the string ("*" last: the one key of that mapping). Returns
// what the checker reports, empty when every string came back unchanged.
inline std::string PyYAMLProblems(const nlohmann::json& cases) {
  // One file per test process: ctest runs the cases that use it side by side.
  const std::string path =
      ::testing::TempDir() + "/yaml_reads_back-" + std::to_string(getpid()) + ".json";
  std::ofstream(path, std::ios::binary) << cases.dump();
  const std::string command =
      SYSTEM_PYTHON3 " " TEST_SOURCE_DIR "/unit/yaml_reads_back.py '" + path + "' 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "cannot start " SYSTEM_PYTHON3;
  std::string report;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) report.append(buf, n);
  int status = pclose(pipe);
  std::remove(path.c_str());
  if (status != 0 && report.empty()) {
    report = "checker failed with status " + std::to_string(status);
  }
  if (report.find("No module named 'yaml'") != std::string::npos) {
    report += "(python3-yaml is missing; scripts/install-deps installs it)";
  }
  return report;
}

}  // namespace qv::testing_support
