// A stand-in for git.exe in the tests under wine. It appends its arguments, as the C runtime
// split its command line, to %GIT_STANDIN_LOG% (one NUL-separated record per start), and then:
//   git remote get-url origin   prints %GIT_STANDIN_ORIGIN% (exit 0), or fails like git outside
//                               a working copy (exit 128) when that is unset;
//   git clone -- URL DIR        creates DIR holding a file README with URL (exit 0);
//   anything else               exit 1.
// It also records whether the forge credential reached it.
#include <windows.h>
// These need the types of <windows.h>.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "stub_text.h"

namespace {

std::string env(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value ? narrow(value) : "";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  std::vector<std::string> args;
  for (int i = 1; i < argc; i++) args.push_back(narrow(argv[i]));
  std::string record = _wgetenv(L"QUORVIK_TOKEN") ? "token-seen" : "no-token";
  record += '\0';
  for (const std::string& a : args) record += a + '\0';
  record += '\n';
  std::string log = env(L"GIT_STANDIN_LOG");
  if (FILE* f = _wfopen(widen(log).c_str(), L"ab")) {
    std::fwrite(record.data(), 1, record.size(), f);
    std::fclose(f);
  }
  if (args == std::vector<std::string>{"remote", "get-url", "origin"}) {
    std::string origin = env(L"GIT_STANDIN_ORIGIN");
    if (origin.empty()) {
      std::fputs("fatal: not a git repository (or any of the parent directories): .git\n", stderr);
      return 128;
    }
    std::printf("%s\n", origin.c_str());
    return 0;
  }
  if (args.size() == 4 && args[0] == "clone" && args[1] == "--") {
    std::wstring dir = widen(args[3]);
    if (!CreateDirectoryW(dir.c_str(), nullptr)) return 128;
    if (FILE* f = _wfopen((dir + L"\\README").c_str(), L"wb")) {
      std::fputs(args[2].c_str(), f);
      std::fclose(f);
    }
    std::printf("Cloning into '%s'...\n", args[3].c_str());
    return 0;
  }
  return 1;
}
