// The process's one console control handler. On Ctrl-C, Ctrl-Break or a closed console window
// it undoes what must not outlive the process (a temporary file, a console without echo, a
// console mode switched for escape sequences) and then lets the default handler end the process,
// so the exit status still tells the interrupt.
#pragma once

#include <windows.h>

#include <string>

namespace qv::platform::console {

// The temporary file to remove; an empty path forgets it.
void SetTemporaryFile(const std::wstring& path);

// A console mode to put back: on interrupt, and when Restore is called or the process exits.
void RememberMode(HANDLE console, DWORD mode);
// Puts the remembered mode of `console` back now and forgets it.
void Restore(HANDLE console);

}  // namespace qv::platform::console
