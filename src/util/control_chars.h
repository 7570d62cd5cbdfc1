// Text from outside (the forge, a file) shown on a terminal: control characters that would act
// on the terminal (escape sequences that set the window title, clear the screen or write the
// clipboard; a bare carriage return that overwrites a line) are shown visibly instead.
#pragma once

#include <string>
#include <string_view>

namespace qv::util {

// `text` with every C0 control character except line break and tab, DEL, and every C1 control
// character (U+0080 to U+009F) written visibly: C0 and DEL as \x1b, C1 as \u009b. A byte that is
// not part of valid UTF-8 is written as \xNN too, so that no 8-bit terminal reads one as a C1
// control. Everything else, line breaks and tabs included, is kept as it is.
std::string ShowControls(std::string_view text);
// The same, appended to `out`.
void AppendShowingControls(std::string& out, std::string_view text);

// Whether `text` holds a control character of any kind: C0 (line break and tab included), DEL,
// or C1 (as UTF-8, or as a byte 0x80 to 0x9F that is not part of valid UTF-8).
bool HasControlCharacter(std::string_view text);

}  // namespace qv::util
