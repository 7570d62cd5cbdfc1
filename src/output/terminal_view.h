// The table form on a terminal: views that show the item. A list leads with what names its
// items (number, title, state, author, assignee, time of change; view_fields.h), is fitted to
// the terminal's width (table_fit.h) and says when more pages follow; a single item is a card;
// a batch summary is the table of its items with the counts under it. Every other envelope is
// written as in the table form. Forge text shows its controls visibly, as everywhere.
#pragma once

#include <cstddef>
#include <string>

#include "output/envelope.h"
#include "status/status.h"

namespace qv::output::view {

struct Terminal {
  size_t width = 80;    // display columns
  bool colour = false;  // states painted in their tones (style.h)
};

Result<std::string> Render(const Envelope& env, const Terminal& terminal);

}  // namespace qv::output::view
