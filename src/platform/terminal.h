// The terminal (a console on Windows): whether a stream is one and how wide it is, writing UTF-8
// text to it, reading a line from it with or without echo.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "status/status.h"

namespace qv::platform {

// Whether `stream` is an interactive terminal (on Windows a console; the NUL device is not).
bool IsTerminal(std::FILE* stream);

// nullopt when `stream` is not a terminal (as IsTerminal); otherwise the terminal's width in
// columns (on Windows the console window's), or 0 when the terminal does not tell.
std::optional<int> TerminalColumns(std::FILE* stream);

// Writes UTF-8 `bytes` to `stream`: on a Windows console as characters, so that any script
// shows whatever the console's code page; everywhere else the bytes unchanged. False when not
// everything was written.
bool Write(std::FILE* stream, std::string_view bytes);

// Whether the terminal behind `stream` interprets escape sequences such as "\033[K" (switched on
// for a Windows console when it supports them).
bool EnableEscapeSequences(std::FILE* stream);

// One line from standard input up to and including its line break, or to the end of input. On a
// Windows console it is read as characters and returned as UTF-8.
std::string ReadLine();

// As ReadLine, from a terminal with echo turned off; echo is restored afterwards, and also when
// the process is interrupted meanwhile. Fails when standard input is no terminal.
Result<std::string> ReadLineWithoutEcho();

}  // namespace qv::platform
