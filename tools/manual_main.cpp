// quorvik-manual DIR: writes the Markdown manual of quorvik-cli, generated from its command
// tree, into DIR (one page per command group and one for the root).
#include <cstdio>

#include "cli/manual.h"
#include "commands/root.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quorvik-manual DIR\n");
    return 2;
  }
  auto root = qv::commands::NewRootCmd();
  for (const qv::cli::ManualPage& page : qv::cli::GenerateManual(*root)) {
    std::string path = std::string(argv[1]) + "/" + page.file;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(page.text.data(), 1, page.text.size(), f) != page.text.size() ||
        std::fclose(f) != 0) {
      std::fprintf(stderr, "quorvik-manual: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
