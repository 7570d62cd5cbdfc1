// How wide text shows on a terminal: East Asian wide and fullwidth characters (CJK, Hangul,
// fullwidth forms, most emoji) take two columns, combining marks and other zero-width
// characters none, everything else one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::output::display {

// Columns taken by one code point (-1, an invalid byte, shows as U+FFFD: one column).
size_t CodePointWidth(int32_t cp);

// Columns taken by `text`.
size_t Width(std::string_view text);

// `text` when it fits in `width` columns; otherwise its longest start that fits in `width - 1`
// columns, followed by "…". Never cuts inside a UTF-8 sequence; zero-width characters that
// follow the last character kept stay with it.
std::string Shorten(std::string_view text, size_t width);

// `text` as lines of at most `width` columns: broken at its own line breaks and, where a line
// would be wider, at the blanks between words (which the break takes); a word wider than
// `width` is broken between characters. A tab counts as four blanks; a line's leading blanks
// stay; the lines carry no line breaks.
std::vector<std::string> Wrap(std::string_view text, size_t width);

}  // namespace qv::output::display
