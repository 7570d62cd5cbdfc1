// A stand-in for quorvik-cli.exe in the dashboard's tests under wine, the Windows twin of the
// shell scripts of the dashboard's tests: with STUB_SET=load that of
// tests/e2e/showcase_load_test.cpp (see loadStub below); otherwise that of
// tests/e2e/showcase_test.cpp, which records its arguments, as the C runtime split its command
// line, NUL-separated in %STUB_DIR%\argv, then acts on its first argument.
#include <windows.h>
// These need the types of <windows.h>.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "stub_text.h"

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string readFile(const std::string& path) {
  std::string data;
  if (FILE* f = _wfopen(widen(path).c_str(), L"rb")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) data.append(buf, n);
    std::fclose(f);
  }
  return data;
}

void writeFile(const std::string& path, const std::string& data) {
  if (FILE* f = _wfopen(widen(path).c_str(), L"wb")) {
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
}

bool exists(const std::string& path) {
  return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void out(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void err(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// Records one start as a new file of its own in `dir` (several stand-ins start at once, and
// appends to one shared file can lose a line under wine): named after the process and a number,
// created only if no file of that name exists, so that no start overwrites another.
void recordStart(const std::string& dir, const std::string& line) {
  for (unsigned n = 0; n < 1000; n++) {
    std::string name = dir + "/" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n);
    HANDLE h = CreateFileW(widen(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return;
    }
    DWORD written = 0;
    WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(h);
    return;
  }
}

void waitForGate(const std::string& dir) {
  while (!exists(dir + "/gate")) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// The modes of the load tests' script: the module ($1) chooses, the owner ($4) tags the answer.
int loadStub(int argc, wchar_t** argv, const std::string& dir) {
  std::string mode = argc > 1 ? narrow(argv[1]) : "";
  std::string tag = argc > 4 ? narrow(argv[4]) : "";
  recordStart(dir + "/starts", mode + "\n");
  if (mode == "fast") {
    out("{\"kind\":\"fast\",\"tag\":\"" + tag + "\"}\n");
  } else if (mode == "slow") {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    out("{\"kind\":\"slow\",\"tag\":\"" + tag + "\"}\n");
  } else if (mode == "fail") {
    out("partial " + tag + "\n");
    err("Error: failed " + tag + "\n");
    return 1;
  } else if (mode == "big") {
    out(std::string(1000000, 'x') + "\ntag " + tag + "\n");
  } else if (mode == "forever") {
    writeFile(dir + "/started." + tag, "");
    waitForGate(dir);
    writeFile(dir + "/done." + tag, "");
    out("{\"tag\":\"" + tag + "\"}\n");
  } else if (mode == "hold") {
    writeFile(dir + "/started." + tag, "");
    Sleep(600000);
  } else if (mode == "deep") {
    size_t n = argc > 6 ? std::stoul(narrow(argv[6])) : 0;
    out(std::string(n, '[') + std::string(n, ']') + "\n");
  } else if (mode == "huge") {
    out(std::string(50000000, 'y'));
  } else {
    out("{}\n");
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
  std::string dir = env("STUB_DIR");
  if (env("STUB_SET") == "load") return loadStub(argc, argv, dir);
  std::string recorded;
  for (int i = 1; i < argc; i++) recorded += narrow(argv[i]) + '\0';
  writeFile(dir + "/argv", recorded);
  std::string mode = argc > 1 ? narrow(argv[1]) : "";
  if (mode == "envelope") {
    out(R"({"ok":true,"data":{"b":1.50,"a":"<x> & y"},"meta":{"n":1e21,"m":0.0000001,"i":12,)"
        R"("f":-2.5e-3,"big":12345678901234567890,"e20":1e20,"small":0.000001}})"
        "\n");
  } else if (mode == "table") {
    out("ID  TITLE\n--  -----\n1   first issue\n\n");
  } else if (mode == "fail") {
    out("partial output\n");
    err("Error: boom\n");
    return 1;
  } else if (mode == "quietfail") {
    return 3;
  } else if (mode == "mixed") {
    out("one\n");
    err("two\n");
    out("three\n");
  } else if (mode == "latin1") {
    out("caf\xe9 ok\n");
  } else if (mode == "twovalues") {
    out("{\"a\":1}\n{\"b\":2}\n");
  } else if (mode == "where") {
    wchar_t cwd[MAX_PATH * 4];
    GetCurrentDirectoryW(MAX_PATH * 4, cwd);
    out(narrow(cwd) + "|" + env("STUB_MARK"));
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, stdin)) > 0;) out(std::string(buf, n));
  } else if (mode == "colour") {
    out(env("NO_COLOR") + "|" + env("CLICOLOR_FORCE"));
  } else if (mode == "name") {
    wchar_t self[MAX_PATH * 4];
    GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    out(readFile(narrow(self) + ".name") + "\n");
  } else if (mode == "hang") {
    std::string tag = argc > 4 ? narrow(argv[4]) : "";
    writeFile(dir + "/started." + tag, "");
    waitForGate(dir);
    out("{\"done\":\"" + tag + "\"}\n");
  } else {
    out("{}\n");
  }
  return 0;
}
