// Making a list table fit a terminal: cells are cut, widest columns first, and when even that
// leaves too little room, whole columns are left out. Works on cells already rendered, so it is
// a step of its own after the cell texts are made.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qv::output::table {

struct ColumnRole {
  bool never_cut = false;   // the column that numbers the items: its cells are never shortened
  bool never_drop = false;  // that column and the one that names the item: never left out
  bool extra = false;       // shown only in the room the others leave, whole or not at all
};

// Cells in rows, the header first, every row with one cell per column; columns are separated by
// two blanks when printed. Makes the lines fit in `width` display columns: when the columns
// other than extra ones are too wide, the cells of the widest (other than never_cut ones) are
// shortened, each ending in "…", down to a common width. When that width would fall below a
// readable minimum, the widest column that may be left out is removed first and the cut
// computed again. When nothing had to be cut, the extra columns follow in their order, each
// that still fits whole; the others are left out. Returns the indexes of the removed columns,
// in column order; `rows` then holds only the other columns.
std::vector<size_t> FitToWidth(std::vector<std::vector<std::string>>& rows, size_t width,
                               const std::vector<ColumnRole>& roles);

}  // namespace qv::output::table
