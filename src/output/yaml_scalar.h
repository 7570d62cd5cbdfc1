// YAML scalars: how a string is written so that it reads back as the same string, and the
// natural order of mapping keys.
#pragma once

#include <string>
#include <string_view>

namespace qv::output::yaml {

// Appends `s` in the first style that reads back unchanged: a literal block ("|-" and its
// relatives, content at `block_indent`) for multi-line text outside keys, plain text, single
// quotes, else double quotes with escapes. Plain text is never used where it would read as
// another type ("7", "true", "null", "2024-01-02", "") or be misparsed (": ", " #", leading
// indicators, blanks at either end). Each invalid UTF-8 byte is written as U+FFFD. Returns true
// when the text ends in a line break (a literal block whose last content is a line break).
bool AppendString(std::string& out, std::string_view s, bool is_key, int block_indent);

// The same for valid UTF-8, always through the full analysis of the text (AppendString settles
// common plain text without it); both give the same result.
bool AppendStringAnalyzed(std::string& out, std::string_view s, bool is_key, int block_indent);

// True when plain `s` would be read as something other than a string: null, a boolean (also
// the older yes/no/on/off words), an integer, a float, a timestamp, a sexagesimal number, or
// the merge key "<<" and value tag "=" of YAML 1.1 readers.
bool ResolvesAsNonString(std::string_view s);

// The scalar of a file that every YAML reader, also a YAML 1.1 one, reads back as the same
// bytes (config.yaml): plain only for URL-like ASCII that starts with a letter, '/', '_' or '.'
// (a dot not before a digit or '_'), does not end in ':' and is no word a reader could take for
// null, a boolean or a number in any letter case; otherwise double quotes with the escapes \"
// \\ \n \t \r and \xNN for the other controls. Bytes from 0x80 up are written as they are, so
// a text that is not valid UTF-8 also reads back unchanged.
void AppendPortableScalar(std::string& out, std::string_view s);

// Key order of generic objects: characters compare by code point, except that runs of digits
// compare by numeric value and letters sort after other characters ("a2" < "a10").
bool NaturalLess(std::string_view a, std::string_view b);

}  // namespace qv::output::yaml
