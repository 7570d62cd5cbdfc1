// Colour in the table form: the words of states painted with SGR sequences, and whether a stream
// gets colour at all.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace qv::output::style {

enum class Tone { Plain, Green, Red, Magenta, Dim };

// The tone of a state word as the forge writes it: "open" and "opening" green, "closed",
// "failed" and "failure" red, "merged" magenta, "planned" dim; every other word plain.
Tone OfState(std::string_view word);
// The tone of a batch item's status: "failed" red, "planned" dim, any other word (the word of a
// success) green.
Tone OfOutcome(std::string_view word);

// The members whose text is a state word: "state", "status_name" and "status".
bool IsStateMember(std::string_view key);

// `text` between the tone's SGR sequence and the reset; `text` itself when plain.
std::string Paint(std::string_view text, Tone tone);

// The length of the SGR sequence (ESC [ digits and semicolons m) that starts at `text[at]`, or 0.
// Forge text never carries one: its controls are shown visibly before it is laid out, so any
// such sequence in a cell is one that Paint wrote.
size_t SequenceAt(std::string_view text, size_t at);
// `text` without its SGR sequences: what a cell shows.
std::string Unpainted(std::string_view text);

// Whether the table form written on `out` is coloured: never when NO_COLOR is set to anything
// but the empty text; always when CLICOLOR_FORCE is set to anything but "" or "0" (a pipe then
// gets the pipe's layout, coloured); otherwise when `out` is a terminal that interprets escape
// sequences.
bool ColourFor(std::FILE* out);

}  // namespace qv::output::style
