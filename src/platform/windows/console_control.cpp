/*
 * Puts console modes back and deletes a temporary file when the process is interrupted.
 * SetTemporaryFile and RememberMode record what to undo and, at first use, install a control
 * handler and an exit hook. Windows runs the handler on a thread of its own, so one mutex guards
 * the shared state. A normal exit restores the modes but deletes no file.
 */
#include "platform/windows/console_control.h"

#include <cstdlib>
#include <mutex>
#include <vector>

namespace qv::platform::console {

namespace {

struct SavedMode {
  HANDLE console;
  DWORD mode;
};

struct State {
  std::mutex mutex;
  std::wstring temporary;
  std::vector<SavedMode> modes;
  bool installed = false;
};

State& state() {
  static State s;
  return s;
}

// The caller holds the mutex; clearing the list makes a second call do nothing.
void restoreAll(State& s) {
  for (const SavedMode& saved : s.modes) SetConsoleMode(saved.console, saved.mode);
  s.modes.clear();
}

BOOL WINAPI onControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The file was opened with FILE_SHARE_DELETE, so it goes even while still being written.
    if (!s.temporary.empty()) DeleteFileW(s.temporary.c_str());
    restoreAll(s);
  }
  return FALSE;  // the default handler ends the process
}

void atExit() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  restoreAll(s);
}

void install(State& s) {
  if (s.installed) return;
  s.installed = true;
  SetConsoleCtrlHandler(onControl, TRUE);
  // The state is constructed before this registration, so atExit runs before its destruction.
  std::atexit(atExit);
}

}  // namespace

void SetTemporaryFile(const std::wstring& path) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  install(s);
  s.temporary = path;
}

void RememberMode(HANDLE console, DWORD mode) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  install(s);
  for (const SavedMode& saved : s.modes) {
    if (saved.console == console) return;  // the first mode seen is the one to go back to
  }
  s.modes.push_back({console, mode});
}

void Restore(HANDLE console) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (auto it = s.modes.begin(); it != s.modes.end(); ++it) {
    if (it->console == console) {
      SetConsoleMode(it->console, it->mode);
      // Forgotten, so that a later RememberMode can record a new mode.
      s.modes.erase(it);
      return;
    }
  }
}

}  // namespace qv::platform::console
