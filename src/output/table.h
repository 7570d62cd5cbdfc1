// The table form's pieces: finding the list in an answer, the members of an item, choosing
// columns, cell texts and the column alignment.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "output/value.h"

namespace qv::output::table {

// The list to show from a generic object: the first of the well-known list members that holds
// a non-empty list, else a member holding a non-empty list of objects; nullptr when none.
const Value* FindSliceInMap(const Value& object);

// True when a member of the object is a generic object or list.
bool HasComplexValues(const Value& object);

// One member of a generic object or one field of a record.
struct Member {
  std::string_view key;
  const Value* value;
};
// The members of a generic object (sorted by key) or the fields of a record (in their order);
// empty for any other value.
std::vector<Member> MembersOf(const Value& item);
// The member named `key` of a generic object or a record; nullptr when absent.
const Value* MemberOf(const Value& item, std::string_view key);

// Column keys from the first item (a generic object or a record): the priority keys it has, in
// their order, then the others.
std::vector<std::string> CollectKeys(const Value& first);

// The cell text of one value (nullptr for absent).
std::string FormatValue(const Value* v);

// Appends one line: the cells joined by tabs, and a line break.
void AppendRow(std::string& out, const std::vector<std::string>& cells);

// Aligns tab-separated lines: each tab-terminated cell is padded with blanks to the width of
// its column plus two, the width being the widest cell (in code points) among the consecutive
// lines that have a tab-terminated cell in that column; the last cell of a line stays unpadded.
// The SGR sequences of a painted cell (style.h) take no room.
std::string AlignColumns(std::string_view text);
// The same, with widths measured in display columns (for a terminal).
std::string AlignColumnsForDisplay(std::string_view text);

}  // namespace qv::output::table
