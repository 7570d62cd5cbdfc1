// Has PyYAML read YAML documents back (tests/unit/yaml_reads_back.py, run with the system's
// python3 and Debian's python3-yaml): each case is [string, document, places], a place being the
// list of mapping keys that leads to the string ("*" last: the one key of that mapping). Returns
// what the checker reports, empty when every string came back unchanged.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace qv::testing_pyyaml {

inline std::string PyYAMLProblems(const nlohmann::json& cases) {
  const std::string path = ::testing::TempDir() + "/yaml_reads_back.json";
  std::ofstream(path, std::ios::binary) << cases.dump();
  const std::string command =
      SYSTEM_PYTHON3 " " TEST_SOURCE_DIR "/unit/yaml_reads_back.py '" + path + "' 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "cannot start " SYSTEM_PYTHON3;
  std::string report;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) report.append(buf, n);
  int status = pclose(pipe);
  if (status != 0 && report.empty()) {
    report = "checker failed with status " + std::to_string(status);
  }
  if (report.find("No module named 'yaml'") != std::string::npos) {
    report += "(python3-yaml is missing; scripts/install-deps installs it)";
  }
  return report;
}

}  // namespace qv::testing_pyyaml
