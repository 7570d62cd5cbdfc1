/*
 * Runs the root command; exits 1 when Execute's result tests true, otherwise 0.
 */
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/root.h"

int main(int argc, char** argv) {
  auto root = qv::NewRootCmd();
  std::vector<std::string> args(argv + 1, argv + argc);
  return qv::cli::Execute(*root, args) ? 1 : 0;
}
